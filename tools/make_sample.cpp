// Writes the sample game folder: a made-up "local.mix" of 70,000 bytes whose
// six patched places hold German words, and a sample CD folder holding the
// same untouched file as INSTALL/LOCAL.MIX. Deterministic; not game data.
//
// Usage: make_sample OUTPUT_FOLDER   (creates OUTPUT_FOLDER/game and /cd)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Place {
  long offset;  // 0-based
  const char* text;
};

// The six places of the patch table, with German words of the same length.
const Place kPlaces[] = {
    {65221, "Bauer  "},  {65720, " Soldaten"}, {66003, "Soldaten"},
    {66021, "Soldaten"}, {66089, "der"},       {66819, "Unterkunft   "},
};

const char* const kWords[] = {"Burg ",   "Wald ",  "Gold ",  "Eisen ",  "Holz ",    "Stein ",
                              "Turm ",   "Mauer ", "Feld ",  "Markt ",  "Hafen ",   "Schiff ",
                              "Ritter ", "Dorf ",  "Stadt ", "Handel ", "Nahrung ", "Werkzeug "};

std::vector<unsigned char> SampleData() {
  std::vector<unsigned char> data;
  unsigned long state = 12345;
  while (data.size() < 70000) {
    state = state * 1103515245UL + 12345UL;
    unsigned pick = static_cast<unsigned>((state >> 16) & 0x7FFF);
    if (pick % 4 == 0) {
      // A record header: a few binary bytes.
      for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<unsigned char>((state >> (i * 5)) & 0xFF));
    } else {
      const char* word = kWords[pick % (sizeof kWords / sizeof kWords[0])];
      data.insert(data.end(), word, word + std::strlen(word));
    }
  }
  data.resize(70000);
  for (const Place& p : kPlaces)
    std::memcpy(&data[static_cast<size_t>(p.offset)], p.text, std::strlen(p.text));
  return data;
}

bool Write(const std::string& path, const std::vector<unsigned char>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT_FOLDER\n");
    return 2;
  }
  std::string out = argv[1];
  for (const std::string& dir : {out, out + "/game", out + "/cd", out + "/cd/INSTALL"})
    mkdir(dir.c_str(), 0755);
  std::vector<unsigned char> data = SampleData();
  if (!Write(out + "/game/local.mix", data) || !Write(out + "/cd/INSTALL/LOCAL.MIX", data)) {
    std::perror("make_sample");
    return 1;
  }
  return 0;
}
