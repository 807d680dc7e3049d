# The harness's timer hook: at every tick, harness_tick, then the previous
# handler.
        .code16
        .text

#include "platform/dos/isr_stub.inc"

        .globl harness_isr_tick
harness_isr_tick:
        ENTER   harness_stack_top, harness_saved
        calll   harness_tick
        LEAVE   harness_saved
        ljmpw   *%cs:harness_old_tick

        .data
        .globl harness_old_tick
harness_old_tick:   .long 0
harness_saved:      .long 0
                    .word 0

        .bss
        .balign 16
        .space  1024
harness_stack_top:
