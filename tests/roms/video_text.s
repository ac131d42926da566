| Text screen: text palette entry 1 white, text layer on, the first 16 rows of plane 0 set.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    move.w  #0xFFFE, 0xE82202       | text palette 1: white
    move.w  #0x0020, 0xE82600       | video R2: text on
    lea     0xE00000, %a0
    move.w  #16*64-1, %d0           | 16 rows of 64 words
fill:
    move.w  #0xFFFF, (%a0)+
    dbra    %d0, fill
done:
    stop    #0x2700
    bra.s   done
