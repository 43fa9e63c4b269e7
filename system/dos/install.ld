/* INSTALL.EXE: a 32-byte MZ header, then the image of one tiny-model segment
   that DOS loads at offset 100h behind the PSP. The header's CS and SS of
   FFF0h are relative to the load segment, which lies 10h paragraphs above
   the PSP, so both come out as the PSP's segment (16-bit arithmetic).
   Memory above the image: the BSS, the stack, then the heap. The program's
   memory block ends where the heap ends, and the heap grows and shrinks
   with it (runtime.cc), so that the program holds only what it uses and a
   program it starts gets the rest. The stack therefore lies below the heap,
   at a place that never moves. */
ENTRY(_start)

/* The stack's size: __stack_size when the program's build sets it
   (add_dos_program STACK_SIZE), else 4 KiB. */
STACK_SIZE = DEFINED(__stack_size) ? __stack_size : 0x1000;
/* The heap holds the list file's text, its entries and the paths of a run;
   it may grow up to the end of the segment. */
MINIMUM_HEAP = 0x2000;

SECTIONS
{
  . = 0x100 - 0x20;
  .header : {
    SHORT(0x5A4D)                               /* "MZ" */
    SHORT(__file_size % 512)                    /* bytes in the last page */
    SHORT((__file_size + 511) / 512)            /* 512-byte pages, the last one partial */
    SHORT(0)                                    /* relocations */
    SHORT(2)                                    /* header size in paragraphs */
    SHORT((__heap_start - __image_end + 15) / 16) /* minimum extra paragraphs: BSS and stack */
    SHORT(0xFFFF)                               /* maximum: all, the rest given back at start-up */
    SHORT(0xFFF0)                               /* SS */
    SHORT(__stack_top)                          /* SP */
    SHORT(0)                                    /* checksum, unused */
    SHORT(_start)                               /* IP */
    SHORT(0xFFF0)                               /* CS */
    SHORT(0x1C)                                 /* relocation table offset */
    SHORT(0)                                    /* overlay number */
    LONG(0)                                     /* to the end of the header's paragraphs */
  }
  . = 0x100;
  .text : { KEEP(*(.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*) .init_array))
    __init_array_end = .;
    *(.data .data.*)
  }
  __image_end = .;
  __file_size = __image_end - ADDR(.header);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = ALIGN(__bss_end + STACK_SIZE, 16);
  __heap_start = __stack_top;
  /* The program's memory block at start-up, in paragraphs: the heap is empty. */
  __start_paragraphs = __heap_start / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}

ASSERT(0x10000 - __heap_start >= MINIMUM_HEAP, "INSTALL.EXE leaves too little room for its heap")
