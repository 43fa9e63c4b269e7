# A DOS program that hands its whole command tail to DOSBox's own command
# interpreter, as a hostile program on a disk would: run as "SHELL TEXT" it
# runs Z:\COMMAND.COM /C TEXT, and ends with status 0 whatever that did.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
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
        movw $program, %dx
        movw $tail, %si
        call exec_program
        movw $0x4c00, %ax
        int $0x21

program:
        .ascii "Z:\\COMMAND.COM\0"
switch:
        .ascii " /C"

        .bss
tail:
        .space 132

#include "exec.S"
