// The terminal's key decoder and the code page 437 conversion, fed any
// bytes: no sanitizer report; bytes fed in chunks give the same keys as all
// at once; no invalid byte takes a printable one with it; every glyph of
// code page 437, sent as UTF-8, comes back as its byte; and every UTF-8
// character that has a byte turns back into itself. The bytes are read as
// TERM's terminal sends keys, and the chunks' keys and their number are
// checked also for one more terminal, which the first byte picks with the
// chunks: one whose key strings go on past the grammar's end (the Linux
// console's) or end before it (rxvt's), one that gives SS3 forms other keys
// (PuTTY's), or the VT220. Each terminal's key table is read once, on first
// use, and shared by every decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz_input.h"
#include "platform/hosted/cp437.h"
#include "platform/posix/key_decoder.h"

namespace {

using zn::pc::PcKey;
using zn::posix::KeyDecoder;
using zn::posix::KeyTable;
using Table = std::shared_ptr<const KeyTable>;

bool Same(const std::vector<PcKey>& a, const std::vector<PcKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].prefix != b[i].prefix || a[i].make != b[i].make || a[i].word != b[i].word ||
        a[i].shiftState != b[i].shiftState || a[i].bios != b[i].bios)
      return false;
  }
  return true;
}

const char* const kOtherTerminals[] = {"linux", "rxvt-unicode", "putty", "vt220"};
constexpr size_t kOthers = sizeof kOtherTerminals / sizeof(const char*);

// TERM's table, and those of the other terminals.
const Table& TermTable() {
  static const Table table = KeyTable::Read(nullptr);
  return table;
}
const Table& OtherTable(size_t i) {
  static Table tables[kOthers];
  if (!tables[i]) tables[i] = KeyTable::Read(kOtherTerminals[i]);
  return tables[i];
}

// The bytes in chunks whose lengths (1 to 8) come from `pattern`.
std::vector<PcKey> DecodeInChunks(const std::string& bytes, uint8_t pattern, const Table& table) {
  KeyDecoder decoder(table);
  std::vector<PcKey> keys;
  keys.reserve(bytes.size() + 1);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  for (unsigned i = 0; at < bytes.size(); ++i) {
    size_t n = 1 + ((pattern >> (i % 6)) & 7);
    if (n > bytes.size() - at) n = bytes.size() - at;
    decoder.Feed(p + at, n, keys);
    at += n;
  }
  decoder.Timeout(keys);
  return keys;
}

void CheckGlyphsComeBack(const std::string& bytes) {
  // Each byte's glyph as the terminal shows it, typed back: the key stores
  // that byte. Byte 0 shows as a blank and is left out.
  std::string typed, expected;
  for (char ch : bytes) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b == 0) continue;
    zn::utf8::Append(typed, zn::hosted::GlyphOf(b));
    expected.push_back(ch);
    std::string text, glyph;
    zn::hosted::AppendText(text, b);
    zn::utf8::Append(glyph, zn::hosted::GlyphOf(b));
    if (b >= 0x80) FUZZ_CHECK(text == glyph);
    if (b < 0x80) FUZZ_CHECK(text == std::string(1, ch));
  }
  std::vector<PcKey> keys = zn::posix::DecodeKeys(typed, TermTable());
  FUZZ_CHECK(keys.size() == expected.size());
  for (size_t k = 0; k < keys.size(); ++k)
    FUZZ_CHECK((keys[k].word & 0xFF) == static_cast<uint8_t>(expected[k]));
}

void CheckAsciiIsNeverTaken(const std::string& bytes, const std::vector<PcKey>& keys) {
  // Without Esc, no sequence can take a printable ASCII byte: a byte that is
  // no part of valid UTF-8 is dropped alone. The printable keys are then
  // exactly the printable bytes.
  if (bytes.find('\x1b') != std::string::npos) return;
  std::string printableBytes, printableKeys;
  for (char ch : bytes)
    if (ch >= 0x20 && ch < 0x7F) printableBytes.push_back(ch);
  for (const PcKey& k : keys) {
    uint8_t c = k.word & 0xFF;
    if (c >= 0x20 && c < 0x7F) printableKeys.push_back(static_cast<char>(c));
  }
  FUZZ_CHECK(printableKeys == printableBytes);
}

void CheckUtf8ComesBack(const std::string& bytes) {
  // A UTF-8 sequence at the start: when it decodes to a character that code
  // page 437 has, that byte's glyph is the same character.
  if (bytes.empty()) return;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  int length = zn::utf8::LengthOf(b[0]);
  if (static_cast<size_t>(length) > bytes.size()) return;
  long code = zn::utf8::Decode(b, length);
  if (code < 0) return;
  int byte = zn::hosted::Cp437Of(static_cast<char32_t>(code));
  if (byte < 0) return;
  FUZZ_CHECK(zn::hosted::GlyphOf(static_cast<uint8_t>(byte)) == static_cast<char32_t>(code));
  std::string again;
  zn::utf8::Append(again, static_cast<char32_t>(code));
  FUZZ_CHECK(again == bytes.substr(0, static_cast<size_t>(length)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zn::fuzz::Input in(data, size);
  uint8_t pattern = in.Byte();
  std::string bytes = in.Rest();
  std::vector<PcKey> whole = zn::posix::DecodeKeys(bytes, TermTable());
  FUZZ_CHECK(Same(DecodeInChunks(bytes, pattern, TermTable()), whole));
  FUZZ_CHECK(whole.size() <= bytes.size());
  CheckAsciiIsNeverTaken(bytes, whole);
  const Table& other = OtherTable(pattern % kOthers);
  std::vector<PcKey> read = zn::posix::DecodeKeys(bytes, other);
  FUZZ_CHECK(Same(DecodeInChunks(bytes, pattern, other), read));
  FUZZ_CHECK(read.size() <= bytes.size());
  CheckGlyphsComeBack(bytes);
  CheckUtf8ComesBack(bytes);
  return 0;
}
