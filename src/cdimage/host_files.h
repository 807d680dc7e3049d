// The little of the host's file system that the image reader asks for: an
// entry's kind, a folder's names, a regular file opened for reading, and
// the owners the search trusts. The reader declares it and never reaches
// the system itself; the hosted machines give their own (hosted/
// host_cd_files.h), the tests may give another.
//
// Paths are the host's, in UTF-8, as the caller named them. An
// implementation keeps no state that a call changes: one may serve every
// source, and it must outlive every source opened through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdimage/byte_source.h"

namespace zn::cdimage {

enum class EntryKind { Missing, File, Folder, Other };

// A regular file of the host open for reading, its size the one it had at
// the open.
class HostFile : public ByteSource {
 public:
  // The owner of the file that was opened; nothing where the host tells none.
  virtual std::optional<uint64_t> owner() const = 0;
};

// Why a file did not open: whether there is no such file (or a folder on
// its way is none), and the host's reason in words.
struct OpenFailure {
  bool missing = false;
  std::string text;
};

// An entry's owner and what its mode lets other users do.
struct Ownership {
  uint64_t owner = 0;           // the user's number
  bool othersMayWrite = false;  // the group's or the world's write bit
  bool sticky = false;          // a folder where only an entry's owner may remove it
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // What `path` names, links followed.
  virtual EntryKind KindOf(const std::string& path) const = 0;
  // The names in `folder`, without "." and ".."; false when it cannot be
  // listed (it may still be searched).
  virtual bool ListFolder(const std::string& folder, std::vector<std::string>& names) const = 0;
  // Whether the folder `path` may be searched; `why` the host's reason when not.
  virtual bool Searchable(const std::string& path, std::string& why) const = 0;
  // Whether this user may read the file at `path` (asked without opening it).
  virtual bool Readable(const std::string& path) const = 0;
  // The size of the regular file at `path`, or nothing.
  virtual std::optional<uint64_t> RegularFileSize(const std::string& path) const = 0;
  // Opens the regular file `path` for reading without waiting, following
  // no link that its owner could not have followed; null with `failure`
  // when it cannot (a folder, a FIFO or a device is refused).
  virtual std::unique_ptr<HostFile> OpenRegular(const std::string& path,
                                                OpenFailure& failure) const = 0;
  // The host's words for a path that names nothing.
  virtual std::string MissingText() const = 0;

  // The absolute path of `path`, links resolved; empty when it cannot be had.
  virtual std::string AbsolutePath(const std::string& path) const = 0;
  // The folder that holds the absolute path `path` (`path` itself for a root).
  virtual std::string ParentFolder(const std::string& path) const = 0;
  // The path of `name` in `folder`.
  virtual std::string Join(const std::string& folder, const std::string& name) const = 0;
  // The entry of `folder` named `name` without regard to case, by the host's
  // rule for two names that differ only in case; false when there is none.
  virtual bool FindEntry(const std::string& folder, const std::string& name,
                         std::string& found) const = 0;
  // `parts` found one by one below `folder` as FindEntry finds each, every
  // one but the last a folder; false when one is missing.
  virtual bool Resolve(const std::string& folder, const std::vector<std::string>& parts,
                       std::string& found) const = 0;

  // The ownership of what `path` names, links followed; nothing when it is
  // missing or the host tells no owners.
  virtual std::optional<Ownership> OwnershipOf(const std::string& path) const = 0;
  // The user the program runs as; nothing when the host tells no owners
  // (the search then trusts every file it finds).
  virtual std::optional<uint64_t> RunningUser() const = 0;
  // How a user is named in a message: "nobody (65534)", or the number alone.
  virtual std::string OwnerName(uint64_t owner) const = 0;
  // A name or a text from outside (a path, what a sheet holds) as a message
  // shows it: as text, never as terminal commands. Each one is shown so
  // once, where it enters a message.
  virtual std::string Shown(const std::string& text) const = 0;
};

}  // namespace zn::cdimage
