// The hosted machine's files: DOS's handle table over the system's file
// calls, DOS paths over host folders and CD images, and the restore's copy.
//
// Drive C: is the current folder; another drive letter stands for the
// folder or CD image that the source lookup names (drive_sources.h). On a
// folder, files are the system's files. Every component of a path is
// matched without regard to case by the hosted machines' one rule
// (host_folder.h), so "LOCAL.MIX" reaches "local.mix" and a file is never
// created beside one that differs in case. On an image, as on a CD, every
// file is read-only: it opens for reading, with the size that the image's
// directory records, and its bytes are read whole from the image at its
// first read (the restore reads the CD's file through before it copies);
// an open for writing or a create is refused. The restore's copy reads
// the drive's source whole, whatever it is, and writes through the system's
// replace.
#include <cctype>
#include <cstring>

#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/hosted_machine.h"

namespace zn::hosted {

DosResult HostedMachine::Answer(const FileOutcome& outcome) {
  if (outcome.kind == FileOutcome::Kind::Critical) return Critical(true, outcome.criticalCode);
  return Fail(outcome.error);
}

std::shared_ptr<const CdSource> HostedMachine::DriveOf(const std::string& dosPath,
                                                       std::string& rest) const {
  char letter;
  if (!SplitDrive(dosPath, letter, rest)) return nullptr;
  return drives_.SourceOf(letter, rest);
}

DosError HostedMachine::Resolve(const char* dosPath, std::string& host, bool& exists) const {
  exists = false;
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(dosPath, rest);
  if (!drive || drive->kind() != CdSource::Kind::Folder) return DosError::PathNotFound;
  DosError e = ResolveBelow(drive->path(), rest, host);
  exists = e == DosError::None;
  return e;
}

uint16_t HostedMachine::NewHandle(const OpenFileEntry& file) {
  uint16_t handle = 5;
  while (handles_.count(handle)) ++handle;
  handles_.emplace(handle, file);
  return handle;
}

DosResult HostedMachine::OpenOnImage(const std::shared_ptr<const CdSource>& image,
                                     const std::string& rest, FileAccess access) {
  // As on a CD: every file is read-only, and a write is refused at the open.
  std::optional<uint64_t> size = image->Size(PathComponents(rest));
  if (!size) return Fail(DosError::FileNotFound);
  if (access != FileAccess::ReadOnly) return Fail(DosError::AccessDenied);
  OpenFileEntry entry{false, NativeFile{}, access, 0, *size};
  entry.image = image;
  entry.imagePath = PathComponents(rest);
  return DosResult{DosError::None, NewHandle(entry)};
}

DosResult HostedMachine::ReadFile(OpenFileEntry& file, uint8_t* buffer, uint16_t count) {
  if (file.access == FileAccess::WriteOnly) return Fail(DosError::AccessDenied);
  if (file.native) {
    uint16_t read = 0;
    FileOutcome outcome = files_->ReadAt(file.file.handle, file.position, buffer, count, read);
    if (!outcome.ok()) return Answer(outcome);
    file.position += read;
    return DosResult{DosError::None, read};
  }
  if (!file.imageBytes) {
    // All of it at once, to its recorded length, or a read fault as a
    // damaged CD gives.
    std::optional<std::vector<uint8_t>> bytes = file.image->ReadWhole(file.imagePath);
    if (!bytes) return Critical(true, critical::kReadFault);
    file.imageBytes = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  }
  const std::vector<uint8_t>& bytes = *file.imageBytes;
  uint64_t left = file.position < bytes.size() ? bytes.size() - file.position : 0;
  uint16_t n = static_cast<uint16_t>(left < count ? left : count);
  std::memcpy(buffer, bytes.data() + file.position, n);
  file.position += n;
  return DosResult{DosError::None, n};
}

DosResult HostedMachine::OpenFile(const char* path, FileAccess access) {
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(path, rest);
  if (drive && drive->kind() != CdSource::Kind::Folder) return OpenOnImage(drive, rest, access);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists) return Fail(e);
  NativeFile file;
  FileOutcome outcome = files_->Open(host, access, file);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, NewHandle(OpenFileEntry{true, file, access, 0, 0})};
}

DosResult HostedMachine::CreateFile(const char* path) {
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(path, rest);
  if (drive && drive->kind() != CdSource::Kind::Folder) return Fail(DosError::AccessDenied);
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (e == DosError::PathNotFound) return Fail(e);
  NativeFile file;
  FileOutcome outcome = files_->Create(host, file);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None,
                   NewHandle(OpenFileEntry{true, file, FileAccess::ReadWrite, 0, 0})};
}

DosResult HostedMachine::CloseHandle(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  OpenFileEntry file = it->second;
  handles_.erase(it);
  if (file.native) {
    FileOutcome outcome = files_->Close(file.file.handle);
    if (!outcome.ok()) return Answer(outcome);
  }
  return DosResult{DosError::None, 0};
}

DosResult HostedMachine::SeekFromStart(uint16_t handle, uint32_t offset) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  it->second.position = offset;
  return DosResult{DosError::None, 0};
}

DosResult HostedMachine::SeekToEnd(uint16_t handle, uint32_t& size) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  uint64_t length = it->second.imageSize;
  if (it->second.native) {
    FileOutcome outcome = files_->Size(it->second.file.handle, length);
    if (!outcome.ok()) return Answer(outcome);
  }
  size = static_cast<uint32_t>(length > 0xFFFFFFFFull ? 0xFFFFFFFFull : length);
  it->second.position = size;
  return DosResult{DosError::None, 0};
}

bool HostedMachine::CopyIntoCurrentFolder(const std::string& dosSource) {
  // "d:\install\local.mix": the drive's source, then the components, found
  // by the same rule as the file services find them, in whatever case.
  std::string rest;
  std::shared_ptr<const CdSource> drive = DriveOf(dosSource, rest);
  CdPath path = PathComponents(rest);
  if (!drive || path.empty()) return false;
  // All of it first, to its recorded length: a CD that fails to read leaves
  // the old file whole.
  std::optional<std::vector<uint8_t>> bytes = drive->ReadWhole(path);
  if (!bytes) return false;

  // The target: the file of that name here, found as every name is; a new
  // one gets the name in lower case.
  std::string name = path.back(), target;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ResolveBelow(".", name, target) != DosError::None) target = os::Join(".", name);
  return files_->Replace(target, *bytes);
}

}  // namespace zn::hosted
