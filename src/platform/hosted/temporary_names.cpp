/*
 * Builds and recognises the restore's temporary names; both directions share the same prefix,
 * digit count and suffix, so a change to one must suit the other.
 */
#include "platform/hosted/temporary_names.h"

#include <algorithm>

namespace zn::hosted {
namespace {

constexpr char kTemporarySuffix[] = ".tmp";
constexpr size_t kRandomDigits = 16;

}  // namespace

const char kTemporaryPrefix[] = ".znpatch-restore-";

std::string TemporaryName(const uint8_t (&random)[8]) {
  static const char kHex[] = "0123456789abcdef";
  std::string name = kTemporaryPrefix;
  for (uint8_t b : random) {
    // High half first: 0x3A adds "3a", so 8 bytes fill the 16 digits.
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name + kTemporarySuffix;
}

bool IsTemporaryName(const std::string& name) {
  const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  // The length is tested first, which keeps the offsets below within the name.
  if (name.size() != prefix + kRandomDigits + suffix ||
      name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(prefix + kRandomDigits, suffix, kTemporarySuffix) != 0)
    return false;
  // Uppercase digits are refused, since kHex yields only lowercase.
  return std::all_of(name.begin() + prefix, name.begin() + prefix + kRandomDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace zn::hosted
