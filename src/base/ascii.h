// ASCII's letters in either case, and names compared as DOS compares them.
//
// Only the 26 letters of ASCII have a case here, whatever the locale says:
// in a Turkish locale the C library's toupper('i') is not 'I', and a name
// folded by it would no longer find its file. Every DOS and CD name is
// folded by these functions; no other byte changes. Freestanding (the DOS
// program uses it too): nothing but the compiler's own headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zn::ascii {

constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }

constexpr char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr uint8_t Upper(uint8_t b) { return static_cast<uint8_t>(Upper(static_cast<char>(b))); }
constexpr uint8_t Lower(uint8_t b) { return static_cast<uint8_t>(Lower(static_cast<char>(b))); }

// Whether the `n` bytes at `a` and at `b` are the same but for the case of
// their letters.
constexpr bool EqualFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The same for two texts (std::string, std::string_view: anything with
// data() and size()).
template <class A, class B>
constexpr bool EqualFolded(const A& a, const B& b) {
  return a.size() == b.size() && EqualFolded(a.data(), b.data(), a.size());
}

// Folds each letter of a text in place (anything iterable over char).
template <class Text>
constexpr Text& ToUpper(Text& text) {
  for (char& c : text) c = Upper(c);
  return text;
}
template <class Text>
constexpr Text& ToLower(Text& text) {
  for (char& c : text) c = Lower(c);
  return text;
}

}  // namespace zn::ascii
