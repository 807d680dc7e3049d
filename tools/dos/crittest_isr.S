# CRITTEST.COM's stand-in for DOS's INT 21h: an open raises INT 24h (drive
# not ready, on a disk) and fails; the end (function 4Ch) gives the vector
# back first; everything else goes to DOS.
        .code16
        .text
        .globl crittest_int21
crittest_int21:
        cmp     $0x3D, %ah
        je      open
        cmp     $0x4C, %ah
        je      end
        ljmpw   *%cs:crittest_old_int21
open:
        push    %ax
        push    %di
        mov     $0x0000, %ax            # AH bit 7 clear: a disk
        mov     $0x0002, %di            # drive not ready
        int     $0x24
        pop     %di
        pop     %ax
        mov     $83, %ax                # fail on INT 24h
        stc
        lretw   $2                      # keep the carry, drop the caller's flags
end:
        push    %ax
        push    %ds
        xor     %ax, %ax
        mov     %ax, %ds
        cli
        mov     %cs:crittest_old_int21, %ax
        mov     %ax, 0x84
        mov     %cs:crittest_old_int21+2, %ax
        mov     %ax, 0x86
        sti
        pop     %ds
        pop     %ax
        ljmpw   *%cs:crittest_old_int21

        .data
        .globl crittest_old_int21
crittest_old_int21: .long 0
