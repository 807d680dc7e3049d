// Real-mode access to the machine: software interrupts with their
// registers, far memory through FS, and I/O ports. Only for the DOS build.
#pragma once

#include <stdint.h>

namespace zn::dos {

// The 16-bit registers that DOS and BIOS services take and give (16-bit
// fields spare the operand-size prefix of every access).
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
  bool zero = false;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
};

// INT n with the registers of `r`; DS, ES and BP are kept, whatever the
// service does to them.
template <int N>
inline void Interrupt(Regs& r) {
  uint8_t carry, zero;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushl %%ds\n\t"
      "pushl %%es\n\t"
      "int %[n]\n\t"
      "popl %%es\n\t"
      "popl %%ds\n\t"
      "popl %%ebp\n\t"
      "setc %[carry]\n\t"
      "setz %[zero]"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
        "+D"(r.di), [carry] "=m"(carry), [zero] "=m"(zero)
      : [n] "i"(N)
      : "cc", "memory");
  r.carry = carry != 0;
  r.zero = zero != 0;
}

inline uint8_t PeekB(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}

inline uint16_t PeekW(uint16_t segment, uint16_t offset) {
  uint16_t v;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}

inline void PokeW(uint16_t segment, uint16_t offset, uint16_t v) {
  asm volatile("movw %0, %%fs\n\tmovw %1, %%fs:(%2)"
               :
               : "r"(segment), "r"(v), "r"(static_cast<uint32_t>(offset))
               : "memory");
}

// An interrupt vector (segment in the high word), read and set through DOS
// (functions 35h and 25h).
inline uint32_t GetVector(uint8_t n) {
  uint32_t eax = 0x3500u | n, ebx = 0;
  uint16_t es;
  asm volatile("pushl %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopl %%es"
               : "+a"(eax), "=rm"(es), "+b"(ebx)
               :
               : "cc", "memory");
  return (static_cast<uint32_t>(es) << 16) | (ebx & 0xFFFF);
}

inline void SetVector(uint8_t n, uint32_t vector) {
  uint16_t segment = static_cast<uint16_t>(vector >> 16);
  asm volatile("pushl %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopl %%ds"
               :
               : "a"(0x2500u | n), "d"(vector & 0xFFFF), "r"(segment)
               : "cc", "memory");
}

inline uint16_t CodeSegment() {
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

inline uint8_t InPort(uint16_t port) {
  uint8_t v;
  asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

inline void OutPort(uint16_t port, uint8_t v) {
  asm volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

}  // namespace zn::dos
