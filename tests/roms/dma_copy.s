| Channel 2 at full speed: a 100-word copy, then a 3-block array chain of 100 words.
| CSR after each goes to 0x1000 and 0x1001; the copies land at 0x5000 and 0x6000.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0x4000, %a0             | source: 100 words 0x0100, 0x0101, ...
    move.w  #0x0100, %d0
    moveq   #99, %d1
fill:
    move.w  %d0, (%a0)+
    addq.w  #1, %d0
    dbra    %d1, fill

    lea     0xE84080, %a5           | channel 2
    move.b  #0xFF, (%a5)            | CSR: clear status
    move.b  #0x00, 4(%a5)           | DCR
    move.b  #0x11, 5(%a5)           | OCR: word, auto request at full speed
    move.b  #0x05, 6(%a5)           | SCR: memory and device addresses count up
    move.w  #100, 0x0A(%a5)         | MTC
    move.l  #0x4000, 0x0C(%a5)      | MAR
    move.l  #0x5000, 0x14(%a5)      | DAR
    move.b  #0x80, 7(%a5)           | CCR: start
    move.b  (%a5), 0x1000

    lea     0x3000, %a0             | chain table: 40, 30 and 30 words
    move.l  #0x4000, (%a0)+
    move.w  #40, (%a0)+
    move.l  #0x4050, (%a0)+
    move.w  #30, (%a0)+
    move.l  #0x408C, (%a0)+
    move.w  #30, (%a0)+
    move.b  #0xFF, (%a5)
    move.b  #0x19, 5(%a5)           | OCR: word, array chaining, auto request at full speed
    move.l  #0x6000, 0x14(%a5)      | DAR
    move.w  #3, 0x1A(%a5)           | BTC
    move.l  #0x3000, 0x1C(%a5)      | BAR
    move.b  #0x80, 7(%a5)           | CCR: start
    move.b  (%a5), 0x1001
done:
    stop    #0x2700
    bra.s   done
