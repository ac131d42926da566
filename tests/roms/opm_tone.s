| Keys a note on OPM channel 0 at key code 4Ah (a sine carrier at full level, both sides),
| waiting for the busy flag before every write, then idles.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0xE90001, %a0           | register address
    lea     0xE90003, %a1           | data and status
    lea     writes(%pc), %a2
    moveq   #12, %d2
next:
    move.b  (%a2)+, %d0
    move.b  (%a2)+, %d1
busy:
    tst.b   (%a1)                   | bit 7: busy
    bmi.s   busy
    move.b  %d0, (%a0)
    move.b  %d1, (%a1)
    dbra    %d2, next
idle:
    bra.s   idle

| Channel 0's operator M1 alone: multiplier 1, total level 0, attack rate 31, no decay,
| release rate 15; M2, C1 and C2 at total level 127. Connection 7 (all operators out).
writes:
    .byte   0x20, 0xC7              | RL on, feedback 0, connection 7
    .byte   0x28, 0x4A              | key code 4Ah
    .byte   0x30, 0x00              | key fraction 0
    .byte   0x40, 0x01              | M1: detune 0, multiplier 1
    .byte   0x60, 0x00              | M1: total level 0
    .byte   0x80, 0x1F              | M1: attack rate 31
    .byte   0xA0, 0x00              | M1: decay rate 0
    .byte   0xC0, 0x00              | M1: second decay 0
    .byte   0xE0, 0x0F              | M1: sustain 0, release 15
    .byte   0x68, 0x7F              | M2, C1, C2: total level 127
    .byte   0x70, 0x7F
    .byte   0x78, 0x7F
    .byte   0x08, 0x08              | key on: M1 of channel 0
    .even
