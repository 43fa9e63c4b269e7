/* INSTALL.EXE: a 32-byte MZ header, then the image of one tiny-model segment
   that DOS loads at offset 100h behind the PSP. The header's CS and SS of
   FFF0h are relative to the load segment, which lies 10h paragraphs above
   the PSP, so both come out as the PSP's segment (16-bit arithmetic).
   Memory above the image: BSS, then the heap, then the stack at the top of
   the segment. */
ENTRY(_start)

STACK_SIZE = 0x2000;
/* The heap holds the list file's text, its entries and the paths of a run. */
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
    SHORT((0x10000 - __image_end + 15) / 16)    /* minimum extra paragraphs: the rest of the segment */
    SHORT(0xFFFF)                               /* maximum: all, given back at start-up */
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
  __heap_start = __bss_end;
  __stack_top = 0x10000 - 4;
  __heap_end = 0x10000 - STACK_SIZE;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}

ASSERT(__heap_end - __heap_start >= MINIMUM_HEAP, "INSTALL.EXE leaves too little room for its heap")
