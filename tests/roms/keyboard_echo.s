| Enables the keyboard through the MFP's USART and stores every byte it receives at
| 0x1000 onwards; the count of bytes is kept at 0x0FFE.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    clr.w   0x0FFE
    lea     0x1000, %a0
    lea     0xE88000, %a5           | MFP
    move.b  #0x01, 0x2B(%a5)        | RSR: receiver on
    move.b  #0x01, 0x2D(%a5)        | TSR: transmitter on
    move.b  #0x49, 0x2F(%a5)        | UDR: keyboard, start sending
wait:
    btst    #7, 0x2B(%a5)           | RSR buffer full?
    beq.s   wait
    move.b  0x2F(%a5), (%a0)+
    addq.w  #1, 0x0FFE
    bra.s   wait
