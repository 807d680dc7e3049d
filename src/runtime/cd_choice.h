// The restore's CD: of the CDs a machine found for a drive, the one whose
// file is the data file's own.
//
// A drive of a PC holds the CD put in it; a hosted machine may find
// several for one letter (mounted CDs, images beside the game) and lets
// the restore choose (`Platform::SelectCd`). The CD's file is the data file
// before its patch when it is the backup byte for byte, or the data file
// itself outside the patch's rows: the same length, the same bytes but
// those of the rows. A CD whose file has neither's length is passed over
// by the length its directory records, before a byte of it is read; any
// other is compared while it is read for the copy (`ReadsForCopy`), so that
// the first that is the data file's is read once, and that read is the
// copy's. When none is, nothing of another CD is copied over the data file,
// patched or not. With nothing to compare (no data file, no backup that
// reads) the first found is taken, and so is the CD the user named (a note
// says when its file differs). Each CD passed over is told to the machine as a note.
//
// Nothing here raises: a file that cannot be read, a critical error, are
// outcomes. Memory: the machine's transfer buffer, in thirds. (The DOS
// program, whose drives hold one CD each, is built with cd_choice_single.cpp
// in place of this choice.)
#pragma once

#include <stdint.h>

#include "runtime/backup.h"
#include "runtime/text.h"

namespace zn {

class Runtime;

class CdChoice {
 public:
  explicit CdChoice(Runtime& rt) : rt_(rt) {}

  // The restore's check of the CD file `source` ("d:\install\local.mix")
  // before its copy: the CD chosen for the data file `data` and its backup
  // `backup` (against the patch's `rows`) is the drive's, and its file was
  // read whole; its length, or -1 when there is none to copy.
  int32_t FileToCopy(TextRef source, TextRef data, TextRef backup, const PatchRow* rows,
                     uint8_t count);

 private:
  struct Reference;
  struct Reading;
  // Reads the open CD file `cd` of `size` bytes through from its first
  // byte, comparing it with each reference of its length (the data file
  // outside the rows, the backup whole); with `stopEarly` it stops where it
  // is no longer the same as any of them.
  Reading ReadCompared(uint16_t cd, uint32_t size, const Reference& data, const Reference& backup,
                       const PatchRow* rows, uint8_t count, bool stopEarly);
  // Reads the CD file at `path` of the drive's CD now for the copy (with
  // `named` whatever its length), comparing it: its length when it read
  // whole, else -1; `same` when it is a reference's, else `how` it differs
  // (a `CdDiffers` and the `cd_compared` bits of the references open).
  int32_t ReadOne(const char* path, Reference& data, Reference& backup, const PatchRow* rows,
                  uint8_t count, bool named, bool& same, uint8_t& how);
  void NoteOn(FileNote note, const char* path, uint8_t detail);

  Runtime& rt_;
};

}  // namespace zn
