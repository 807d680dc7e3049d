/*
 * Splits a copy command into words at blanks, accepting one absolute source path and the /Y switch
 * in either order, and words the result of the copy as the text to show. Parsing refuses the whole
 * command at the first word it does not expect, so a caller never gets a partly understood one.
 */
#include "platform/hosted/dos_copy.h"

#include "base/ascii.h"

namespace zn::hosted {
namespace {

std::string Lower(std::string s) { return ascii::ToLower(s); }

// The file's name behind its drive and folders.
std::string NameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<CopyCommand> ParseCopyCommand(const std::string& text) {
  // "copy", blanks, the source (a drive letter, a colon, a path), and
  // switches; nothing else.
  std::string lower = Lower(text);
  // The blank is part of the match, so "copyx" and a bare "copy" are refused.
  if (lower.compare(0, 5, "copy ") != 0) return std::nullopt;
  CopyCommand command;
  size_t at = 5;
  while (at < lower.size()) {
    while (at < lower.size() && lower[at] == ' ') ++at;
    size_t end = lower.find(' ', at);
    if (end == std::string::npos) end = lower.size();
    // Only blanks were left after the last word.
    if (end == at) break;
    // Cut from `text`, not `lower`, so the source keeps its case; lowering ASCII letters moves no
    // position.
    std::string word = text.substr(at, end - at);
    if (word[0] == '/') {
      if (Lower(word) != "/y") return std::nullopt;
      // A repeated /Y is accepted and changes nothing.
      command.overwrite = true;
    } else if (command.source.empty() && word.size() > 3 && ascii::IsLetter(word[0]) &&
               word[1] == ':' && word[2] == '\\') {
      command.source = word;
    } else {
      return std::nullopt;  // a destination, a second source, a relative path
    }
    at = end;
  }
  if (command.source.empty()) return std::nullopt;
  return command;
}

std::string CopyReport(CopyFailure failure, const std::string& source) {
  std::string reason;
  switch (failure) {
    case CopyFailure::None: return "        1 Datei(en) kopiert\r\n";
    case CopyFailure::NotFound: reason = "Datei nicht gefunden - " + source; break;
    case CopyFailure::AccessDenied: reason = "Zugriff verweigert - " + NameOf(source); break;
    case CopyFailure::ReadFault: reason = "Lesefehler - " + source; break;
    case CopyFailure::DiskFull: reason = "Zu wenig Speicherplatz - " + NameOf(source); break;
    case CopyFailure::Failed: reason = "Datei kann nicht kopiert werden - " + source; break;
  }
  return reason + "\r\n        0 Datei(en) kopiert\r\n";
}

}  // namespace zn::hosted
