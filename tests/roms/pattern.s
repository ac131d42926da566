| Writes a pattern to RAM at 0x1000 and, after unlocking it, to SRAM at ED0100, then idles.
    .text
    .long   0x00002000              | reset SSP
    .long   0x00FF0008              | reset PC
start:
    move.w  #0x2700, %sr
    lea     0x1000, %a0
    move.l  #0x56304E54, (%a0)+     | "V0NT"
    move.l  #0x41524D31, (%a0)+     | "ARM1"
    move.w  #0xBEEF, (%a0)+
    move.b  #0x31, 0xE8E00D         | SRAM writes on
    lea     0xED0100, %a1
    move.l  #0x53524D21, (%a1)+     | "SRM!"
    move.w  #0xCAFE, (%a1)+
    move.b  #0x00, 0xE8E00D         | SRAM writes off
    move.w  #0x1234, 0xED0200       | ignored: locked
done:
    stop    #0x2700
    bra.s   done
