#include "runtime/text.h"

namespace zn {

void Text::Assign(TextRef source) {
  uint16_t n = source.size < kCapacity ? source.size : kCapacity;
  // The source may be this text itself: copy forwards, which is safe there.
  for (uint16_t i = 0; i < n; ++i) bytes_[i] = source[i];
  size_ = n;
}

bool Text::Append(uint8_t byte) {
  if (size_ >= kCapacity) return false;
  bytes_[size_++] = byte;
  return true;
}

Order CompareText(TextRef a, TextRef b) {
  uint16_t n = a.size < b.size ? a.size : b.size;
  for (uint16_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? Order::Less : Order::Greater;
  }
  if (a.size == b.size) return Order::Equal;
  return a.size < b.size ? Order::Less : Order::Greater;
}

void AssignText(Text& target, TextRef source) { target.Assign(source); }

}  // namespace zn
