// Bytes at offsets: what the image readers read from, a file of the host or,
// in tests and fuzzers, bytes in memory.
//
// A reader asks for exact ranges and is told only whether it got them all;
// it never learns more than the size, so a file cut short, a read error and
// a range past the end look the same to it: the bytes are not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zn::cdimage {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Exactly `count` bytes at `offset` into `out`; false when not all of
  // them could be read (nothing is promised about `out` then).
  virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const = 0;
};

// Bytes held in memory (tests and fuzzers); does not own them.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemoryBytes(const std::vector<uint8_t>& bytes)
      : MemoryBytes(bytes.data(), bytes.size()) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) const override {
    if (offset > size_ || count > size_ - offset) return false;
    if (count) std::memcpy(out, data_ + offset, count);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace zn::cdimage
