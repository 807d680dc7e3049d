// The patch's backup: the data file as it was before the patch, kept beside
// it, and the patch undone from it.
//
// `Check` reads the data file (and its backup, when there is one) through
// from the first byte to the last and says how they stand against the
// patch's rows: which rows hold their text, and whether the backup is this
// file before the patch (the same length and the same bytes outside the
// rows; inside each row the backup's bytes or the row's text). `Keep` writes
// the backup complete under a name of its own in the same folder and only
// then gives it the backup's name, which a rename never takes from another
// file: an existing backup is never overwritten or changed, and a backup is
// never half a file. `Undo` writes the rows back from the backup through the
// binary file access (a failure there is its run-time error) and compares
// the whole file with the backup afterwards.
//
// A backup is only read when the machine trusts it (`StandingOf`): one the
// user cannot have put there is passed over unopened, as if another file.
//
// Nothing here raises but `Undo`'s writes and its refusal of a data file
// whose name another user may have made (before it reads anything), and
// `Keep` when the data file it opened to write refuses to be read (another
// file took its name: the patch's write would be refused as well). A file
// that cannot be read, a folder that refuses the new file, a critical
// error, all are outcomes. Each outcome is told to the machine as a
// `FileNote`. Memory: one text and the machine's transfer buffer (halved
// when two files are read side by side).
#pragma once

#include <stdint.h>

#include "runtime/files.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

// One row of a patch: the 1-based position of its first byte, its text. The
// rows of a patch lie in ascending order and do not overlap.
struct PatchRow {
  int32_t position;
  TextRef text;
};

enum class DataState : uint8_t {
  Missing,     // no such file
  Unreadable,  // it cannot be opened to read, or a read failed
  Short,       // a row lies beyond its end
  Read,        // read through
  Refused,     // the machine refuses it: another user may have made its name
};

enum class BackupState : uint8_t {
  None,        // no such file
  Unreadable,  // it cannot be opened to read, or a read failed
  Other,       // it is not this data file before the patch
  Matches,     // it is this data file before the patch
  Foreign,     // passed over unopened: the user cannot have put it there
};

struct PatchState {
  DataState data = DataState::Missing;
  uint8_t rowsHeld = 0;  // rows whose text stands in the data file (when Read)
  BackupState backup = BackupState::None;
  bool sameAsBackup = false;  // the data file is the backup byte for byte
  uint8_t backupRowsHeld = 0;  // rows whose text the backup holds (when Matches)
};

// What the undo from the backup did, or why it could not.
struct UndoOutcome {
  bool undone = false;        // the data file is the backup again
  Unusable why = Unusable::NotThisFile;  // when not undone
  uint8_t backupRowsHeld = 0;  // when undone: rows whose text the backup holds itself
};

class Backup {
 public:
  static constexpr uint8_t kMaxRows = 8;

  explicit Backup(Runtime& rt) : rt_(rt) {}

  // The state of `data` and `backup` against `rows` (at most kMaxRows).
  PatchState Check(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count);
  // Before the patch of `data` (in `state`, as Check found it): keeps the
  // backup when there is none. True when this file's backup is there now;
  // else the reason in `why`. Tells the machine what came of it: with
  // `required`, a backup that is not there is the patch's refusal.
  bool Keep(TextRef data, TextRef backup, const PatchState& state, bool required, NoBackup& why);
  // Writes the rows of `data` back from `backup` when `data` is `backup`
  // with some of the rows' texts in it; undone when `data` is then the whole
  // `backup` again. Tells the machine either way.
  UndoOutcome Undo(TextRef data, TextRef backup, const PatchRow* rows, uint8_t count);
  // Removes what a run cut off while it wrote the backup `backup` left of
  // it: the files of its temporary names, as far as the machine counts
  // them as such (platform.h: `RemoveLeftover`).
  void RemoveLeftovers(TextRef backup);
  // Tells the machine a note on the file `name`.
  void Note(FileNote note, TextRef name, uint8_t detail = 0);

 private:
  // The backup written under a name of its own and renamed; the reason when
  // it could not be (with every name taken, the first of them in
  // `temporary`; `refused`: the data file refused to be read).
  bool Write(const FullPath& data, const FullPath& backup, FullPath& temporary, NoBackup& why,
             bool& refused);
  // Reads the backup's bytes of one row into `out`.
  bool ReadRow(const FullPath& backup, const PatchRow& row, Text& out);

  Runtime& rt_;
};

}  // namespace zn
