// Redirected standard streams as a DOS program reads and writes them.
//
// A file or a pipe carries text in UTF-8 with the host's line ends; the
// program reads and writes code page 437 with DOS's. `InputConversion`
// turns the bytes of standard input into what the program reads: a
// carriage return, CR LF and a bare line feed are each one Enter (CR), and
// a UTF-8 sequence of a character that code page 437 has is that byte; any
// other byte is taken as it is. `OutputConversion` collects what the program
// writes as UTF-8 (control codes, CR LF included, stay themselves), for the
// machine to write out in one piece. Pure: the bytes come from a source the
// machine gives and go where it writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace zn::hosted {

class InputConversion {
 public:
  // Reads at most `count` bytes of the stream, waiting as long as it takes;
  // 0 at its end (it is not asked again after that).
  using Source = std::function<size_t(uint8_t* buffer, size_t count)>;
  static constexpr size_t kChunk = 512;  // what one read of the source asks for

  explicit InputConversion(Source source) : source_(std::move(source)) {}

  // Fills `buffer` with `count` bytes as the program reads them, fewer only
  // at the end of the stream.
  uint16_t Read(uint8_t* buffer, uint16_t count);

 private:
  int Next();  // the next byte of the stream, -1 at its end

  Source source_;
  std::deque<uint8_t> ahead_;  // read from the source, not yet converted
  bool skipLineFeed_ = false;  // a CR came last: a line feed now is part of it
  bool ended_ = false;
};

class OutputConversion {
 public:
  static constexpr size_t kFull = 4096;  // what is written out at the latest

  void Write(const uint8_t* bytes, size_t count);
  bool full() const { return text_.size() >= kFull; }
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;  // UTF-8
};

}  // namespace zn::hosted
