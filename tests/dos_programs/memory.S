# A DOS program that reports the memory DOS has left for a program, and
# what the program that started it holds: run as "NAME /eDIR" it gives back
# the memory it does not use, then writes DIR\MEMORY.TXT (the current
# directory without /e) with two lines, in bytes:
#   free N     the largest block DOS can give now (48h with BX = FFFFh)
#   parent N   every block its parent (PSP:16h) owns, found along the chain
#              of memory control blocks, their 16-byte headers included
# and ends with status 0; with status 1 when it cannot write the file or the
# chain is broken. Built with HOLD, it then takes that largest block and
# stays resident with it (31h), so that DOS has no memory left behind its
# parent's blocks.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        # Keep the image, the BSS and a stack of our own; give the rest back.
        movw $stack_top, %sp
        call kept_paragraphs
        movb $0x4a, %ah
        int $0x21
        jc failed
        movb $0x48, %ah                 # fails, with the largest block in BX
        movw $0xffff, %bx
        int $0x21
        movw %bx, largest

        # The paragraphs of the parent's blocks, each with its header.
        movw 0x16, %dx
        movb $0x52, %ah                 # DOS's list of lists at ES:BX
        int $0x21
        movw %es:-2(%bx), %ax           # the first block's header
        xorl %esi, %esi
walk:
        movw %ax, %es
        movb %es:0, %cl
        cmpb $'M', %cl
        je in_chain
        cmpb $'Z', %cl                  # the last block
        jne failed
in_chain:
        movzwl %es:3, %ebx              # the block's size in paragraphs
        cmpw %dx, %es:1                 # its owner
        jne next_block
        leal 1(%esi, %ebx), %esi
next_block:
        cmpb $'Z', %cl
        je walked
        addw %bx, %ax
        incw %ax
        jmp walk
walked:
        pushw %ds
        popw %es

        movw $report, %di
        movl %esi, parent
        movw $free_label, %si
        movzwl largest, %ebx
        call put_line
        movw $parent_label, %si
        movl parent, %ebx
        call put_line
        movw %di, report_end

        movw $file_name, %si
        call create_target_file
        jc failed
        movb $0x40, %ah
        movw report_end, %cx
        subw $report, %cx
        movw $report, %dx
        int $0x21
        jc failed
        movb $0x3e, %ah
        int $0x21
        jc failed
#ifdef HOLD
        movb $0x48, %ah
        movw largest, %bx
        int $0x21
        jc failed
        call kept_paragraphs
        movw %bx, %dx
        movw $0x3100, %ax
        int $0x21
#endif
        movw $0x4c00, %ax
        int $0x21
failed:
        movw $0x4c01, %ax
        int $0x21

# BX: the paragraphs from the PSP to the end of the BSS.
kept_paragraphs:
        movw $program_end + 15, %bx
        shrw $4, %bx
        ret

# Writes at DI the zero-ended label at SI, the EBX paragraphs in bytes in
# decimal, and CR LF; DI moves past them. Changes EAX, EBX, ECX, EDX, SI.
put_line:
        lodsb
        testb %al, %al
        jz put_number
        stosb
        jmp put_line
put_number:
        movl %ebx, %eax
        shll $4, %eax
        movl $10, %ecx
        xorw %bx, %bx
next_digit:
        xorl %edx, %edx
        divl %ecx
        pushw %dx
        incw %bx
        testl %eax, %eax
        jnz next_digit
put_digit:
        popw %ax
        addb $'0', %al
        stosb
        decw %bx
        jnz put_digit
        movw $0x0a0d, %ax
        stosw
        ret

file_name:
        .ascii "MEMORY.TXT\0"
free_label:
        .ascii "free \0"
parent_label:
        .ascii "parent \0"

#include "target_file.S"

        .bss
largest:
        .space 2
parent:
        .space 4
report_end:
        .space 2
report:
        .space 64
        .space 256
stack_top:
program_end:
