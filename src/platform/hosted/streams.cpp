#include "platform/hosted/streams.h"

#include "base/utf8.h"
#include "platform/hosted/cp437.h"

namespace zn::hosted {

int InputConversion::Next() {
  if (ahead_.empty()) {
    if (ended_) return -1;
    uint8_t bytes[kChunk];
    size_t n = source_(bytes, sizeof bytes);
    if (n == 0) {
      ended_ = true;
      return -1;
    }
    ahead_.assign(bytes, bytes + n);
  }
  int b = ahead_.front();
  ahead_.pop_front();
  return b;
}

uint16_t InputConversion::Read(uint8_t* buffer, uint16_t count) {
  uint16_t n = 0;
  while (n < count) {
    int b = Next();
    if (b < 0) break;
    // A carriage return, CR LF and a bare line feed are each one Enter.
    if (b == 0x0A && skipLineFeed_) {
      skipLineFeed_ = false;
      continue;
    }
    skipLineFeed_ = b == 0x0D;
    if (b == 0x0A) b = 0x0D;
    // UTF-8 where it forms a character that code page 437 has.
    int length = utf8::LengthOf(static_cast<uint8_t>(b));
    if (length > 1) {
      uint8_t seq[4] = {static_cast<uint8_t>(b)};
      int got = 1;
      while (got < length) {
        int next = Next();
        if (next < 0) break;
        seq[got++] = static_cast<uint8_t>(next);
      }
      long code = got == length ? utf8::Decode(seq, length) : -1;
      int byte = code < 0 ? -1 : Cp437Of(static_cast<char32_t>(code));
      if (byte >= 0) {
        buffer[n++] = static_cast<uint8_t>(byte);
      } else {
        // Taken as they are: the first byte now, the rest next.
        buffer[n++] = seq[0];
        ahead_.insert(ahead_.begin(), seq + 1, seq + got);
      }
      continue;
    }
    buffer[n++] = static_cast<uint8_t>(b);
  }
  return n;
}

void OutputConversion::Write(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) AppendText(text_, bytes[i]);
}

}  // namespace zn::hosted
