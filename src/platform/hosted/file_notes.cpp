/*
 * Turns note codes and their parameters into the English lines of the patch program, and a
 * PatchState into the two-line answer on the data file and its backup. FileNoteLine picks the
 * sentence by the note; where the note needs a reason, it hands `detail` to a helper that reads it
 * as an enum or as flags. Nothing is escaped here: names, owners and system words go in as they
 * come, so a caller must have escaped them. The functions keep no state and print nothing, they
 * only return text.
 */
#include "platform/hosted/file_notes.h"

#include "platform/hosted/escaped_text.h"

namespace zn::hosted {
namespace {

// `Failed` breaks out of the switch, so the last return serves it and also a number outside the
// enum, which the cast from `detail` could bring. With no default label, a compiler can still warn
// of a new enumerator that has no text.
const char* NoBackupReason(NoBackup why) {
  switch (why) {
    case NoBackup::DataUnreadable: return "local.mix cannot be read";
    case NoBackup::DataUnwritable: return "local.mix may not be written";
    case NoBackup::NoName: return "every name for its new file, from local.$00 to local.$99, is taken";
    case NoBackup::CannotCreate: return "the folder refuses a new file";
    case NoBackup::DiskFull: return "the disk is full";
    case NoBackup::BackupOther: return "the file of that name is another one";
    case NoBackup::BackupUnreadable: return "the file of that name cannot be read";
    case NoBackup::BackupForeign: return "the file of that name was passed over";
    case NoBackup::Failed: break;
  }
  return "writing it failed";
}

// The phrase ends the UndoRefused line, behind "could not be used: ", so "it" is the backup there.
// `StillDiffers` and unlisted values share the last return.
const char* UnusableReason(Unusable why) {
  switch (why) {
    case Unusable::None: return "there is none";
    case Unusable::Unreadable: return "it cannot be read";
    case Unusable::NotThisFile:
      return "it is not this local.mix as it was before the patch";
    case Unusable::NotPatched:
      return "local.mix is not patched: it is the same as the backup already";
    case Unusable::DataMissing:
      return "local.mix is missing, cannot be read, or is too short to be compared with it";
    case Unusable::Foreign: return "it was passed over, as a file you cannot have put there";
    case Unusable::StillDiffers: break;
  }
  return "local.mix still differs from it after the texts were written back";
}

// "66832" as "66,832".
std::string Grouped(const std::string& digits) {
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 66832 has five, so it comes
    // at i = 2, with 832 left. The test for i > 0 keeps a six-digit number from starting with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// The patch that wrote nothing for want of a backup: why, the file in the
// way and its owner, and the ways on.
std::string NotPatchedLine(NoBackup why, const std::string& name, const std::string& owner,
                           const std::string& systemText) {
  // Both pieces bring their own leading space and parentheses, so an empty one leaves no gap or
  // empty pair in the sentence.
  const std::string its = owner.empty() ? "" : " (which belongs to " + owner + ")";
  const std::string system = systemText.empty() ? "" : " (" + systemText + ")";
  // "make room" stands for the cases below that set only a reason, a full disk and a plain
  // failure.
  std::string reason, wayOut = "make room";
  switch (why) {
    case NoBackup::BackupOther:
      reason = name + its + " is not this local.mix as it was before the patch";
      wayOut = "rename it";
      break;
    case NoBackup::BackupUnreadable:
      reason = name + its + " is there and cannot be read";
      wayOut = "rename it";
      break;
    case NoBackup::BackupForeign:
      reason = name + its + " was passed over, as a file you cannot have put there";
      wayOut = "rename it";
      break;
    case NoBackup::DataUnreadable:
    case NoBackup::DataUnwritable:
      reason = name + its + " cannot be read" + system;
      wayOut = "make it readable";
      break;
    case NoBackup::NoName:
      // `name` is taken as the first of the numbered names: local.$00 loses its last two
      // characters and gains 99, giving local.$99. The size test keeps size() - 2 from wrapping
      // around on a shorter name.
      reason = "every name for its new file is taken, from " + name + its + " to " +
               (name.size() >= 2 ? name.substr(0, name.size() - 2) + "99" : name);
      wayOut = "remove those files";
      break;
    case NoBackup::CannotCreate:
      // The owner stands behind the folder here, not behind the name: the new file does not exist,
      // so it has none.
      reason = "the game folder" + its + " refuses the new file " + name + system;
      wayOut = "get the right to write in it or make room";
      break;
    case NoBackup::DiskFull: reason = "the disk has no room for " + name; break;
    case NoBackup::Failed: reason = name + " could not be written" + system; break;
  }
  return "znpatch: local.mix was not patched, since it has no backup: " + reason + "; " + wayOut +
         ", or patch with --no-backup";
}

// How a CD's file is not the data file's own.
std::string CdDifference(uint8_t detail, uint64_t cdBytes, uint64_t dataBytes) {
  // `detail` packs two things: the kHow bits say in what way the CD's file differs, the two flags
  // which files it differs from.
  const bool data = detail & cd_compared::kData, backup = detail & cd_compared::kBackup;
  switch (static_cast<CdDiffers>(detail & cd_compared::kHow)) {
    case CdDiffers::Length: {
      // Only local.mix is given with its length. With both flags and 66832 bytes the list reads
      // "local.mix (66832 bytes) and local.bak".
      std::string others = data ? "local.mix (" + std::to_string(dataBytes) + " bytes)" : "";
      if (backup) others += data ? " and local.bak" : "local.bak";
      return "that file has " + std::to_string(cdBytes) + " bytes, another length than " + others;
    }
    case CdDiffers::Bytes:
      // Both flags are tested first, since the choice below looks at `data` alone and would leave
      // local.bak out.
      if (data && backup)
        return "that file is neither local.mix outside the six texts' places nor local.bak";
      return data ? "that file is not local.mix outside the six texts' places"
                  : "that file is not local.bak";
    case CdDiffers::Unreadable: break;
  }
  return "that file does not read whole";
}

}  // namespace

// The meaning of `detail` hangs on the note: a NoBackup value for NotPatched and BackupNotKept, an
// Unusable value for UndoRefused, a count of texts for Undone, packed flags for the two notes that
// call CdDifference. `systemText` shifts too: it is a folder for NotFound and a file length in
// digits for TooShort. A new caller must fill both to suit its note.
std::string FileNoteLine(FileNote note, const std::string& shown, uint8_t detail,
                         const std::string& systemText, const std::string& owner, uint64_t cdBytes,
                         uint64_t dataBytes) {
  const std::string& name = shown;
  switch (note) {
    case FileNote::NotPatched:
      return NotPatchedLine(static_cast<NoBackup>(detail), name, owner, systemText);
    case FileNote::Patched:
      return "znpatch: " + name + " is patched: the six English texts (48 bytes) were written into it";
    case FileNote::AlreadyPatched:
      return "znpatch: " + name + " holds the six English texts already, so nothing was written";
    case FileNote::BackupKept:
      return "znpatch: the file as it was before the patch is kept in " + name;
    // The codes 1 to 3 are plain numbers that must agree with whoever raises the note; 0 and
    // anything above 3 read as "not this file before the patch".
    case FileNote::BackupThere:
      return "znpatch: " + name + " was there already and is left as it is" +
             (detail == 1   ? " (it is this file before the patch)"
              : detail == 2 ? " (it was passed over, as a file you cannot have put there)"
              : detail == 3 ? " (it cannot be read)"
                            : " (it is not this file before the patch)");
    case FileNote::BackupNotKept:
      return "znpatch: no backup could be kept in " + name + ": " +
             NoBackupReason(static_cast<NoBackup>(detail)) +
             (systemText.empty() ? "" : " (" + systemText + ")");
    case FileNote::RestoredFromCd: return "znpatch: local.mix is restored from " + name;
    case FileNote::Undone:
      // A backup that holds some of the texts itself is not an unpatched file, so this line speaks
      // of "its bytes", where the one below can promise the original texts.
      if (detail > 0)
        return "znpatch: local.mix is restored from the backup " + name + ", which holds " +
               std::to_string(detail) + " of the six English texts itself (it was kept from " +
               "a file patched in part): its bytes were written back, and the whole file was compared "
               "with it";
      return "znpatch: local.mix is restored from the backup " + name +
             ": its original texts were written back, and the whole file was compared with it";
    case FileNote::UndoRefused:
      return "znpatch: the backup " + name +
             " could not be used: " + UnusableReason(static_cast<Unusable>(detail));
    case FileNote::PassedOver:
      return "znpatch: passed over " + name + (systemText.empty() ? "" : ": " + systemText);
    case FileNote::NotFound:
      return "znpatch: there is no " + name + (systemText.empty() ? "" : " in " + systemText) +
             ": start znpatch in the game's folder, the one that holds local.mix";
    case FileNote::TooShort:
      // A length of "1200" reads "has 1,200 bytes, shorter than"; with no length given the
      // sentence closes up to "is shorter than".
      return "znpatch: " + name +
             (systemText.empty() ? " is" : " has " + Grouped(systemText) + " bytes,") +
             " shorter than the game's local.mix, which has at least 66,832 bytes: it is not "
             "the game's file";
    case FileNote::MayNotWrite: return "znpatch: " + name + " may not be written: " + systemText;
    case FileNote::UnlistedDrive:
      // The quotes show where the answer begins and ends, stray spaces included; an empty one is
      // put in words instead.
      return "znpatch: " + (name.empty() ? std::string("an empty answer") : "\"" + name + "\"") +
             " is none of the drive letters c, d, e and f, each answered alone and in lower case";
    case FileNote::CdPassedOver:
      return "znpatch: " + name +
             " is not the game's own CD: " + CdDifference(detail, cdBytes, dataBytes);
    case FileNote::NamedCdDiffers:
      return "znpatch: " + name + " is copied as it was named, though " +
             CdDifference(detail, cdBytes, dataBytes);
    case FileNote::NoCdTaken:
      return "znpatch: nothing copied over local.mix from another game's CD: no CD found holds " +
             (detail ? std::string("local.mix as it was before the patch")
                     : "the same file as " + name) +
             "; name the game's CD with --cd to copy it all the same";
  }
  // Every case above returns, so only a value outside them gets here, and it still yields a line
  // with the name.
  return "znpatch: " + name;
}

// Both lines end in a line feed, unlike those of FileNoteLine, which leave that to the caller.
std::string StatusText(const PatchState& state, uint8_t rows) {
  std::string data = "local.mix: ";
  switch (state.data) {
    case DataState::Missing: data += "none"; break;
    case DataState::Unreadable: data += "cannot be read"; break;
    case DataState::Short: data += "not the game's file (too short)"; break;
    case DataState::Refused: data += "not used: another user may have made its name"; break;
    case DataState::Read:
      // The count is looked at only when the file was read. With `rows` 6, a count of 6 is
      // patched, 0 is not patched, and 2 gives "partly patched: 2 of 6 texts".
      if (state.rowsHeld == rows) {
        data += "patched";
      } else if (state.rowsHeld == 0) {
        data += "not patched";
      } else {
        // to_string widens the uint8_t `rows` to an int; appended as it is, it would go in as a
        // character, not as a number.
        data += "partly patched: " + std::to_string(state.rowsHeld) + " of " +
                std::to_string(rows) + " texts";
      }
      break;
  }
  std::string backup = "local.bak: ";
  switch (state.backup) {
    case BackupState::None: backup += "none"; break;
    case BackupState::Unreadable: backup += "cannot be read"; break;
    case BackupState::Matches:
      backup += "the file before the patch";
      // A backup can match and yet hold some of the texts, when it was kept from a file patched in
      // part; a restore from it brings those back too.
      if (state.backupRowsHeld > 0)
        backup += ", which holds " + std::to_string(state.backupRowsHeld) + " of " +
                  std::to_string(rows) + " texts itself";
      break;
    case BackupState::Foreign: backup += "passed over: not trusted"; break;
    case BackupState::Other:
      // The verdict "not this file's" needs a data file that was read; without one the line says
      // no more than that a backup is there.
      backup += state.data == DataState::Read ? "not this file's"
                                              : "there (local.mix cannot be compared with it)";
      break;
  }
  return data + "\n" + backup + "\n";
}

}  // namespace zn::hosted
