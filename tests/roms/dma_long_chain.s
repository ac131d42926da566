| Starts DMA channel 3 with DCR 40h (its slowest device timing) on an array chain of 16 blocks
| of 65,535 words at full speed: about 134 s of bus time at once. Then counts up at 0x1000
| for ever.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.l   0x1000
    lea     0x3000, %a0             | chain table: 16 entries of 65,535 words from 0x10000
    moveq   #15, %d1
table:
    move.l  #0x10000, (%a0)+
    move.w  #0xFFFF, (%a0)+
    dbra    %d1, table

    lea     0xE840C0, %a5           | channel 3
    move.b  #0xFF, (%a5)            | CSR: clear status
    move.b  #0x40, 4(%a5)           | DCR
    move.b  #0x19, 5(%a5)           | OCR: word, array chaining, auto request at full speed
    move.b  #0x05, 6(%a5)           | SCR: memory and device addresses count up
    move.l  #0x20000, 0x14(%a5)     | DAR
    move.w  #16, 0x1A(%a5)          | BTC
    move.l  #0x3000, 0x1C(%a5)      | BAR
    move.b  #0x80, 7(%a5)           | CCR: start
count:
    addq.l  #1, 0x1000
    bra.s   count
