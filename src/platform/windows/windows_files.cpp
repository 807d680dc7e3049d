// The Windows system's file calls under the hosted machine's DOS files
// (hosted/file_primitives.h), over win_files.h, whose outcomes already are
// DOS's error classes and critical errors (the one table of win_errors.h).
#include <windows.h>

#include <set>

#include "platform/windows/win_files.h"
#include "platform/windows/windows_machine.h"

namespace zn::windows {
namespace {

using hosted::NativeFile;
using Outcome = hosted::FileOutcome;

// The hosted layer holds a handle as an `intptr_t`; this undoes the cast that `Open` and `Create`
// make, so the same handle value comes back.
NativeHandle HandleOf(intptr_t handle) { return reinterpret_cast<NativeHandle>(handle); }

class Files final : public hosted::FilePrimitives {
 public:
  Outcome Open(const std::string& host, FileAccess access, bool, NativeFile& file) override {
    OpenedFile opened;
    FileOutcome outcome = OpenExisting(host, access, opened);
    if (outcome.ok())
      file = NativeFile{reinterpret_cast<intptr_t>(opened.handle), opened.writeProtected};
    return outcome;
  }

  Outcome Create(const std::string& host, NativeFile& file) override {
    OpenedFile opened;
    FileOutcome outcome = CreateOrTruncate(host, opened);
    // A created file is recorded as not write-protected; unlike in `Open`, the flag in `opened` is
    // not consulted.
    if (outcome.ok()) file = NativeFile{reinterpret_cast<intptr_t>(opened.handle), false};
    return outcome;
  }

  // The model has nothing to give: a new file's owner and ACL come from its
  // folder, as on Windows every file's do.
  // Marked for deletion until its close: a run that ends before leaves
  // nothing of it.
  Outcome CreateNew(const std::string& host, intptr_t, NativeFile& file) override {
    OpenedFile opened;
    FileOutcome outcome = CreateExclusive(host, opened);
    if (!outcome.ok()) return outcome;
    file = NativeFile{reinterpret_cast<intptr_t>(opened.handle), false};
    if (MarkForDeletion(opened.handle, true)) marked_.insert(file.handle);
    return outcome;
  }

  Outcome RenameNew(const std::string& from, const std::string& to) override {
    return RenameExclusive(from, to);
  }

  Outcome Remove(const std::string& host) override { return RemoveFile(host); }

  Outcome Commit(intptr_t handle) override { return FlushFile(HandleOf(handle)); }

  Outcome Close(intptr_t handle) override {
    Outcome kept = Outcome::Done();
    if (marked_.erase(handle) && !MarkForDeletion(HandleOf(handle), false))
      kept = Outcome::Class(DosError::AccessDenied, GetLastError());
    Outcome closed = CloseFile(HandleOf(handle));
    return kept.ok() ? closed : kept;
  }

  void Drop(intptr_t handle) override {
    marked_.erase(handle);  // deleted with its handle, when it was marked
    CloseFile(HandleOf(handle));
  }

  void RemoveLeftover(const std::string& host, bool sweep) override {
    std::wstring full = hosted::os::FullPathOf(WideOf(host));
    RemoveIfLeftover(Utf8Of(full));
    size_t slash = full.find_last_of(L"\\/");
    if (sweep && slash != std::wstring::npos) RemoveLeftovers(full.substr(0, slash + 1));
  }

  Outcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes, uint16_t count,
                  uint16_t& written) override {
    uint32_t done = 0;
    // The qualifier is needed because the member `WriteAt` hides the namespace's function of that
    // name. That function reports its count in 32 bits; with at most 65535 bytes asked for, the
    // count fits the 16-bit `written`, which is set on failure too.
    FileOutcome outcome = windows::WriteAt(HandleOf(handle), offset, bytes, count, done);
    written = static_cast<uint16_t>(done);
    return outcome;
  }

  Outcome ReadAt(intptr_t handle, uint64_t offset, uint8_t* bytes, uint16_t count,
                 uint16_t& read) override {
    uint32_t done = 0;
    FileOutcome outcome = windows::ReadAt(HandleOf(handle), offset, bytes, count, done);
    read = static_cast<uint16_t>(done);
    return outcome;
  }

  Outcome Size(intptr_t handle, uint64_t& size) override {
    return FileSize(HandleOf(handle), size);
  }

  bool HoldsName(intptr_t handle, const std::string& host) override {
    return windows::HoldsName(HandleOf(handle), host);
  }

  std::unique_ptr<hosted::NewContent> BeginReplace(const std::string& target, bool,
                                                   hosted::CopyFailure& failure) override {
    return windows::BeginReplace(target, failure);
  }

 private:
  std::set<intptr_t> marked_;  // new files marked for deletion until their close
};

}  // namespace

std::unique_ptr<hosted::FilePrimitives> WindowsFiles() { return std::make_unique<Files>(); }

}  // namespace zn::windows
