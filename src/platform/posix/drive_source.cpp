#include "platform/posix/drive_source.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zn::posix {
namespace {

// A field of /proc/self/mounts as the path it stands for: the kernel writes
// a blank, a tab, a line end and a backslash as three octal digits
// ("/media/ZN\040CD").
std::string Unescaped(const std::string& field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    path += field[i];
  }
  return path;
}

}  // namespace

std::vector<std::string> PosixCdSystem::Places(char) const {
  std::vector<std::string> places;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    fields >> device >> point >> type;
    if (type == "iso9660" || type == "udf") places.push_back(Unescaped(point));
  }
  return places;
}

}  // namespace zn::posix
