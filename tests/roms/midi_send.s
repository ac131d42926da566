| Sends a note-on and a system-exclusive message through the MIDI board, each byte as soon
| as the transmit FIFO has room, then idles.
    .include "midi_board_start.inc"
    lea     message(%pc), %a1
    move.w  #(message_end - message - 1), %d0
next:
    btst    #6, 9(%a0)              | TSR: room in the FIFO
    beq.s   next
    move.b  (%a1)+, 13(%a0)         | TDR
    dbra    %d0, next
idle:
    bra.s   idle

message:
    .byte   0x90, 0x3C, 0x64                                | note on
    .byte   0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7 | system exclusive
message_end:
    .even
