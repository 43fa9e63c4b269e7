# A DOS program that installs one file, as an installer's helper would:
# run as "NAME /eDIR" it writes DIR\WRITTEN.TXT (the current directory
# without /e), holding a line of its own and then whatever its standard
# input holds when that is a file, says so on standard output, and ends
# with the status STATUS. Built with HANG, it then waits forever instead.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        movw $file_name, %si
        call create_target_file
        jc failed
        movb $0x40, %ah                 # write its first line
        movw $line_end - line, %cx
        movw $line, %dx
        int $0x21
        jc failed

        pushw %bx
        movw $0x4400, %ax               # standard input: a device or a file?
        xorw %bx, %bx
        int $0x21
        popw %bx
        jc close_file
        testb $0x80, %dl
        jnz close_file
copy_input:
        pushw %bx
        movb $0x3f, %ah                 # read standard input
        xorw %bx, %bx
        movw $128, %cx
        movw $buffer, %dx
        int $0x21
        popw %bx
        jc close_file
        testw %ax, %ax
        jz close_file
        movw %ax, %cx
        movb $0x40, %ah
        movw $buffer, %dx
        int $0x21
        jc failed
        jmp copy_input
close_file:
        movb $0x3e, %ah
        int $0x21

        movb $0x09, %ah
        movw $done, %dx
        int $0x21
#ifdef HANG
wait_forever:
        jmp wait_forever
#endif
        movb $0x4c, %ah
        movb $STATUS, %al
        int $0x21
failed:
        movb $0x09, %ah
        movw $cannot, %dx
        int $0x21
        movw $0x4cff, %ax
        int $0x21

file_name:
        .ascii "WRITTEN.TXT\0"
line:
        .ascii "Written by a DOS program.\r\n"
line_end:
done:
        .ascii "The DOS program wrote its file.\r\n$"
cannot:
        .ascii "The DOS program cannot write its file.\r\n$"

#include "target_file.S"

        .bss
buffer:
        .space 128
