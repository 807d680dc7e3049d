// What the fuzz targets share: a fuzz input read as a scenario, keys from
// bytes, and checks that stop the run with a message.
//
// An `Input` hands out its bytes from the front (zeros once used up), so a
// target reads its settings first and takes the rest as keys or file
// contents. Every byte value is a PC key (`KeyOf`): printable ASCII types
// itself, control bytes are their Ctrl keys, 0x80 to 0xBF the named keys,
// 0xC0 to 0xFF characters beyond ASCII. Seed files can therefore be mostly
// plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/keys.h"
#include "platform/sim/sim_machine.h"

namespace zn::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to `n` bytes, fewer at the end of the input.
  std::string Bytes(size_t n) {
    size_t take = n < size_ - at_ ? n : size_ - at_;
    std::string s(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return s;
  }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

pc::PcKey KeyOf(uint8_t byte);

// Types the keys of `bytes`: one at a time when `group` is 0, else typed
// ahead in groups of `group` keys.
void TypeKeys(sim::SimMachine& m, const std::string& bytes, uint8_t group);

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace zn::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zn::fuzz::Fail(__FILE__, __LINE__, #condition))
