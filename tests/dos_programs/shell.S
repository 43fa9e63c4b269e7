# A DOS program that hands its whole command tail to DOSBox's own command
# interpreter, as a hostile program on a disk would: run as "SHELL TEXT" it
# runs Z:\COMMAND.COM /C TEXT, and ends with status 0 whatever that did.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        movb $0x4a, %ah                 # keep 64 KiB, give the rest back
        movw $0x1000, %bx
        int $0x21
        # The child's tail: " /C", then ours (its length byte at 80h, its
        # text and CR from 81h).
        movzbw 0x80, %cx
        movw %cx, %ax
        addb $3, %al
        movw $tail, %di
        stosb
        movw $switch, %si
        movw $3, %cx
        rep movsb
        movzbw 0x80, %cx
        incw %cx
        movw $0x81, %si
        rep movsb
        movw %cs, block + 4
        movw %cs, block + 8
        movw %cs, block + 12
        movw %sp, saved_sp
        movw $0x4b00, %ax               # EXEC
        movw $program, %dx
        movw $block, %bx
        int $0x21
        movw %cs, %ax                   # DOS 2 keeps only CS:IP
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        movw saved_sp, %sp
        movw $0x4c00, %ax
        int $0x21

program:
        .ascii "Z:\\COMMAND.COM\0"
switch:
        .ascii " /C"
block:
        .word 0                         # the environment: ours
        .word tail, 0                   # the command tail
        .word 0x5c, 0                   # the two FCBs of our PSP
        .word 0x6c, 0

        .bss
saved_sp:
        .space 2
tail:
        .space 132
