// The program's temporary files on the hosted systems, and when one that a
// run left behind may go: one rule for POSIX and Windows alike.
//
// A temporary file has a name of its own (the restore's new content beside
// the file: `kTemporaryPrefix`, 16 random hex digits, ".tmp"; the patch's
// backup while it is written: the name the patcher gives it, which the
// machine takes only where the system gives the file no name until it is
// whole). While a run holds it, it keeps it open under a lock that other
// runs can test: POSIX an flock, Windows an open that shares no deletion.
// A run that is killed outright leaves it. A later run in that folder
// removes it only when it is a leftover (`IsLeftover`): a regular file of
// one name (no second name another user made for a file elsewhere), of
// the running user (where the system tells owners), that no run holds and
// that nothing has written for a minute (a run lets go of its lock a moment
// before the file takes its final name, and the minute covers that moment
// too). The system checks the facts on the file it holds while it removes
// it, under the name it found it by.
#pragma once

#include <cstdint>
#include <string>

namespace zn::hosted {

extern const char kTemporaryPrefix[];  // of the restore's temporary files

// The restore's temporary name made of 8 random bytes.
std::string TemporaryName(const uint8_t (&random)[8]);
// Whether `name` is the name of a restore's temporary file.
bool IsTemporaryName(const std::string& name);

// What a system found on a file of a temporary name, holding it.
struct TemporaryFacts {
  bool regular = false;           // a regular file of one name, not reached through a link
  bool runningUsers = false;      // the running user's (true where no owners are told)
  bool held = true;               // a run holds it (its lock could not be had)
  int64_t secondsUnwritten = 0;   // since it was last written
};

// How long a temporary file must be left unwritten before it is a leftover.
constexpr int64_t kLeftoverSeconds = 60;

// Whether a file of a temporary name is a leftover that may be removed.
inline bool IsLeftover(const TemporaryFacts& f) {
  return f.regular && f.runningUsers && !f.held && f.secondsUnwritten >= kLeftoverSeconds;
}

// The most leftovers one sweep of a folder removes.
constexpr int kMostLeftoversRemoved = 64;

}  // namespace zn::hosted
