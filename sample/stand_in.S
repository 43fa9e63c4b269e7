# The sample product's programs, stand-ins that write one line and end: a
# flat image loaded at offset 100h, which DOS runs whatever its name.
        .code16
        .globl _start
_start:
        movb $0x09, %ah                 # write the text up to "$"
        movw $message, %dx
        int $0x21
        movw $0x4c00, %ax
        int $0x21
message:
#ifdef SETUP
        .ascii "Quelmara Sampler setup: this sample has nothing to configure.\r\n$"
#else
        .ascii "Quelmara Sampler: the islands of Quelmara await (sample stand-in).\r\n$"
#endif
