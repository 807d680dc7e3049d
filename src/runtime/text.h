// Text strings: counted strings of code page 437 bytes.
//
// `TextRef` is a view (a literal, or the contents of a variable); `Text` is a
// variable of its own that holds at most 255 bytes, which is every text this
// program has. Assignment copies the bytes; comparison is byte-exact,
// unsigned and case-sensitive. Literals are written `"..."_t`; bytes beyond
// ASCII are written as escapes, since the sources are UTF-8 and the texts are
// code page 437.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zn {

struct TextRef {
  const char* chars;
  uint16_t size;

  constexpr uint8_t operator[](uint16_t i) const { return static_cast<uint8_t>(chars[i]); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(chars); }
  bool empty() const { return size == 0; }
  static TextRef Of(const uint8_t* bytes, uint16_t n) {
    return TextRef{reinterpret_cast<const char*>(bytes), n};
  }
};

constexpr TextRef operator""_t(const char* s, size_t n) {
  return TextRef{s, static_cast<uint16_t>(n)};
}

class Text {
 public:
  static constexpr uint16_t kCapacity = 255;

  Text() = default;
  explicit Text(TextRef source) { Assign(source); }

  TextRef ref() const { return TextRef::Of(bytes_, size_); }
  operator TextRef() const { return ref(); }
  uint16_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t operator[](uint16_t i) const { return bytes_[i]; }
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }

  // Replaces the contents; bytes beyond the capacity are cut off.
  void Assign(TextRef source);
  void Clear() { size_ = 0; }
  // Appends a byte; returns false when the text is full.
  bool Append(uint8_t byte);
  // Sets the length, which must not exceed the capacity.
  void Resize(uint16_t size) { size_ = size; }

 private:
  uint16_t size_ = 0;
  uint8_t bytes_[kCapacity] = {};
};

enum class Order : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Byte by byte as unsigned values; the shorter of two equal prefixes is Less.
Order CompareText(TextRef a, TextRef b);

// The target receives its own copy of the source's bytes.
void AssignText(Text& target, TextRef source);

}  // namespace zn
