#include "runtime/messages.h"

namespace zn {
namespace {

constexpr Message kMessageTable[] = {
    {0x1005, "Unzul\x84ssiger Funktionsaufruf"_t},
    {0x1007, "Speicherkapazit\x84t reicht nicht aus"_t},
    {0x100E, "Platz f\x81r Zeichenkette nicht ausreichend"_t},
    {0x1018, "Laufzeitfehler am Ger\x84t"_t},
    {0x1019, "Ger\x84tefehler"_t},
    {0x101B, "Papier zu Ende"_t},
    {0x1034, "Falscher Dateiname oder Dateinummer"_t},
    {0x1035, "Datei nicht gefunden"_t},
    {0x1037,
     "Datei bereits ge\x94"
     "ffnet"_t},
    {0x1039, "Ger\x84te-E/A-Fehler"_t},
    {0x103D, "Diskette/Festplatte voll"_t},
    {0x103E, "Eingabe nach Dateiende"_t},
    {0x103F, "Falsche Datensatznummer"_t},
    {0x1040, "Unzul\x84ssiger Dateiname"_t},
    {0x1043, "Zu viele Dateien"_t},
    {0x1044, "Ger\x84t nicht verf\x81gbar"_t},
    {0x1046, "Zugriff nicht gestattet"_t},
    {0x1047, "Diskette nicht bereit"_t},
    {0x1048, "Datentr\x84gerfehler"_t},
    {0x104B, "Pfad-/Datei-Zugriffsfehler"_t},
    {0x104C, "Pfad nicht gefunden"_t},
    {0x10FF, "Fehler kann nicht ausgegeben werden"_t},
    {0x8000, "Korrigieren Sie die Eingabe"_t},
    {0x8007,
     "Beliebige Taste zum Fortsetzen dr\x81"
     "cken"_t},
    {0x8008, " in "_t},
    {0x800B, "Modul "_t},
    {0x800C, " an Adresse "_t},
    {0x800D, "*Unterbrochen*"_t},
    {0x9000,
     "Zeichenkettenbereich besch\x84"
     "digt"_t},
    {0x9800, "DOS 2.10 oder h\x94here Version erforderlich"_t},
    {0x9802, "Speicherkapazit\x84t reicht nicht aus"_t},
    {0x9803, "DOS-Speicherbereich Fehler"_t},
    {0x9804,
     "Far Heap besch\x84"
     "digt"_t},
    {0x9A02, "R6002\r\n- Gleitkomma nicht geladen\r\n"_t},
    {0x9AFF, "\r\nLaufzeitfehler "_t},
};

}  // namespace

TextRef LookUpMessage(uint16_t key) {
  for (const Message& m : kMessageTable) {
    if (m.key == key) return m.text;
  }
  return TextRef{nullptr, 0};
}

}  // namespace zn
