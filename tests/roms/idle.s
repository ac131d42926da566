| Idle machine: interrupts masked, a tight branch loop.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
loop:
    bra.s   loop
