// The simulated PC's file calls: the POSIX system's, below the hosted
// machines' DOS file services, with the faults a test injects.
//
// A fault of `FileFaults` answers an open, a create, a rename, a write, a
// read or a close as DOS would, with its error class (and extended error)
// or a critical error; what no fault answers, the system's calls do, on the
// folders mounted as drives. Only the simulated PC's game folder (drive C:'s
// root) is judged by the injected standings.
#include <sys/stat.h>

#include <algorithm>

#include "base/ascii.h"
#include "cdimage/cd_source.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/host_folder.h"
#include "platform/posix/posix_machine.h"
#include "platform/sim/sim_machine.h"

namespace zn::sim {

namespace {

using hosted::FileOutcome;
using hosted::NativeFile;

// The upper-case base name of a host path, as the faults name files.
std::string FaultName(const std::string& host) {
  return hosted::UpperCase(host.substr(host.find_last_of('/') + 1));
}

class FaultedFiles final : public hosted::FilePrimitives {
 public:
  FaultedFiles(FileFaults& faults, int& commits, const std::map<uint8_t, std::string>& mounts)
      : faults_(faults), commits_(commits), mounts_(mounts), system_(posix::PosixFiles()) {}

  FileOutcome Open(const std::string& host, FileAccess access, bool ownerNamed,
                   NativeFile& file) override {
    bool onDrive =
        faults_.criticalDrive == 0 || DriveOf(host) == ascii::Upper(faults_.criticalDrive);
    if (faults_.driveNotReady && onDrive) return FileOutcome::Critical(critical::kNotReady);
    if (faults_.unknownUnit && onDrive) return FileOutcome::Critical(critical::kUnknownUnit);
    if (faults_.unknownMedium && onDrive) return FileOutcome::Critical(critical::kUnknownMedium);
    if (faults_.sharingViolation) return FileOutcome::Class(DosError::SharingViolation);
    if (access != FileAccess::ReadOnly && faults_.readOnly.count(FaultName(host)))
      return FileOutcome::Class(DosError::AccessDenied);
    return system_->Open(host, access, ownerNamed, file);
  }
  FileOutcome Create(const std::string& host, NativeFile& file) override {
    if (FileOutcome refused = CreateFault(); !refused.ok()) return refused;
    return system_->Create(host, file);
  }
  FileOutcome CreateNew(const std::string& host, intptr_t model, NativeFile& file) override {
    if (FileOutcome refused = CreateFault(); !refused.ok()) return refused;
    return system_->CreateNew(host, model, file);
  }
  FileOutcome RenameNew(const std::string& from, const std::string& to) override {
    if (faults_.renameFails) return FileOutcome::Class(DosError::AccessDenied);
    return system_->RenameNew(from, to);
  }
  FileOutcome Remove(const std::string& host) override {
    struct stat st;
    off_t size = lstat(host.c_str(), &st) == 0 ? st.st_size : 0;
    FileOutcome outcome = system_->Remove(host);
    // The room it took is free again.
    if (outcome.ok() && faults_.diskFreeBytes >= 0) faults_.diskFreeBytes += size;
    return outcome;
  }
  void RemoveLeftover(const std::string& host, bool sweep) override {
    system_->RemoveLeftover(host, sweep);
  }
  void Drop(intptr_t handle) override { system_->Drop(handle); }
  FileOutcome Commit(intptr_t handle) override {
    ++commits_;
    return system_->Commit(handle);
  }
  FileOutcome Close(intptr_t handle) override {
    FileOutcome outcome = system_->Close(handle);
    if (faults_.closeCritical) return FileOutcome::Critical(critical::kNotReady);
    if (faults_.closeFails) return FileOutcome::Class(DosError::InvalidHandle);
    return outcome;
  }
  FileOutcome WriteAt(intptr_t handle, uint64_t offset, const uint8_t* bytes, uint16_t count,
                      uint16_t& written) override {
    written = 0;
    if (faults_.lockViolationOnWrite) return FileOutcome::Class(DosError::LockViolation);
    if (faults_.writeProtected) return FileOutcome::Critical(critical::kWriteProtected);
    if (faults_.writeFault) return FileOutcome::Critical(critical::kWriteFault);
    if (faults_.diskFreeBytes >= 0 && count > faults_.diskFreeBytes)
      count = static_cast<uint16_t>(faults_.diskFreeBytes);
    if (count == 0) return FileOutcome::Done();
    FileOutcome outcome = system_->WriteAt(handle, offset, bytes, count, written);
    if (faults_.diskFreeBytes >= 0) faults_.diskFreeBytes -= written;
    return outcome;
  }
  FileOutcome ReadAt(intptr_t handle, uint64_t offset, uint8_t* bytes, uint16_t count,
                     uint16_t& read) override {
    read = 0;
    // A scratched CD: a read beyond what can be read is a critical read fault.
    if (faults_.readableBytes >= 0 && offset + count > static_cast<uint64_t>(faults_.readableBytes))
      return FileOutcome::Critical(critical::kReadFault);
    // A file cut short beside the size its directory records.
    if (faults_.shortReadAt >= 0) {
      uint64_t end = static_cast<uint64_t>(faults_.shortReadAt);
      uint64_t left = offset < end ? end - offset : 0;
      if (count > left) count = static_cast<uint16_t>(left);
      if (count == 0) return FileOutcome::Done();
    }
    return system_->ReadAt(handle, offset, bytes, count, read);
  }
  FileOutcome Size(intptr_t handle, uint64_t& size) override { return system_->Size(handle, size); }
  bool HoldsName(intptr_t handle, const std::string& host) override {
    return system_->HoldsName(handle, host);
  }
  std::unique_ptr<hosted::NewContent> BeginReplace(const std::string& target, bool ownerNamed,
                                                   hosted::CopyFailure& failure) override {
    return system_->BeginReplace(target, ownerNamed, failure);
  }

 private:
  // The letter of the drive whose folder holds `host`: the one mounted
  // deepest on its way (D: may be a folder inside C:'s).
  char DriveOf(const std::string& host) const {
    char letter = 0;
    size_t longest = 0;
    for (const auto& [drive, folder] : mounts_) {
      bool inside = host.compare(0, folder.size(), folder) == 0 &&
                    (host.size() == folder.size() || host[folder.size()] == '/');
      if (inside && folder.size() >= longest) {
        longest = folder.size();
        letter = static_cast<char>('A' + drive);
      }
    }
    return letter;
  }
  FileOutcome CreateFault() const {
    if (faults_.writeProtected) return FileOutcome::Critical(critical::kWriteProtected);
    if (faults_.createRefusal != DosError::None)
      return FileOutcome::Class(DosError::AccessDenied, faults_.createRefusal);
    return FileOutcome::Done();
  }

  FileFaults& faults_;
  int& commits_;
  const std::map<uint8_t, std::string>& mounts_;
  std::unique_ptr<hosted::FilePrimitives> system_;
};

// The drives of the simulated PC: each letter the folder mounted for it,
// looked up nowhere else; of the CDs a test gives a drive as found, the one
// selected is mounted.
class MountedDrives final : public hosted::DriveMap {
 public:
  MountedDrives(std::map<uint8_t, std::string>& mounts, const std::map<uint8_t, FoundCds>& found)
      : mounts_(mounts), found_(found) {}
  std::shared_ptr<const cdimage::CdSource> Source(char letter) const override {
    auto mount = mounts_.find(static_cast<uint8_t>(ascii::Upper(letter) - 'A'));
    if (mount == mounts_.end()) return nullptr;
    return cdimage::FolderSource(hosted::HostCdFiles(), mount->second);
  }
  std::shared_ptr<const cdimage::CdSource> SourceOf(char letter,
                                                    const std::string&) const override {
    return Source(letter);
  }
  DriveCd Select(char letter, uint8_t index) override {
    uint8_t drive = static_cast<uint8_t>(ascii::Upper(letter) - 'A');
    auto found = found_.find(drive);
    if (found == found_.end()) return DriveCd::Inserted;
    if (found->second.named) return DriveCd::Named;
    if (index >= found->second.folders.size()) return DriveCd::NoMore;
    mounts_[drive] = found->second.folders[index];
    return DriveCd::Found;
  }

 private:
  std::map<uint8_t, std::string>& mounts_;
  const std::map<uint8_t, FoundCds>& found_;
};

}  // namespace

std::unique_ptr<hosted::FilePrimitives> SimMachine::FaultedSystemFiles(
    FileFaults& faults, int& commits, const std::map<uint8_t, std::string>& mounts) {
  return std::make_unique<FaultedFiles>(faults, commits, mounts);
}

std::unique_ptr<hosted::DriveMap> SimMachine::Mounts(std::map<uint8_t, std::string>& mounts,
                                                     const std::map<uint8_t, FoundCds>& found) {
  return std::make_unique<MountedDrives>(mounts, found);
}

hosted::GameEntry SimMachine::GameEntryOf(const std::string& name) const {
  hosted::GameEntry entry = HostedMachine::GameEntryOf(name);
  if (!entry.exists) return entry;
  auto standing = faults.standings.find(FaultName(entry.host));
  if (standing != faults.standings.end()) entry.standing = standing->second;
  return entry;
}

std::string SimMachine::HostPath(const std::string& dosName) const {
  std::string dir = directories_.count(currentDrive_) ? directories_.at(currentDrive_) : "";
  std::string path = std::string(1, static_cast<char>('A' + currentDrive_)) + ":\\" + dir;
  if (!dir.empty()) path += "\\";
  path += hosted::UpperCase(dosName);
  std::string host;
  bool exists;
  Resolve(path.c_str(), host, exists);
  return exists ? host : std::string();
}

DosResult SimMachine::CurrentDirectory(uint8_t drive, char* buffer) {
  if (!mounts_.count(drive)) return Fail(DosError::InvalidDrive);
  std::string dir = directories_.count(drive) ? directories_.at(drive) : "";
  size_t n = std::min<size_t>(dir.size(), 64);
  dir.copy(buffer, n);
  buffer[n] = 0;
  return DosResult{DosError::None, 0};
}

}  // namespace zn::sim
