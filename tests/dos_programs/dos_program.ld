/* A DOS program of one tiny-model segment behind a 32-byte MZ header: DOS
   loads the image at offset 100h behind the PSP, and the header's CS and SS
   of FFF0h (relative to the load segment, 10h paragraphs above the PSP) make
   both the PSP's segment, as DS and ES already are. The stack takes the top
   of the segment. */
ENTRY(_start)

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
    SHORT(0xFFFF)                               /* maximum */
    SHORT(0xFFF0)                               /* SS */
    SHORT(0xFFFE)                               /* SP */
    SHORT(0)                                    /* checksum, unused */
    SHORT(_start)                               /* IP */
    SHORT(0xFFF0)                               /* CS */
    SHORT(0x1C)                                 /* relocation table offset */
    SHORT(0)                                    /* overlay number */
    LONG(0)                                     /* to the end of the header's paragraphs */
  }
  . = 0x100;
  .text : { KEEP(*(.start)) *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) }
  __image_end = .;
  __file_size = __image_end - ADDR(.header);
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
