// The README's pictures of the program's screens: znpatch runs on the
// simulated PC up to the screen that is wanted (the menu; the restore's key
// prompt), and its cells are drawn as a VGA draws them in text mode: each
// cell 8x16 pixels in the glyph of a PSF console font (gzip'ed PSF1 with its
// Unicode table, as the Linux console keeps them), the attribute's colours
// from the 16-colour palette, and the cursor in its shape.
//
//   render_screens FONT.psf.gz FOLDER           writes FOLDER/menu.png and
//                                               FOLDER/restore.png
//   render_screens --check FONT.psf.gz FOLDER   renders them again and compares
//                                               each pixel with those files
//
// The check compares pixels, not the files' bytes, which change with the
// compressor's version; it ends with status 1 when a picture differs.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "patcher/znpatch.h"
#include "platform/hosted/cp437.h"
#include "platform/sim/sim_machine.h"

namespace {

constexpr int kCellWidth = 8;

// A console font: its glyphs, `height` rows of one byte each (8 pixels,
// the leftmost in the top bit), and which glyph shows a character.
struct Font {
  int height = 0;
  std::vector<uint8_t> glyphs;
  std::map<char32_t, int> glyphOf;
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "render_screens: %s\n", what.c_str());
  return false;
}

// Reads a gzip'ed PSF1 font (256 or 512 glyphs of 8 pixels' width) with its
// Unicode table: for each glyph, its characters (16 bits each, little
// endian), sequences after 0xFFFE, up to 0xFFFF.
bool ReadFont(const std::string& path, Font& font) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return Fail("cannot open the font " + path);
  std::vector<uint8_t> bytes;
  uint8_t buffer[8192];
  int got;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0 && bytes.size() < (1u << 20))
    bytes.insert(bytes.end(), buffer, buffer + got);
  gzclose(in);
  if (got < 0 || bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04)
    return Fail(path + " is no PSF1 font");
  const uint8_t mode = bytes[2];
  font.height = bytes[3];
  const size_t count = (mode & 1) ? 512 : 256;
  const size_t glyphBytes = count * static_cast<size_t>(font.height);
  if (font.height == 0 || !(mode & 2) || bytes.size() < 4 + glyphBytes)
    return Fail(path + " has no Unicode table or is cut short");
  font.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(glyphBytes));
  size_t at = 4 + glyphBytes;
  for (size_t glyph = 0; glyph < count; ++glyph) {
    bool sequence = false;
    for (;;) {
      if (at + 2 > bytes.size()) return Fail(path + ": its Unicode table is cut short");
      const char32_t c = static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (c == 0xFFFF) break;
      if (c == 0xFFFE) sequence = true;
      if (!sequence) font.glyphOf.emplace(c, static_cast<int>(glyph));
    }
  }
  return true;
}

// The text mode's 16 colours, as a VGA's palette sets them up.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// A picture: width x height pixels, three bytes (RGB) each.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The screen of `machine` as a VGA shows it: the glyph of each cell's code
// page 437 byte in its foreground colour on its background (the blink bit
// drawn in its shown phase), and the cursor's scan lines where the cursor
// is, when its shape shows it.
bool Draw(const zn::sim::SimMachine& machine, const Font& font, Picture& picture) {
  const zn::pc::PcModel& pc = machine.pc();
  picture.width = pc.columns() * kCellWidth;
  picture.height = pc.rows() * font.height;
  picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  const int missing = font.glyphOf.count(0xFFFD) ? font.glyphOf.at(0xFFFD) : font.glyphOf.at('?');
  for (uint8_t row = 0; row < pc.rows(); ++row) {
    for (uint8_t column = 0; column < pc.columns(); ++column) {
      const uint8_t attribute = pc.AttrAt(row, column);
      const char32_t c = zn::hosted::GlyphOf(pc.CharAt(row, column));
      const auto found = font.glyphOf.find(c);
      if (found == font.glyphOf.end() && c != U' ')
        return Fail("the font has no glyph for U+" + std::to_string(static_cast<unsigned>(c)));
      const int glyph = found == font.glyphOf.end() ? missing : found->second;
      const bool blank = found == font.glyphOf.end();
      for (int y = 0; y < font.height; ++y) {
        const uint8_t bits =
            blank ? 0 : font.glyphs[static_cast<size_t>(glyph) * font.height + static_cast<size_t>(y)];
        for (int x = 0; x < kCellWidth; ++x) {
          const bool on = bits & (0x80 >> x);
          const uint8_t* colour = kPalette[on ? attribute & 0x0F : (attribute >> 4) & 0x07];
          uint8_t* pixel = &picture.rgb[((static_cast<size_t>(row) * font.height + y) *
                                             picture.width +
                                         static_cast<size_t>(column) * kCellWidth + x) *
                                        3];
          std::memcpy(pixel, colour, 3);
        }
      }
    }
  }
  if (pc.CursorVisible() && pc.hardwareRow() < pc.rows() && pc.hardwareColumn() < pc.columns()) {
    // A shape given in a CGA's eight scan lines is scaled, as a VGA does.
    int start = pc.shapeStart() & 0x1F, end = pc.shapeEnd() & 0x1F;
    if (end < 8) start *= 2, end = end * 2 + 1;
    const uint8_t* colour =
        kPalette[pc.AttrAt(pc.hardwareRow(), pc.hardwareColumn()) & 0x0F];
    for (int y = start; y <= end && y < font.height; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        uint8_t* pixel = &picture.rgb[((static_cast<size_t>(pc.hardwareRow()) * font.height + y) *
                                           picture.width +
                                       static_cast<size_t>(pc.hardwareColumn()) * kCellWidth + x) *
                                      3];
        std::memcpy(pixel, colour, 3);
      }
    }
  }
  return true;
}

// A folder of its own for a run, removed with it.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/znpatch-screens.XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Runs znpatch on a fresh simulated PC with a game folder as drive C: and
// the keys `type` gives, until it waits for a key the script does not have.
bool RunUntilItWaits(const std::function<void(zn::sim::SimMachine&)>& type,
                     const std::function<bool(zn::sim::SimMachine&)>& keep) {
  TempFolder folder;
  if (folder.path.empty()) return Fail("cannot make a temporary folder");
  zn::sim::SimMachine machine;
  machine.MountDrive('C', folder.path);
  type(machine);
  try {
    zn::RunZnpatch(machine);
  } catch (const zn::sim::SimStarved&) {
    return keep(machine);
  } catch (const zn::sim::SimExit& exit) {
    return Fail("the program ended (status " + std::to_string(exit.status) +
                ") before the screen was there");
  }
  return Fail("the program returned before the screen was there");
}

void Answer(zn::sim::SimMachine& machine, const char* text) {
  machine.TypeText(text);
  machine.Type(zn::pc::key::Enter());
}

// The pictures: their file names and the keys that lead to each.
struct Screen {
  const char* file;
  std::function<void(zn::sim::SimMachine&)> type;
};
const Screen kScreens[] = {
    {"menu.png", [](zn::sim::SimMachine&) {}},
    {"restore.png",
     [](zn::sim::SimMachine& m) {
       Answer(m, "2");
       Answer(m, "d");
     }},
};

bool WritePng(const std::string& path, const Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr))
    return Fail("cannot write " + path + ": " + image.message);
  return true;
}

bool ReadPng(const std::string& path, Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return Fail("cannot read " + path + ": " + image.message);
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
    return Fail("cannot read " + path + ": " + image.message);
  return true;
}

// How many pixels of `rendered` the picture in `path` shows otherwise.
bool Compare(const std::string& path, const Picture& rendered) {
  Picture kept;
  if (!ReadPng(path, kept)) return false;
  if (kept.width != rendered.width || kept.height != rendered.height) {
    return Fail(path + " is " + std::to_string(kept.width) + "x" + std::to_string(kept.height) +
                ", the screen " + std::to_string(rendered.width) + "x" +
                std::to_string(rendered.height));
  }
  long differ = 0, first = -1;
  for (size_t i = 0; i < rendered.rgb.size(); i += 3) {
    if (std::memcmp(&rendered.rgb[i], &kept.rgb[i], 3) != 0) {
      if (first < 0) first = static_cast<long>(i / 3);
      ++differ;
    }
  }
  if (differ > 0) {
    return Fail(path + ": " + std::to_string(differ) + " pixels differ from the program's screen," +
                " the first at x " + std::to_string(first % rendered.width) + ", y " +
                std::to_string(first / rendered.width) +
                " (tools/render_screens writes the pictures anew)");
  }
  std::printf("%s: the program's screen, pixel for pixel\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: render_screens [--check] FONT.psf.gz FOLDER\n");
    return 2;
  }
  Font font;
  if (!ReadFont(argv[argc - 2], font)) return 1;
  const std::string folder = argv[argc - 1];
  bool good = true;
  for (const Screen& screen : kScreens) {
    const std::string path = folder + "/" + screen.file;
    good = RunUntilItWaits(screen.type,
                           [&](zn::sim::SimMachine& machine) {
                             Picture picture;
                             if (!Draw(machine, font, picture)) return false;
                             return check ? Compare(path, picture) : WritePng(path, picture);
                           }) &&
           good;
  }
  return good ? 0 : 1;
}
