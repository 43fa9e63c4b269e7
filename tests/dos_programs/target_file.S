# Included by the test programs that write one file into the folder of their
# /e option. create_target_file creates the file of the zero-ended name at SI
# in the folder that follows "/e" in the command tail (either letter case),
# or in the current directory without it, and returns its handle in BX, or
# the carry flag set when DOS cannot create it. It changes AX, CX, DX, SI, DI.
        .text
create_target_file:
        pushw %si
        # The command tail: a length byte at 80h, the text from 81h.
        movw $0x81, %si
        movzbw 0x80, %cx
        movw $target, %di
find_option:
        jcxz make_name
        lodsb
        decw %cx
        cmpb $'/', %al
        jne find_option
        jcxz make_name
        movb (%si), %al
        orb $0x20, %al                  # either letter case
        cmpb $'e', %al
        jne find_option
        incw %si
        decw %cx
copy_folder:
        jcxz make_name
        lodsb
        decw %cx
        cmpb $' ', %al
        je make_name
        stosb
        jmp copy_folder
make_name:
        cmpw $target, %di
        je append_name
        cmpb $'\\', -1(%di)
        je append_name
        movb $'\\', %al
        stosb
append_name:
        popw %si
copy_name:
        lodsb
        stosb
        testb %al, %al
        jnz copy_name
        movb $0x3c, %ah                 # create the file
        xorw %cx, %cx
        movw $target, %dx
        int $0x21
        movw %ax, %bx
        ret

        .bss
target:
        .space 160
        .text
