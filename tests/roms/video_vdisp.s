| Counts vertical-display interrupts through the MFP (GPIP 4, rising edge, vector 46h) in
| the long word at 1000h.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.l   0x1000
    move.l  #vdisp, 0x118           | vector 46h
    move.b  #0x10, 0xE88003         | AER: GPIP 4 on the rising edge
    move.b  #0x40, 0xE88017         | VR: vector base 40h, automatic end of interrupt
    move.b  #0x40, 0xE88009         | IERB: GPIP 4
    move.b  #0x40, 0xE88015         | IMRB: GPIP 4
idle:
    stop    #0x2000
    bra.s   idle

vdisp:
    addq.l  #1, 0x1000
    rte
