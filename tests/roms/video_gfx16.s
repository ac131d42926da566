| 16-colour graphics: four pages written at once through the plain window, shown in
| 16-colour mode: page 0 squares, page 1 bands, page 2 columns, page 3 a backdrop; page 0
| scrolled 100 pixels right and 40 down.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    move.w  #0x0816, 0xE80028       | R20: plain graphic access, 768 x 512
    move.w  #0x0000, 0xE82400       | video R0: 16 colours
    move.w  #0x00E4, 0xE82500       | video R1: page n at position n
    move.w  #0x000F, 0xE82600       | video R2: positions 0-3 on
    move.w  #100, 0xE80018          | R12: page 0 scroll X
    move.w  #40, 0xE8001A           | R13: page 0 scroll Y
    lea     0xE82000, %a1
    lea     palette(%pc), %a2
    moveq   #15, %d0
pal:
    move.w  (%a2)+, (%a1)+
    dbra    %d0, pal

    lea     0xC00000, %a0
    moveq   #0, %d0                 | row
rows:
    move.w  %d0, %d3
    lsr.w   #5, %d3                 | row / 32
    moveq   #0, %d1                 | run of 32 columns
runs:
    move.w  %d1, %d4
    eor.w   %d3, %d4
    moveq   #0, %d5
    btst    #0, %d4
    beq.s   1f
    move.w  %d1, %d5                | page 0: square colour (run & 7) + 1
    and.w   #7, %d5
    addq.w  #1, %d5
1:
    move.w  %d3, %d6                | page 1: band colour, every other band
    btst    #0, %d6
    beq.s   2f
    and.w   #7, %d6
    add.w   #8, %d6
    lsl.w   #4, %d6
    or.w    %d6, %d5
2:
    move.w  %d1, %d6                | page 2: columns in runs 3, 7, 11, 15
    and.w   #3, %d6
    cmp.w   #3, %d6
    bne.s   3f
    or.w    #0x0F00, %d5
3:
    or.w    #0x1000, %d5            | page 3: backdrop colour 1
    moveq   #31, %d7
4:
    move.w  %d5, (%a0)+
    dbra    %d7, 4b
    addq.w  #1, %d1
    cmp.w   #16, %d1
    bne.s   runs
    addq.w  #1, %d0
    cmp.w   #512, %d0
    bne.s   rows
done:
    stop    #0x2700
    bra.s   done

palette:                            | G5 R5 B5 I
    .word   0x0000, 0x0842, 0x07C0, 0xF800, 0x003E, 0xFFC0, 0x07FE, 0xF83E
    .word   0xFFFE, 0x4210, 0x03C0, 0x7800, 0x001E, 0x7BC0, 0x03DE, 0xFFFF
