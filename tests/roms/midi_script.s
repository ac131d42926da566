| Plays a script of MIDI bytes from SRAM through the MIDI board, then idles. The script at
| ED0100 is a list of blocks, each a count N (1-255) and N bytes, ended by a zero count. Before
| each block the program waits about 100 ms (at 10 MHz); it sends a block's bytes one by one
| as the transmit FIFO has room.
    .include "midi_board_start.inc"
    lea     0xED0100, %a1
block:
    moveq   #0, %d0
    move.b  (%a1)+, %d0
    beq.s   idle
    move.l  #55000, %d1             | 18 cycles a turn
wait:
    subq.l  #1, %d1
    bne.s   wait
    subq.w  #1, %d0
next:
    btst    #6, 9(%a0)              | TSR: room in the FIFO
    beq.s   next
    move.b  (%a1)+, 13(%a0)         | TDR
    dbra    %d0, next
    bra.s   block
idle:
    bra.s   idle
