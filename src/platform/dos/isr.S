# Interrupt handlers: stubs that save the interrupted state, switch to the
# program's data segment and a stack of their own, and call C++.
#
#   INT 09h  keyboard: the hook sees the byte; chained to the BIOS unless
#            the hook keeps it (then the keyboard and the PIC are answered)
#   INT 1Ch  timer tick: the hook, then the previous handler
#   INT 24h  critical error: noted for the program, answered with "fail"
#   INT 00h, INT 04h  divide error and overflow: the run-time error
        .code16
        .text

#include "platform/dos/isr_stub.inc"

        .globl zn_isr_keyboard
zn_isr_keyboard:
        ENTER   keyboard_stack_top, keyboard_saved
        sti
        xor     %eax, %eax
        in      $0x60, %al
        pushl   %eax
        calll   zn_keyboard_byte
        addl    $4, %esp
        mov     %al, keyboard_pass
        LEAVE   keyboard_saved
        cmpb    $0, %cs:keyboard_pass
        jne     1f
        push    %ax                     # kept: answer the keyboard and the PIC
        in      $0x61, %al
        mov     %al, %ah
        or      $0x80, %al
        out     %al, $0x61
        mov     %ah, %al
        out     %al, $0x61
        mov     $0x20, %al
        out     %al, $0x20
        pop     %ax
        iretw
1:      ljmpw   *%cs:zn_old_keyboard

        .globl zn_isr_tick
zn_isr_tick:
        ENTER   tick_stack_top, tick_saved
        calll   zn_timer_tick
        LEAVE   tick_saved
        ljmpw   *%cs:zn_old_tick

        .globl zn_isr_critical
zn_isr_critical:
        mov     %ax, %cs:zn_critical_ax
        mov     %di, %cs:zn_critical_di
        movb    $1, %cs:zn_critical_pending
        mov     $3, %al                 # fail the call: the program raises
        iretw

        .globl zn_isr_divide
zn_isr_divide:
        mov     %cs:zn_data_segment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        sti
        pushl   $0
        calll   zn_fault
        .globl zn_isr_overflow
zn_isr_overflow:
        mov     %cs:zn_data_segment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        sti
        pushl   $4
        calll   zn_fault

        .data
        .globl zn_old_keyboard, zn_old_tick
        .globl zn_critical_ax, zn_critical_di, zn_critical_pending
zn_old_keyboard:    .long 0
zn_old_tick:        .long 0
keyboard_saved:     .long 0
                    .word 0
tick_saved:         .long 0
                    .word 0
keyboard_pass:      .byte 0
zn_critical_pending: .byte 0
        .balign 2
zn_critical_ax:     .word 0
zn_critical_di:     .word 0

        .bss
        .balign 16
        .space  1024
keyboard_stack_top:
        .space  1024
tick_stack_top:
