// The marker of a write in place, the same on every hosted system.
//
// The restore's last way writes the new bytes over the data file itself
// (its links, owner and mode stay). Before the first byte is written over,
// a marker is made in the user's state folder; once the write is whole, it
// goes. A run cut off meanwhile (killed outright, a power cut) leaves it,
// and every later run tells, on standard error at its start and after its
// end, that the data file is incomplete, until a restore has completed.
//
// The marker's name is the file's identity: its volume and its number
// there (POSIX: the device and the inode; Windows: the volume's serial
// number and the file index), which stay while the file is written in
// place, so every name and link of the file finds it. It lies in
//   POSIX:   $XDG_STATE_HOME/znpatch, else ~/.local/state/znpatch
//   Windows: %LOCALAPPDATA%\znpatch
// The variable must name a folder that is there (a home that does not
// exist is never made); the folders below it are made as far as missing.
// Without one there is no marker.
#pragma once

#include <string>

#include "platform/hosted/host_os.h"

namespace zn::hosted {

// What the user is told while the marker of local.mix stands.
extern const char kIncompleteNote[];

// The mark of one write in place, from its start to `Done`.
class InPlaceMarker {
 public:
  // Marks the write into the file `identity` (named `file`, which the
  // marker holds for whoever looks) as begun; made and on the disk before
  // this returns, where there is a state folder.
  InPlaceMarker(const os::FileIdentity& identity, const std::string& file);
  InPlaceMarker(const InPlaceMarker&) = delete;
  InPlaceMarker& operator=(const InPlaceMarker&) = delete;
  // The write is whole: the marker goes.
  void Done();

 private:
  std::string path_;
};

// Removes the marker of the file `identity`, if there is one (the file was
// replaced whole since).
void ClearMarker(const os::FileIdentity& identity);

// Whether the file at `path` was left half written by a write in place.
bool IncompleteRestore(const std::string& path);

// The same for local.mix in the current folder, found as every name is.
bool DataFileIncomplete();

}  // namespace zn::hosted
