| Plays 2,048 ADPCM bytes from RAM at 0x10000 through DMA channel 3 at the reset rate
| (7,812.5 Hz), then stops the voice. The bytes run in blocks of 16 rising (0x77) and
| 16 falling (0xFF), a square wave of 64 samples. Channel 3's status after the transfer goes
| to 0x1F000 and the mark 0x600DF00D to 0x1F004 once the voice is stopped.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0x10000, %a0
    move.w  #63, %d1                | 64 pairs of blocks
pair:
    moveq   #15, %d2
rise:
    move.b  #0x77, (%a0)+
    dbra    %d2, rise
    moveq   #15, %d2
fall:
    move.b  #0xFF, (%a0)+
    dbra    %d2, fall
    dbra    %d1, pair

    lea     0xE840C0, %a5           | DMA channel 3
    move.b  #0xFF, (%a5)            | CSR: clear status
    move.b  #0x80, 4(%a5)           | DCR
    move.b  #0x32, 5(%a5)           | OCR: memory to device, bytes, external request
    move.b  #0x04, 6(%a5)           | SCR: memory address counts up
    move.w  #2048, 10(%a5)          | MTC
    move.l  #0x10000, 12(%a5)       | MAR
    move.l  #0xE92003, 20(%a5)      | DAR: ADPCM data
    move.b  #0x80, 7(%a5)           | CCR: start
    move.b  #0x02, 0xE92001         | ADPCM: play

wait:
    btst    #7, (%a5)               | until the operation is complete
    beq.s   wait
    move.b  #0x01, 0xE92001         | ADPCM: stop
    move.b  (%a5), 0x1F000
    move.l  #0x600DF00D, 0x1F004
idle:
    bra.s   idle
