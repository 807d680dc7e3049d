// The menu loop and the farewell.
#include "patcher/patcher.h"

namespace zn {
namespace {

constexpr TextRef kBannerTop =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xBF"_t;
// A hex escape takes in every hex digit that follows it, so the character after \xB3 must not be
// one; the space ends it here.
constexpr TextRef kBannerTitle = "\xB3 Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) \xB3"_t;
constexpr TextRef kBannerCredit = "\xB3 Deutsch-Englisch-Umstellung der Spieltexte   \xB3"_t;
constexpr TextRef kBannerBottom =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xD9"_t;
constexpr TextRef kMenuPatch = "1=Z&N patchen (German to English)"_t;
constexpr TextRef kMenuRestore = "2=Patchvorgang rueckgaengig machen"_t;
constexpr TextRef kMenuQuit = "3=Programm verlassen"_t;

constexpr TextRef kFarewellTop =
    "            \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xBF"_t;
constexpr TextRef kFarewellText =
    "            \xB3  Auf Wiedersehen und viel Spa\xE1 mit Z&N!  \xB3"_t;
constexpr TextRef kFarewellBottom =
    "            \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xD9"_t;

// The sizes count bytes, one for each screen cell, so equal sizes keep the right edge of the frame
// straight. A changed title or credit line must be padded back to 48.
static_assert(kBannerTop.size == 48 && kBannerTitle.size == 48 && kBannerCredit.size == 48 &&
                  kBannerBottom.size == 48,
              "the banner is 48 characters wide");
// The 56 are 12 spaces of indent and a frame of 44.
static_assert(kFarewellTop.size == 56 && kFarewellText.size == 56 && kFarewellBottom.size == 56,
              "the farewell is 56 characters wide");

}  // namespace

// Leaves only through Farewell, or when a run-time service ends the program. An answer other than
// 1, 2 or 3, the empty one included, just draws the menu again.
void Patcher::MainMenu() {
  for (;;) {
    rt_.ClearScreen();
    rt_.PrintLine(kBannerTop);
    rt_.PrintLine(kBannerTitle);
    rt_.PrintLine(kBannerCredit);
    rt_.PrintLine(kBannerBottom);
    rt_.PrintLine(kEmptyLine);
    rt_.PrintLine(kMenuPatch);
    rt_.PrintLine(kMenuRestore);
    rt_.PrintLine(kMenuQuit);
    rt_.PrintLine(kEmptyLine);
    rt_.PromptedInput(kPrompt, false, false, menuAnswer_);

    if (CompareText(menuAnswer_, "1"_t) == Order::Equal) {
      // Returns only when all six rows are written, so the farewell also means that the patch
      // worked. Farewell does not return, so the tests below are not reached after a patch.
      PatchDataFile();
      Farewell();
    }
    if (CompareText(menuAnswer_, "2"_t) == Order::Equal) {
      // Comes back only after a successful copy, with the colours set to 7 on 0 again, so the next
      // ClearScreen shows a readable menu. A failed restore ends in Farewell with status 1.
      RestoreFromCd();
      continue;
    }
    if (CompareText(menuAnswer_, "3"_t) == Order::Equal) Farewell();
  }
}

// The menu uses the default status 0.
void Patcher::Farewell(uint8_t exitStatus) {
  rt_.PrintLine(kEmptyLine);
  rt_.PrintLine(kFarewellTop);
  rt_.PrintLine(kFarewellText);
  rt_.PrintLine(kFarewellBottom);
  rt_.EndProgram(exitStatus);
}

}  // namespace zn
