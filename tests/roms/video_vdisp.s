| Counts the MFP's video interrupts: vertical display (GPIP 4, rising edge, vector 46h) at
| 1000h, the raster match on line 100 (GPIP 6, falling edge, vector 4Eh) at 1004h, and
| timer A counting vertical-display edges with reload 2 (vector 4Dh) at 1008h.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.l   0x1000
    clr.l   0x1004
    clr.l   0x1008
    move.l  #vdisp, 0x118           | vector 46h
    move.l  #timera, 0x134          | vector 4Dh
    move.l  #raster, 0x138          | vector 4Eh
    move.w  #100, 0xE80012          | R09: raster interrupt line
    move.b  #0x10, 0xE88003         | AER: GPIP 4 rising, GPIP 6 falling
    move.b  #0x40, 0xE88017         | VR: vector base 40h, automatic end of interrupt
    move.b  #2, 0xE8801F            | TADR: every second edge
    move.b  #0x08, 0xE88019         | TACR: event count
    move.b  #0x60, 0xE88007         | IERA: GPIP 6, timer A
    move.b  #0x60, 0xE88013         | IMRA
    move.b  #0x40, 0xE88009         | IERB: GPIP 4
    move.b  #0x40, 0xE88015         | IMRB
idle:
    stop    #0x2000
    bra.s   idle

vdisp:
    addq.l  #1, 0x1000
    rte
raster:
    addq.l  #1, 0x1004
    rte
timera:
    addq.l  #1, 0x1008
    rte
