# A DOS program that types for another one: run as "KEYS KEYS SCREEN
# PROGRAM" it puts KEYS into the BIOS keyboard buffer (INT 16h, 05h; at
# most 15 keys), runs PROGRAM (a full path, no arguments) with the keyboard
# as its standard input, then writes the text screen's 25 rows, each
# without the blanks at its end and ended by CR LF, to the new file SCREEN,
# and ends with PROGRAM's status; keys left in the buffer before and after
# PROGRAM are taken away. In KEYS "^" and a character is that
# character's control key: ^M Enter, ^H Backspace, ^[ Esc, ^I Tab, and ^C
# Ctrl-C, which comes with its scan code 2Eh as from a keyboard. Status 255
# when it cannot do its part.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        # The command tail: a length byte at 80h, the text from 81h; its
        # three words are ended by a zero in place.
        movzbw 0x80, %bx
        movb $0, 0x81(%bx)
        movw $0x81, %si
        call next_word
        movw %si, keys
        call end_word
        call next_word
        movw %si, screen_file
        call end_word
        call next_word
        cmpb $0, (%si)
        je failed                       # fewer than three words
        movw %si, program
        call end_word

        call empty_keyboard_buffer      # no key left by an earlier program
        movw keys, %si
type_key:
        lodsb
        testb %al, %al
        jz run_program
        xorb %ch, %ch                   # no scan code
        cmpb $'^', %al
        jne put_key
        lodsb
        testb %al, %al
        jz failed
        cmpb $'C', %al
        jne control_key
        movb $0x2e, %ch
control_key:
        andb $0x1f, %al
put_key:
        movb %al, %cl
        movb $0x05, %ah
        int $0x16
        testb %al, %al                  # 1: the buffer is full
        jnz failed
        jmp type_key

run_program:
        movw program, %dx
        movw $empty_tail, %si
        call exec_program
        jc failed
        movb $0x4d, %ah                 # its status
        int $0x21
        movb %al, status
        call empty_keyboard_buffer      # the keys it left go to no one

        movb $0x3c, %ah                 # create SCREEN
        xorw %cx, %cx
        movw screen_file, %dx
        int $0x21
        jc failed
        movw %ax, %bx
        xorw %si, %si                   # the row's offset in B800h
write_row:
        pushw %ds
        movw $0xb800, %ax
        movw %ax, %ds
        movw $row, %di
        movw $80, %cx
copy_character:
        lodsw
        stosb
        loop copy_character
        popw %ds
trim_row:                               # without its blanks at the end
        cmpw $row, %di
        je end_row
        cmpb $' ', -1(%di)
        jne end_row
        decw %di
        jmp trim_row
end_row:
        movw $0x0a0d, (%di)
        leaw 2(%di), %cx
        subw $row, %cx
        movb $0x40, %ah
        movw $row, %dx
        int $0x21
        jc failed
        cmpw $25 * 160, %si
        jb write_row
        movb $0x3e, %ah
        int $0x21
        movb $0x4c, %ah
        movb status, %al
        int $0x21
failed:
        movw $0x4cff, %ax
        int $0x21

empty_keyboard_buffer:
        movb $0x01, %ah                 # a key waiting?
        int $0x16
        jz 1f
        xorb %ah, %ah                   # take it
        int $0x16
        jmp empty_keyboard_buffer
1:      ret

# Moves SI past the blanks before the next word.
next_word:
        cmpb $' ', (%si)
        jne 1f
        incw %si
        jmp next_word
1:      ret

# Moves SI past the word there and ends it with a zero.
end_word:
        cmpb $0, (%si)
        je 1f
        cmpb $' ', (%si)
        je 2f
        incw %si
        jmp end_word
2:      movb $0, (%si)
        incw %si
1:      ret

empty_tail:
        .byte 0, 0x0d

        .bss
keys:
        .space 2
screen_file:
        .space 2
program:
        .space 2
status:
        .space 1
row:
        .space 82

#include "exec.S"
