| 65,536-colour graphics: an identity palette and a 512 x 512 picture of 16-pixel runs whose
| green follows the column, red the row and blue their exclusive or.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    move.w  #0x0316, 0xE80028       | R20: 65,536 colours, 768 x 512
    move.w  #0x0003, 0xE82400       | video R0: 65,536 colours
    move.w  #0x0001, 0xE82600       | video R2: graphic on
    lea     0xE82000, %a1           | palette word m = (m & ~1) << 8 | (m | 1)
    moveq   #0, %d0
pal:
    move.w  %d0, %d1
    and.w   #0xFE, %d1
    move.w  %d1, %d2
    lsl.w   #8, %d2
    or.w    #1, %d1
    or.w    %d1, %d2
    move.w  %d2, (%a1)+
    addq.w  #1, %d0
    cmp.w   #256, %d0
    bne.s   pal

    lea     0xC00000, %a0
    moveq   #0, %d0                 | row
rows:
    move.w  %d0, %d3
    lsr.w   #4, %d3                 | row / 16: red
    moveq   #0, %d1                 | run of 16 columns: green
runs:
    move.w  %d1, %d5
    moveq   #11, %d6
    lsl.w   %d6, %d5                | G
    move.w  %d3, %d6
    lsl.w   #6, %d6
    or.w    %d6, %d5                | R
    move.w  %d1, %d6
    eor.w   %d3, %d6
    and.w   #31, %d6
    add.w   %d6, %d6
    or.w    %d6, %d5                | B
    moveq   #15, %d7
1:
    move.w  %d5, (%a0)+
    dbra    %d7, 1b
    addq.w  #1, %d1
    cmp.w   #32, %d1
    bne.s   runs
    addq.w  #1, %d0
    cmp.w   #512, %d0
    bne.s   rows
done:
    stop    #0x2700
    bra.s   done
