# The stub of the test archives: a DOS program that only says it is not
# meant to be run by itself, and ends with status 1. An archive appended to
# it is never seen by it; the host reads that archive in its place.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        movb $0x09, %ah                 # write the text up to "$"
        movw $message, %dx
        int $0x21
        movw $0x4c01, %ax
        int $0x21
message:
        .ascii "This program must be run by an installer.\r\n$"
