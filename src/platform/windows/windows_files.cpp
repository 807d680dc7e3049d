// The Windows system's file calls under the hosted machine's DOS files
// (hosted/file_primitives.h), over win_files.h, whose outcomes already are
// DOS's error classes and critical errors (the one table of win_errors.h).
#include "platform/windows/win_files.h"
#include "platform/windows/windows_machine.h"

namespace zn::windows {
namespace {

using hosted::NativeFile;
using Outcome = hosted::FileOutcome;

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
    if (outcome.ok()) file = NativeFile{reinterpret_cast<intptr_t>(opened.handle), false};
    return outcome;
  }

  // The model has nothing to give: a new file's owner and ACL come from its
  // folder, as on Windows every file's do.
  Outcome CreateNew(const std::string& host, intptr_t, NativeFile& file) override {
    OpenedFile opened;
    FileOutcome outcome = CreateExclusive(host, opened);
    if (outcome.ok()) file = NativeFile{reinterpret_cast<intptr_t>(opened.handle), false};
    return outcome;
  }

  Outcome RenameNew(const std::string& from, const std::string& to) override {
    return RenameExclusive(from, to);
  }

  Outcome Remove(const std::string& host) override { return RemoveFile(host); }

  Outcome Commit(intptr_t handle) override { return FlushFile(HandleOf(handle)); }

  Outcome Close(intptr_t handle) override { return CloseFile(HandleOf(handle)); }

  Outcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes, uint16_t count,
                  uint16_t& written) override {
    uint32_t done = 0;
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
};

}  // namespace

std::unique_ptr<hosted::FilePrimitives> WindowsFiles() { return std::make_unique<Files>(); }

}  // namespace zn::windows
