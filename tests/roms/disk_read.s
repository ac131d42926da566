| Reads block 1 of the disk at SCSI ID 0 into 010000 and sector 2 of SASI unit 0 into 011000
| by programmed I/O, then leaves the status and message bytes at 012000-012004 and 600DF00D
| at 012008 (BAD0BAD0 when the SCSI selection fails).
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0xEA0000, %a0           | protocol controller: register n at odd byte 2n + 1
    move.b  #0x00, 3(%a0)           | SCTL: running, no interrupts
    move.b  #0x81, 23(%a0)          | TEMP: target ID 0 and own ID 7
    move.b  #0x20, 5(%a0)           | SCMD: select
sel_wait:
    move.b  9(%a0), %d0             | INTS
    beq.s   sel_wait
    move.b  %d0, 9(%a0)
    cmp.b   #0x10, %d0
    bne     fail

    move.b  #2, 17(%a0)             | PCTL: command phase
    moveq   #6, %d0
    bsr     set_count
    move.b  #0x80, 5(%a0)           | SCMD: transfer
    lea     scsi_cdb(%pc), %a1
    moveq   #5, %d1
cdb_out:
    move.b  (%a1)+, 21(%a0)         | DREG
    dbra    %d1, cdb_out
    bsr     wait_done

    move.b  #1, 17(%a0)             | PCTL: data in
    move.l  #512, %d0
    bsr     set_count
    move.b  #0x80, 5(%a0)
    lea     0x10000, %a1
    move.w  #511, %d1
data_in:
    btst    #0, 13(%a0)             | SSTS: FIFO empty
    bne.s   data_in
    move.b  21(%a0), (%a1)+
    dbra    %d1, data_in
    bsr     wait_done

    move.b  #3, 17(%a0)             | PCTL: status
    lea     0x12000, %a1
    bsr     one_byte
    move.b  #7, 17(%a0)             | PCTL: message in
    bsr     one_byte
    move.b  #0xC0, 5(%a0)           | SCMD: reset ACK/REQ
free_wait:
    move.b  9(%a0), %d0
    cmp.b   #0x20, %d0              | disconnected
    bne.s   free_wait
    move.b  %d0, 9(%a0)

    lea     0xE96000, %a2           | SASI: data 1, status 3, select 7
    move.b  #0x01, 7(%a2)           | select target 0
    move.b  #0x00, 3(%a2)           | command phase
    lea     sasi_cdb(%pc), %a1
    moveq   #5, %d1
sasi_out:
    move.b  (%a1)+, 1(%a2)
    dbra    %d1, sasi_out
sasi_wait:
    cmp.b   #0x07, 3(%a2)           | data in
    bne.s   sasi_wait
    lea     0x11000, %a1
    move.w  #255, %d1
sasi_in:
    move.b  1(%a2), (%a1)+
    dbra    %d1, sasi_in
    lea     0x12002, %a1
    move.b  3(%a2), (%a1)+          | status register in the status phase
    move.b  1(%a2), (%a1)+          | status byte
    move.b  1(%a2), (%a1)+          | message byte
    move.l  #0x600DF00D, 0x12008
idle:
    bra.s   idle
fail:
    move.l  #0xBAD0BAD0, 0x12008
    bra.s   idle

| One byte in the current input phase to (a1)+.
one_byte:
    moveq   #1, %d0
    bsr     set_count
    move.b  #0x80, 5(%a0)
one_wait:
    btst    #0, 13(%a0)
    bne.s   one_wait
    move.b  21(%a0), (%a1)+
| Waits for command complete and clears it.
wait_done:
    move.b  9(%a0), %d0
    btst    #4, %d0
    beq.s   wait_done
    move.b  %d0, 9(%a0)
    rts
| Transfer counter = d0.
set_count:
    move.b  %d0, 29(%a0)
    lsr.l   #8, %d0
    move.b  %d0, 27(%a0)
    lsr.l   #8, %d0
    move.b  %d0, 25(%a0)
    rts

scsi_cdb:
    .byte   0x08, 0x00, 0x00, 0x01, 0x01, 0x00      | READ(6) block 1, one block
sasi_cdb:
    .byte   0x08, 0x00, 0x00, 0x02, 0x01, 0x00      | READ sector 2, one sector
    .even
