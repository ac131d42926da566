| Programs the longest frame the CRTC can make (R00 = FFFFh characters a line, R04 = 3FFh
| lines, R20 = 0: about 110 s of machine time), then counts up at 0x1000 for ever.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.l   0x1000
    move.w  #0x0000, 0xE80028       | R20
    move.w  #0xFFFF, 0xE80000       | R00: horizontal total
    move.w  #0x03FF, 0xE80008       | R04: vertical total
count:
    addq.l  #1, 0x1000
    bra.s   count
