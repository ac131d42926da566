| Plays a script of MIDI bytes from SRAM through the MIDI board, then idles. The script at
| ED0100 is a list of blocks, each a count N (1-255) and N bytes, ended by a zero count. Before
| each block the program waits about 100 ms (at 10 MHz); it sends a block's bytes one by one
| as the transmit FIFO has room.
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
