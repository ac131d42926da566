| Sends one note-on (channel 2, key 69, velocity 100) through the MIDI board, then idles
| with the note held. Before it the program waits `delay_ticks` periods of 100 ms of the
| board's general timer (machine time, whatever the CPU speed); the symbol is set at link
| time (--defsym), 0 sends at once.
    .include "midi_board_start.inc"
    move.w  #delay_ticks, %d1
    beq.s   send
    move.b  #8, 3(%a0)              | R1: group 8
    move.b  #0xD4, 9(%a0)           | GTR low: 12,500 x 8 us = 100 ms
    move.b  #0xB0, 11(%a0)          | GTR high (0x30), bit 7 starts the timer
tick:
    btst    #7, 5(%a0)              | ISR: the general timer's period ended
    beq.s   tick
    move.b  #0x80, 7(%a0)           | ICR: clear it
    subq.w  #1, %d1
    bne.s   tick
    move.b  #5, 3(%a0)              | R1: group 5
send:
    lea     message(%pc), %a1
    moveq   #(message_end - message - 1), %d0
next:
    btst    #6, 9(%a0)              | TSR: room in the FIFO
    beq.s   next
    move.b  (%a1)+, 13(%a0)         | TDR
    dbra    %d0, next
idle:
    bra.s   idle

message:
    .byte   0x91, 0x45, 0x64        | note on, channel 2, key 69
message_end:
    .even
