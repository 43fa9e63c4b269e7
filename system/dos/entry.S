# The program's entry and its EXEC call. The MZ header (install.ld) makes DOS
# start it with CS = DS = ES = SS = its PSP's segment and IP = 100h: the tiny
# model, one segment of up to 64 KiB for code, data, stack and heap. The
# compiler's code addresses through 32-bit registers, so their upper halves
# stay zero.
        .code16

        .section .start, "ax"
        .globl _start
_start:
        cld
        movl $__stack_top, %esp
        # DOS does not clear the memory beyond the image.
        movw $__bss_start, %di
        movw $__bss_end, %cx
        subw %di, %cx
        xorb %al, %al
        rep stosb
        # A program owns all free memory when it starts; keep the image, the
        # BSS and the stack, and give the rest back, or EXEC finds no memory
        # for a child. The heap asks for more when it needs it (runtime.cc).
        movb $0x4a, %ah
        movw $__start_paragraphs, %bx
        int $0x21
        calll start_runtime
        pushl %eax                      # argv
        pushl start_argument_count      # argc
        calll main
        pushl %eax
        calll end_program

# int dos_exec(const char* program, void* block)
        .text
        .globl dos_exec
dos_exec:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 20(%esp), %edx
        movl 24(%esp), %ebx
        movl %esp, %cs:saved_esp
        movw $0x4b00, %ax
        int $0x21
        # DOS 2 returns with every register but CS:IP lost, and CS is ours.
        movw %cs, %cx
        movw %cx, %ss
        movl %cs:saved_esp, %esp
        movw %cx, %ds
        movw %cx, %es
        jc 1f
        xorw %ax, %ax
1:      movzwl %ax, %eax
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        retl

        .bss
        .p2align 2
saved_esp:
        .long 0
