| Mixed 68000 workload for cpu-bench: moves in several addressing modes, ALU and shift
| ops, branches and DBcc loops, multiply and divide, MOVEM and a subroutine call, in an
| endless loop. `iterations` counts the rounds; any exception stops at `fault`.

        .text
vectors:
        .long   0x00080000              | initial SSP
        .long   start                   | initial PC
        .rept   254
        .long   unexpected
        .endr

start:
        moveq   #1,%d1
        move.l  #0x12345678,%d2
        moveq   #0,%d5

round:
        | block copy with a running checksum
        lea     table(%pc),%a0
        lea     buf,%a1
        moveq   #15,%d6
copy:
        move.l  (%a0)+,%d0
        add.l   %d0,%d1
        move.l  %d0,(%a1)+
        eor.w   %d1,%d2
        dbra    %d6,copy

        | indexed and displacement accesses, compare and branch
        lea     buf,%a1
        moveq   #7,%d6
index:
        move.w  %d6,%d3
        add.w   %d3,%d3
        move.w  0(%a1,%d3.w),%d4
        move.w  %d4,64(%a1)
        sub.w   %d4,%d5
        cmp.w   #0x100,%d5
        bcs.s   1f
        lsr.w   #1,%d5
1:      move.b  -(%a1),%d0
        addq.l  #1,%a1
        or.b    %d0,%d7
        dbra    %d6,index

        | multiply and divide (the divisor is never zero)
        move.w  %d1,%d0
        mulu.w  #1234,%d0
        move.l  %d0,%d3
        muls.w  %d2,%d3
        ori.w   #1,%d2
        move.l  %d0,%d4
        divu.w  %d2,%d4
        move.l  %d3,%d4
        divs.w  %d2,%d4

        | register save and subroutine call
        movem.l %d0-%d5/%a0-%a1,-(%sp)
        jsr     mix
        movem.l (%sp)+,%d0-%d5/%a0-%a1

        | shifts, rotates, bit tests, absolute addresses
        rol.l   #3,%d1
        asr.w   #2,%d2
        btst    #3,%d1
        beq.s   2f
        not.l   %d5
2:      swap    %d1
        move.w  %d5,scratch
        tst.w   scratch
        bpl.s   3f
        neg.w   %d5
3:      clr.b   scratch+2
        addq.l  #1,iterations
        bra     round

| d0 = mix of the words at buf, through the stack frame.
mix:
        link    %a6,#-8
        move.l  buf,-4(%a6)
        move.l  buf+4,-8(%a6)
        move.w  -4(%a6),%d0
        add.w   -6(%a6),%d0
        exg     %d0,%d1
        ext.l   %d1
        and.l   #0x00ff00ff,%d1
        unlk    %a6
        rts

unexpected:
        move.w  #1,fault
        stop    #0x2700
        bra.s   unexpected

        .even
table:
        .long   0x01234567,0x89abcdef,0xfedcba98,0x76543210
        .long   0x0f0f0f0f,0xf0f0f0f0,0x55aa55aa,0xaa55aa55
        .long   0x00000001,0x80000000,0x7fffffff,0xffffffff
        .long   0x13579bdf,0x2468ace0,0x31415926,0x27182818

        .org    0x1000
iterations:
        .long   0
fault:
        .word   0
scratch:
        .word   0,0
        .even
buf:
        .space  128
