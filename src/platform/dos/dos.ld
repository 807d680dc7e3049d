/* ZNPATCH.COM: a flat image loaded at offset 0x100 of one segment, with the
   start-up code first; bss and the stack follow the image in the same
   segment and are not part of the file. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : {
    *(.startup)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_bottom = .;
  . += 0x3000;
  __stack_top = .;
  ASSERT(__stack_top <= 0xFFF0, "image, bss and stack must fit below 0xFFF0")
  ASSERT(__image_end - 0x100 <= 0xFEF8, "ZNPATCH.COM must not exceed 0xFEF8 bytes")
  /* The file's size budget, 40 KiB: a change that grows it past that fails
     the build here rather than creep up unnoticed. */
  ASSERT(__image_end - 0x100 <= 40960, "the program exceeds its size budget of 40,960 bytes")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}
