/*
 * Holds the run-time's German texts in one constant table and finds a text by its 16-bit key. A
 * caller turns an error number into a key with MessageKey, or uses a msg key as it stands, and
 * gets back a view of the literal, not a copy. The table never changes, so lookups depend on no
 * earlier call.
 */
#include "runtime/messages.h"

namespace zn {
namespace {

// Run-time error 53 becomes 0x1000 + 53 = 0x1035, while kBreak, 0x800D, has a high byte and stays
// as it is. Some literals are split in two because a hex escape takes in every hex digit that
// follows: unsplit, the escape \x94 before "ffnet" would swallow both letters f.
constexpr Message kMessageTable[] = {
    {MessageKey(error::kIllegalFunctionCall), "Unzul\x84ssiger Funktionsaufruf"_t},
    {MessageKey(error::kOutOfMemory), "Speicherkapazit\x84t reicht nicht aus"_t},
    {MessageKey(error::kOutOfStringSpace), "Platz f\x81r Zeichenkette nicht ausreichend"_t},
    {MessageKey(error::kDeviceTimeout), "Laufzeitfehler am Ger\x84t"_t},
    {MessageKey(error::kDeviceFault), "Ger\x84tefehler"_t},
    {MessageKey(error::kOutOfPaper), "Papier zu Ende"_t},
    {MessageKey(error::kBadFileNameOrNumber), "Falscher Dateiname oder Dateinummer"_t},
    {MessageKey(error::kFileNotFound), "Datei nicht gefunden"_t},
    {MessageKey(error::kFileAlreadyOpen),
     "Datei bereits ge\x94"
     "ffnet"_t},
    {MessageKey(error::kDeviceIoError), "Ger\x84te-E/A-Fehler"_t},
    {MessageKey(error::kDiskFull), "Diskette/Festplatte voll"_t},
    {MessageKey(error::kInputPastEnd), "Eingabe nach Dateiende"_t},
    {MessageKey(error::kBadRecordNumber), "Falsche Datensatznummer"_t},
    {MessageKey(error::kBadFileName), "Unzul\x84ssiger Dateiname"_t},
    {MessageKey(error::kTooManyFiles), "Zu viele Dateien"_t},
    {MessageKey(error::kDeviceUnavailable), "Ger\x84t nicht verf\x81gbar"_t},
    {MessageKey(error::kPermissionDenied), "Zugriff nicht gestattet"_t},
    {MessageKey(error::kDiskNotReady), "Diskette nicht bereit"_t},
    {MessageKey(error::kDiskMediaError), "Datentr\x84gerfehler"_t},
    {MessageKey(error::kPathFileAccessError), "Pfad-/Datei-Zugriffsfehler"_t},
    {MessageKey(error::kPathNotFound), "Pfad nicht gefunden"_t},
    {msg::kCannotReport, "Fehler kann nicht ausgegeben werden"_t},
    {msg::kRetype, "Korrigieren Sie die Eingabe"_t},
    {msg::kKeyPrompt,
     "Beliebige Taste zum Fortsetzen dr\x81"
     "cken"_t},
    {msg::kIn, " in "_t},
    {msg::kModule, "Modul "_t},
    {msg::kAtAddress, " an Adresse "_t},
    {code::kBreak, "*Unterbrochen*"_t},
    {code::kStringStoreDamaged,
     "Zeichenkettenbereich besch\x84"
     "digt"_t},
    {code::kDosTooOld, "DOS 2.10 oder h\x94here Version erforderlich"_t},
    {code::kNoMemoryAtStart, "Speicherkapazit\x84t reicht nicht aus"_t},
    {code::kArenaDestroyed, "DOS-Speicherbereich Fehler"_t},
    {code::kFarHeapDamaged,
     "Far Heap besch\x84"
     "digt"_t},
    {msg::kFloatingPoint, "R6002\r\n- Gleitkomma nicht geladen\r\n"_t},
    {msg::kFloatingPointPrefix, "\r\nLaufzeitfehler "_t},
};

}  // namespace

// Scans the rows from the top; the view returned stays valid for the whole run, since it points at
// a string literal.
TextRef LookUpMessage(uint16_t key) {
  for (const Message& m : kMessageTable) {
    if (m.key == key) return m.text;
  }
  // Error 6 gives the key 0x1006, which has no row and ends here. kCannotReport does have a row,
  // so a caller can look that up instead.
  return TextRef{nullptr, 0};
}

}  // namespace zn
