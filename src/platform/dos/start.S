# The start of a .COM program, and the calls that need plain 16-bit code.
#
# DOS loads the image at offset 0x100 with CS = DS = ES = SS = the PSP's
# segment. The start puts the stack at the end of the program's own area,
# clears bss, runs the constructors and calls the C++ entry; should it
# return, its result is the exit status.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movl    $__stack_top, %esp
        sti
        mov     %ax, zn_data_segment
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        movl    $__init_array_start, %esi
1:      cmpl    $__init_array_end, %esi
        jae     2f
        pushl   %esi
        calll   *(%esi)
        popl    %esi
        addl    $4, %esi
        jmp     1b
2:      calll   zn_dos_main
        mov     $0x4C, %ah
        int     $0x21

# uint32_t zn_dos_exec(const char* path, const void* parameterBlock):
# load and execute (function 4B00h). DOS 2 keeps no register, so the stack
# and segments are kept here. Returns AX, with bit 16 set on failure.
        .text
        .globl zn_dos_exec
zn_dos_exec:
        pushal
        push    %ds
        push    %es
        movl    40(%esp), %edx
        movl    44(%esp), %ebx
        mov     %ss, %cs:exec_ss
        mov     %esp, %cs:exec_esp
        mov     $0x4B00, %ax
        int     $0x21
        setc    %cs:exec_carry
        cli
        lss     %cs:exec_esp, %esp
        sti
        mov     %ax, %cs:exec_ax
        pop     %es
        pop     %ds
        popal
        movzwl  %cs:exec_ax, %eax
        cmpb    $0, %cs:exec_carry
        je      3f
        orl     $0x10000, %eax
3:      retl

        .data
        .globl zn_data_segment
zn_data_segment: .word 0
exec_esp:       .long 0
exec_ss:        .word 0
exec_ax:        .word 0
exec_carry:     .byte 0
