| Sends a note-on and a system-exclusive message through the MIDI board, each byte as soon
| as the transmit FIFO has room, then idles.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0xEAFA00, %a0           | registers R0-R7 at odd bytes 1-15
    move.b  #4, 3(%a0)              | R1: group 4
    move.b  #0x08, 9(%a0)           | TRR: 8 data bits, MIDI rate
    move.b  #0x00, 11(%a0)          | TMR
    move.b  #5, 3(%a0)              | R1: group 5
    move.b  #0x01, 11(%a0)          | TCR: transmit enable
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
