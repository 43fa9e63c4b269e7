# Included by the test programs that run another. exec_program gives back
# the memory beyond this program's 64 KiB, runs the program of the
# zero-ended path at DX with the command tail at SI (a length byte, the
# text and a CR), this program's environment and file control blocks, and
# waits for it; the carry flag set when DOS cannot start it. It keeps SP and
# the segment registers, which DOS 2 loses across EXEC, and changes the
# others.
        .text
exec_program:
        pushw %dx
        movb $0x4a, %ah                 # keep 64 KiB, give the rest back
        movw $0x1000, %bx
        int $0x21
        popw %dx
        movw %si, exec_block + 2
        movw %cs, exec_block + 4
        movw %cs, exec_block + 8
        movw %cs, exec_block + 12
        movw %sp, exec_saved_sp
        movw $0x4b00, %ax               # EXEC
        movw $exec_block, %bx
        int $0x21
        movw %cs, %bx                   # DOS 2 keeps only CS:IP
        movw %bx, %ds
        movw %bx, %es
        movw %bx, %ss
        movw exec_saved_sp, %sp
        ret

exec_block:
        .word 0                         # the environment: ours
        .word 0, 0                      # the command tail
        .word 0x5c, 0                   # the two file control blocks of our PSP
        .word 0x6c, 0

        .bss
exec_saved_sp:
        .space 2
