// The parts every hosted machine shares that need no machine: the
// conversion of redirected streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosted/streams.h"

namespace zn::test {
namespace {

// What the program reads from a stream that arrives in these chunks,
// `count` bytes a read.
std::string ReadAll(const std::vector<std::string>& chunks, uint16_t count) {
  size_t next = 0;
  hosted::InputConversion input([&](uint8_t* buffer, size_t size) -> size_t {
    if (next == chunks.size()) return 0;
    const std::string& chunk = chunks[next++];
    EXPECT_LE(chunk.size(), size);
    chunk.copy(reinterpret_cast<char*>(buffer), chunk.size());
    return chunk.size();
  });
  std::string read;
  uint8_t buffer[64];
  for (;;) {
    uint16_t n = input.Read(buffer, count);
    read.append(reinterpret_cast<const char*>(buffer), n);
    if (n < count) break;
  }
  EXPECT_EQ(input.Read(buffer, count), 0);  // the end stays the end
  return read;
}

TEST(InputConversion, LineEndsAreEnterAndUtf8BecomesCodePage437) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string read;
  };
  const Case kCases[] = {
      {"CR", {"1\r2\r"}, "1\r2\r"},
      {"CR LF", {"1\r\n2\r\n"}, "1\r2\r"},
      {"LF", {"1\n2\n"}, "1\r2\r"},
      {"LF CR is two", {"\n\r"}, "\r\r"},
      {"CR LF split between reads", {"1\r", "\n2"}, "1\r2"},
      {"two CRs, one LF", {"\r\r\n"}, "\r\r"},
      {"umlauts", {"\xC3\xA4\xC3\x9F"}, "\x84\xE1"},
      {"a box line", {"\xE2\x94\x80"}, "\xC4"},
      {"a sequence split between reads", {"\xC3", "\xA4!"}, "\x84!"},
      {"a character code page 437 lacks", {"\xE2\x82\xAC"}, "\xE2\x82\xAC"},
      {"a lead that the next byte cuts short",
       {"\xC3"
        "A"},
       "\xC3"
       "A"},
      {"a lead cut short by a line end", {"\xE2\x94\n"}, "\xE2\x94\r"},
      {"a sequence cut short by the end", {"x\xE2\x94"}, "x\xE2\x94"},
      {"nothing", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.chunks, 64), c.read);
    EXPECT_EQ(ReadAll(c.chunks, 1), c.read);  // byte by byte, the same
  }
}

TEST(OutputConversion, CodePage437BecomesUtf8AndControlCodesStay) {
  hosted::OutputConversion output;
  const uint8_t bytes[] = {'G', 0x81, 'r', 0xE1, 0xC4, '\r', '\n', 0x07};
  output.Write(bytes, sizeof bytes);
  EXPECT_EQ(output.text(), "G\xC3\xBCr\xC3\x9F\xE2\x94\x80\r\n\x07");
  EXPECT_FALSE(output.full());
  std::vector<uint8_t> many(hosted::OutputConversion::kFull, 'x');
  output.Write(many.data(), many.size());
  EXPECT_TRUE(output.full());
  output.Clear();
  EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace zn::test
