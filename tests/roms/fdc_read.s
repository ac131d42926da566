| Recalibrates floppy drive 0, then reads cylinder 0 head 0 sector 1 (1,024 bytes) through
| the FDC and DMA channel 0 into RAM at 0x20000. The seven result bytes go to 0x1F000,
| channel 0's status to 0x1F008 and the mark 0x600DF00D to 0x1F00C.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0xE94001, %a0           | main status register
    lea     0xE94003, %a1           | data register
    move.b  #0x80, 0xE94007         | option: drive 0
    moveq   #0x07, %d0              | RECALIBRATE drive 0
    bsr     put
    moveq   #0x00, %d0
    bsr     put
sense:
    moveq   #0x08, %d0              | SENSE INTERRUPT STATUS until the seek has ended
    bsr     put
    bsr     get
    cmp.b   #0x80, %d0
    beq.s   sense
    move.b  %d0, %d1
    bsr     get                     | present cylinder
    btst    #5, %d1
    beq.s   sense

    lea     0xE84000, %a5           | DMA channel 0
    move.b  #0xFF, (%a5)            | CSR: clear status
    move.b  #0x82, 5(%a5)           | OCR: device to memory, bytes, external request
    move.b  #0x04, 6(%a5)           | SCR: memory address counts up
    move.w  #1024, 10(%a5)          | MTC
    move.l  #0x20000, 12(%a5)       | MAR
    move.l  #0xE94003, 20(%a5)      | DAR
    move.b  #0x80, 7(%a5)           | CCR: start

    lea     command(%pc), %a2       | READ DATA C0 H0 R1 N3 EOT 1
    moveq   #8, %d2
send:
    move.b  (%a2)+, %d0
    bsr     put
    dbra    %d2, send
    lea     0x1F000, %a3
    moveq   #6, %d2
result:
    bsr     get
    move.b  %d0, (%a3)+
    dbra    %d2, result
    move.b  (%a5), 0x1F008
    move.l  #0x600DF00D, 0x1F00C
idle:
    bra.s   idle

| Writes d0 to the data register once the controller asks for a command byte.
put:
    move.b  (%a0), %d3
    and.b   #0xC0, %d3
    cmp.b   #0x80, %d3
    bne.s   put
    move.b  %d0, (%a1)
    rts

| Reads a result byte into d0 once the controller offers one.
get:
    move.b  (%a0), %d3
    and.b   #0xD0, %d3
    cmp.b   #0xD0, %d3
    bne.s   get
    moveq   #0, %d0
    move.b  (%a1), %d0
    rts

command:
    .byte   0x46, 0x00, 0, 0, 1, 3, 1, 27, 255
    .even
