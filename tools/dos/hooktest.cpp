// HOOKTEST.COM: the interrupt stubs of the DOS machine, in DOSBox.
//
// Keys stuffed into the BIOS never pass INT 09h, and no key is pressed in a
// headless DOSBox, so this test build calls the keyboard and tick
// interrupts itself with hooks that count, prints the counts, and ends with
// a divide error, which must become the run-time error 11.
#include <stdint.h>

#include "platform/dos/dos_machine.h"
#include "runtime/runtime.h"

using zn::operator""_t;

namespace {

volatile int g_keyboardCalls = 0;
volatile int g_tickCalls = 0;

void PrintCount(zn::Runtime& rt, const char* what, int count) {
  char line[32];
  int n = 0;
  for (const char* c = what; *c; ++c) line[n++] = *c;
  line[n++] = static_cast<char>('0' + count % 10);
  rt.console.PrintLine(zn::TextRef{line, static_cast<uint16_t>(n)});
}

}  // namespace

extern "C" [[noreturn]] void zn_dos_main() {
  static zn::dos::DosMachine machine;
  static zn::Runtime runtime(machine);
  runtime.frame.StartProgram(
      [](void*) {
        machine.SetKeyboardHook(nullptr, nullptr);  // the run-time's hook out,
        machine.SetKeyboardHook(                    // and one that counts in
            [](void*, uint8_t, uint8_t) {
              ++g_keyboardCalls;
              return true;  // on to the BIOS
            },
            nullptr);
        machine.SetTickHook([](void*) { ++g_tickCalls; }, nullptr);
        asm volatile("int $0x09" ::: "memory");
        g_tickCalls = 0;
        asm volatile("int $0x1C" ::: "memory");
        machine.SetTickHook(nullptr, nullptr);
        PrintCount(runtime, "keyboard hook: ", g_keyboardCalls);
        PrintCount(runtime, "tick hook: ", g_tickCalls >= 1 ? 1 : 0);
        volatile uint16_t zero = 0;
        volatile uint16_t quotient = static_cast<uint16_t>(100 / zero);
        (void)quotient;
        runtime.console.PrintLine("not reached"_t);
      },
      nullptr);
}
