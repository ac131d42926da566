| Channel 2 at full speed over two links that point at each other, then a count in RAM
| at 0x1000 that goes up for as long as the program runs.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.l   0x1000
    lea     0x3000, %a0             | link A at 0x3000 -> link B at 0x3010 -> link A
    move.l  #0x4000, (%a0)+
    move.w  #16, (%a0)+
    move.l  #0x3010, (%a0)+
    lea     0x3010, %a0
    move.l  #0x4100, (%a0)+
    move.w  #8, (%a0)+
    move.l  #0x3000, (%a0)+

    lea     0xE84080, %a5           | channel 2
    move.b  #0xFF, (%a5)
    move.b  #0x00, 4(%a5)           | DCR
    move.b  #0x1D, 5(%a5)           | OCR: word, linked-array chaining, auto request at full speed
    move.b  #0x05, 6(%a5)           | SCR: both count up
    move.l  #0x8000, 0x14(%a5)      | DAR
    move.l  #0x3000, 0x1C(%a5)      | BAR
    move.b  #0x80, 7(%a5)           | CCR: start
count:
    addq.l  #1, 0x1000
    bra.s   count
