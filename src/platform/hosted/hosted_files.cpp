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
// directory records, and is read in pieces from the image; an open for
// writing or a create is refused. A file opened for reading only is staged
// as it is read (hosted_machine.h); the restore's copy puts that in place,
// or else reads the drive's file now, piece by piece, into the system's
// new content.
#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "platform/hosted/cp437.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/game_files.h"
#include "platform/hosted/host_folder.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/host_owners.h"
#include "platform/hosted/hosted_machine.h"

namespace zn::hosted {

DosResult HostedMachine::Answer(const FileOutcome& outcome) {
  lastSystemError_ = outcome.systemCode;
  if (outcome.kind == FileOutcome::Kind::Critical) return Critical(true, outcome.criticalCode);
  // As DOS answers a file held by another program: access denied, with the
  // sharing or lock violation as the extended error.
  if (outcome.error == DosError::SharingViolation || outcome.error == DosError::LockViolation)
    return Fail(DosError::AccessDenied, outcome.error);
  if (outcome.extended != DosError::None) return Fail(outcome.error, outcome.extended);
  return Fail(outcome.error);
}

std::shared_ptr<const cdimage::CdSource> HostedMachine::DriveOf(const std::string& dosPath,
                                                                std::string& rest) const {
  char letter;
  if (!SplitDrive(dosPath, letter, rest)) return nullptr;
  return drives_->SourceOf(letter, rest);
}

bool HostedMachine::GameFile(const std::string& dosPath, std::string& name) {
  char letter;
  std::string rest;
  if (!SplitDrive(dosPath, letter, rest) || letter != 'C') return false;
  std::vector<std::string> parts = PathComponents(rest);
  if (parts.size() != 1) return false;
  name = parts.front();
  return true;
}

DosError HostedMachine::Resolve(const char* dosPath, std::string& host, bool& exists,
                                FileStanding* standing) const {
  exists = false;
  if (standing) *standing = FileStanding::Trusted;
  std::string rest, name;
  std::shared_ptr<const cdimage::CdSource> drive = DriveOf(dosPath, rest);
  if (!drive || drive->kind() != cdimage::CdSource::Kind::Folder) return DosError::PathNotFound;
  if (GameFile(dosPath, name)) {
    // A file of the game folder: the one of its name that may be trusted.
    GameEntry entry = GameEntryOf(name);
    host = entry.host;
    exists = entry.exists;
    if (standing) *standing = entry.standing;
    return exists ? DosError::None : DosError::FileNotFound;
  }
  DosError e = ResolveBelow(drive->path(), rest, host);
  exists = e == DosError::None;
  return e;
}

GameEntry HostedMachine::GameEntryOf(const std::string& name) const {
  return FindGameEntry(gameFolder_, name);
}

FileStanding HostedMachine::StandingOf(const char* path) {
  std::string host;
  bool exists;
  FileStanding standing;
  Resolve(path, host, exists, &standing);
  return exists ? standing : FileStanding::Trusted;
}

uint16_t HostedMachine::NewHandle(OpenFileEntry file) {
  uint16_t handle = 5;
  while (handles_.count(handle)) ++handle;
  handles_.emplace(handle, std::move(file));
  return handle;
}

DosResult HostedMachine::OpenOnImage(const std::shared_ptr<const cdimage::CdSource>& image,
                                     const std::string& rest, FileAccess access) {
  // As on a CD: every file is read-only, and a write is refused at the open.
  std::unique_ptr<cdimage::CdFile> file;
  switch (image->Open(PathComponents(rest), file)) {
    case cdimage::CdOpen::Opened: break;
    case cdimage::CdOpen::NotFound: return Fail(DosError::FileNotFound);
    case cdimage::CdOpen::Denied: return Fail(DosError::AccessDenied);
    case cdimage::CdOpen::Damaged:
      NoteImageFault(image->path(), "its folders are damaged");
      return Critical(true, critical::kReadFault);
    case cdimage::CdOpen::TooLarge:
      NoteImageFault(image->path(), "its directory gives " + rest + " " +
                                        std::to_string(file->size()) +
                                        " bytes, more than a CD holds");
      return Critical(true, critical::kReadFault);
  }
  if (access != FileAccess::ReadOnly) return Fail(DosError::AccessDenied);
  OpenFileEntry entry{false, NativeFile{}, access};
  entry.cdFile = std::move(file);
  entry.imagePath = image->path();
  return DosResult{DosError::None, NewHandle(std::move(entry))};
}

bool HostedMachine::StillNamed(const OpenFileEntry& file) {
  if (file.host.empty() || files_->HoldsName(file.file.handle, file.host)) return true;
  NoteAfterEnd("znpatch: " + ShownPath(file.dosPath) +
               " was replaced by another file while it was open: nothing was written to it");
  return false;
}

DosResult HostedMachine::ReadFile(OpenFileEntry& file, uint8_t* buffer, uint16_t count) {
  if (file.access == FileAccess::WriteOnly) return Fail(DosError::AccessDenied);
  uint64_t at = file.position;
  uint16_t read = 0;
  if (file.native) {
    // A file read to be written (the patch's backup of it) is the name's.
    if (file.access != FileAccess::ReadOnly && !StillNamed(file))
      return Fail(DosError::AccessDenied);
    FileOutcome outcome = files_->ReadAt(file.file.handle, at, buffer, count, read);
    if (!outcome.ok()) return Answer(outcome);
  } else {
    uint64_t size = file.cdFile->size();
    uint64_t left = at < size ? size - at : 0;
    read = static_cast<uint16_t>(left < count ? left : count);
    // A piece that does not read is a read fault, as a damaged CD gives.
    if (read && !file.cdFile->Read(at, buffer, read)) {
      file.stage = nullptr;
      NoteImageFault(file.imagePath, "a sector of " + file.dosPath +
                                         " fails its check, or the image ends inside it");
      return Critical(true, critical::kReadFault);
    }
  }
  file.position += read;
  if (file.forCopy) Stage(file, at, buffer, read);
  return DosResult{DosError::None, read};
}

void HostedMachine::NoteImageFault(const std::string& image, const std::string& what) {
  NoteCdFault("znpatch: the CD image " + EscapedText(image) + " is damaged: " + what);
}

void HostedMachine::NoteCdFault(const std::string& note) {
  if (std::find(imageFaults_.begin(), imageFaults_.end(), note) == imageFaults_.end())
    imageFaults_.push_back(note);
}

void HostedMachine::ReadsForCopy(uint16_t handle) {
  staged_.reset();  // what an earlier read staged is not this copy's
  auto it = handles_.find(handle);
  if (it != handles_.end() && it->second.access == FileAccess::ReadOnly) it->second.forCopy = true;
}

void HostedMachine::Stage(OpenFileEntry& file, uint64_t at, const uint8_t* bytes, uint16_t count) {
  if (at == 0 && !file.stageTried && !file.dosPath.empty()) {
    // The first read from the first byte: the new content begins, for the
    // file of this name in the current folder.
    file.stageTried = true;
    CopyFailure failure = CopyFailure::None;
    std::string target;
    if (CopyTarget(file.dosPath, target)) file.stage = files_->BeginReplace(target, true, failure);
    file.staged = 0;
  }
  if (!file.stage) return;
  if (at != file.staged || file.stage->Append(bytes, count) != CopyFailure::None) {
    file.stage = nullptr;  // read out of order, or no room: the copy reads again
    return;
  }
  file.staged += count;
}

bool HostedMachine::CopyTarget(const std::string& dosPath, std::string& target) const {
  // The file of the source's name here, found as every file of the game
  // folder is; a new one gets the name in lower case.
  std::string name = PathComponents(dosPath.substr(dosPath.find(':') + 1)).back();
  ascii::ToLower(name);
  GameEntry entry = GameEntryOf(name);
  target = entry.exists ? entry.host : os::Join(gameFolder_, name);
  return entry.standing != FileStanding::Refused;
}

DosResult HostedMachine::OpenFile(const char* path, FileAccess access) {
  std::string rest;
  std::shared_ptr<const cdimage::CdSource> drive = DriveOf(path, rest);
  DosResult result;
  if (drive && drive->kind() != cdimage::CdSource::Kind::Folder) {
    result = OpenOnImage(drive, rest, access);
  } else {
    std::string host, name;
    bool exists;
    FileStanding standing;
    DosError e = Resolve(path, host, exists, &standing);
    if (!exists) return Fail(e);
    if (standing == FileStanding::Refused) return Fail(DosError::AccessDenied);
    NativeFile file;
    FileOutcome outcome = files_->Open(host, access, GameFile(path, name), file);
    if (!outcome.ok()) return Answer(outcome);
    // A CD folder's file is no larger than a CD holds, as an image's: a
    // larger one is refused before any of it is read, let alone staged.
    uint64_t size = 0;
    if (drive && drive->path() != gameFolder_ && files_->Size(file.handle, size).ok() &&
        size > cdimage::kMaxCdFileBytes) {
      files_->Close(file.handle);
      NoteCdFault("znpatch: the CD folder's " + EscapedText(host) + " has " + std::to_string(size) +
                  " bytes, more than a CD holds");
      return Critical(true, critical::kReadFault);
    }
    OpenFileEntry entry{true, file, access};
    entry.host = host;
    result = DosResult{DosError::None, NewHandle(std::move(entry))};
  }
  if (result.ok() && !PathComponents(rest).empty()) handles_[result.value].dosPath = path;
  return result;
}

DosResult HostedMachine::CreateFile(const char* path) {
  std::string rest;
  std::shared_ptr<const cdimage::CdSource> drive = DriveOf(path, rest);
  if (drive && drive->kind() != cdimage::CdSource::Kind::Folder)
    return Fail(DosError::AccessDenied);
  std::string host;
  bool exists;
  FileStanding standing;
  DosError e = Resolve(path, host, exists, &standing);
  if (e == DosError::PathNotFound) return Fail(e);
  if (exists && standing == FileStanding::Refused) return Fail(DosError::AccessDenied);
  NativeFile file;
  FileOutcome outcome = files_->Create(host, file);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, NewHandle(OpenFileEntry{true, file, FileAccess::ReadWrite})};
}

DosError HostedMachine::ResolveNew(const char* dosPath, std::string& host, bool& exists) const {
  DosError e = Resolve(dosPath, host, exists);
  if (e == DosError::FileNotFound) {
    // A new name in lower case, as names are written on these systems.
    size_t slash = host.find_last_of("/\\");
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < host.size(); ++i)
      host[i] = ascii::Lower(host[i]);
  }
  return e;
}

DosResult HostedMachine::CreateNewFile(const char* path, uint16_t model) {
  lastSystemError_ = 0;  // the reason a note may give is this call's
  std::string host;
  bool exists;
  DosError e = ResolveNew(path, host, exists);
  if (exists) return Fail(DosError::FileExists);
  if (e != DosError::FileNotFound) return Fail(e == DosError::None ? DosError::AccessDenied : e);
  auto it = handles_.find(model);
  intptr_t like = it != handles_.end() && it->second.native ? it->second.file.handle : -1;
  NativeFile file;
  FileOutcome outcome = files_->CreateNew(host, like, file);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, NewHandle(OpenFileEntry{true, file, FileAccess::ReadWrite})};
}

DosResult HostedMachine::RenameFile(const char* from, const char* to) {
  char fromDrive, toDrive;
  std::string fromRest, toRest;
  if (!SplitDrive(from, fromDrive, fromRest) || !SplitDrive(to, toDrive, toRest) ||
      fromDrive != toDrive)
    return Fail(DosError::PathNotFound);
  std::string source, target;
  bool sourceExists, targetExists;
  DosError e = Resolve(from, source, sourceExists);
  if (!sourceExists) return Fail(e);
  e = ResolveNew(to, target, targetExists);
  if (targetExists) return Fail(DosError::AccessDenied);  // as DOS: never over a file
  if (e != DosError::FileNotFound) return Fail(e);
  FileOutcome outcome = files_->RenameNew(source, target);
  if (outcome.kind == FileOutcome::Kind::Class && outcome.error == DosError::FileExists)
    return Fail(DosError::AccessDenied);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, 0};
}

DosResult HostedMachine::DeleteFile(const char* path) {
  std::string host;
  bool exists;
  FileStanding standing;
  DosError e = Resolve(path, host, exists, &standing);
  if (!exists) return Fail(e);
  if (standing == FileStanding::Refused) return Fail(DosError::AccessDenied);
  FileOutcome outcome = files_->Remove(host);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, 0};
}

void HostedMachine::RemoveLeftover(const char* path) {
  std::string host;
  bool exists;
  DosError e = Resolve(path, host, exists);
  if (!exists && e != DosError::FileNotFound) return;
  // The folder's own leftovers once a run, on the first name asked for there.
  std::string folder = host.substr(0, host.find_last_of("/\\") + 1);
  bool sweep = std::find(swept_.begin(), swept_.end(), folder) == swept_.end();
  if (sweep) swept_.push_back(folder);
  files_->RemoveLeftover(host, sweep);
}

DosResult HostedMachine::CommitFile(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  if (!it->second.native) return DosResult{DosError::None, 0};
  FileOutcome outcome = files_->Commit(it->second.file.handle);
  if (!outcome.ok()) return Answer(outcome);
  return DosResult{DosError::None, 0};
}

std::string HostedMachine::ShownPath(const std::string& dosPath) const {
  char letter;
  std::string rest;
  if (!SplitDrive(dosPath, letter, rest)) return dosPath;
  std::shared_ptr<const cdimage::CdSource> drive = drives_->SourceOf(letter, rest);
  std::vector<std::string> parts = PathComponents(rest);
  if (letter == 'C' && parts.size() == 1) {
    // A file of the game folder, by the name it has there.
    GameEntry entry = GameEntryOf(parts.back());
    if (entry.exists) return EscapedText(entry.host.substr(entry.host.find_last_of("/\\") + 1));
    std::string name = parts.back();
    return ascii::ToLower(name);
  }
  if (!drive) return dosPath;
  if (drive->kind() == cdimage::CdSource::Kind::Image)
    return "the CD image " + EscapedText(drive->path()) + " (" + dosPath + ")";
  std::string host;
  if (ResolveBelow(drive->path(), rest, host) != DosError::None) host = drive->path();
  return "the CD folder's " + EscapedText(host);
}

void HostedMachine::NoteFiles(FileNote note, const char* path, uint8_t detail) {
  std::string why, name, owner;
  NoBackup reason = static_cast<NoBackup>(detail);
  bool refusal = note == FileNote::NotPatched;
  if ((note == FileNote::BackupNotKept || refusal) && lastSystemError_ != 0 &&
      (reason == NoBackup::CannotCreate || reason == NoBackup::Failed))
    why = os::ErrorText(static_cast<int>(lastSystemError_));
  // A file passed over: why, as the game folder's entries are judged.
  if (note == FileNote::PassedOver && GameFile(path, name)) why = GameEntryOf(name).why;
  if (refusal) {
    // Who owns the file in the way, or the folder that refused it.
    std::string host;
    bool exists = false;
    if (Resolve(path, host, exists) != DosError::None || !exists) host = gameFolder_;
    if (std::optional<cdimage::Ownership> o = os::OwnershipOf(host))
      owner = os::OwnerName(o->owner);
  }
  std::string host;
  bool exists = false;
  uint64_t cdBytes = 0, dataBytes = 0;
  switch (note) {
    case FileNote::UnlistedDrive: {
      // The answer as typed, not a file's name.
      std::string typed;
      for (const char* c = path; *c; ++c) AppendText(typed, static_cast<uint8_t>(*c));
      NoteAfterEnd(FileNoteLine(note, EscapedText(typed), 0, ""));
      return;
    }
    case FileNote::NotFound: why = EscapedText(os::AbsolutePath(".")); break;
    case FileNote::TooShort:
      if (Resolve(path, host, exists) == DosError::None && exists) {
        if (std::optional<uint64_t> size = os::RegularFileSize(host)) why = std::to_string(*size);
      }
      break;
    case FileNote::MayNotWrite:
      if (Resolve(path, host, exists) == DosError::None && exists) why = os::WhyNotWritable(host);
      if (why.empty()) return;  // the system does not say
      break;
    case FileNote::CdPassedOver:
    case FileNote::NamedCdDiffers:
      if ((detail & cd_compared::kHow) == static_cast<uint8_t>(CdDiffers::Length)) {
        // The two lengths that differ: the CD file's as its drive records
        // it, the file's that a copy would replace.
        std::string rest;
        std::shared_ptr<const cdimage::CdSource> drive = DriveOf(path, rest);
        std::unique_ptr<cdimage::CdFile> file;
        if (drive && drive->Open(PathComponents(rest), file) == cdimage::CdOpen::Opened)
          cdBytes = file->size();
        if (CopyTarget(path, host)) {
          if (std::optional<uint64_t> size = os::RegularFileSize(host)) dataBytes = *size;
        }
      }
      break;
    default: break;
  }
  NoteAfterEnd(FileNoteLine(note, ShownPath(path), detail, why, owner, cdBytes, dataBytes));
}

DosResult HostedMachine::CloseHandle(uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(DosError::InvalidHandle);
  OpenFileEntry file = std::move(it->second);
  handles_.erase(it);
  // Read through to its end: its staged content waits for the copy.
  if (StagedWhole(file)) staged_ = StagedRead{file.dosPath, std::move(file.stage)};
  if (file.native) {
    FileOutcome outcome = files_->Close(file.file.handle);
    if (!outcome.ok()) return Answer(outcome);
  }
  return DosResult{DosError::None, 0};
}

bool HostedMachine::StagedWhole(const OpenFileEntry& file) {
  if (!file.stage) return false;
  uint64_t size = 0;
  if (file.native) {
    if (!files_->Size(file.file.handle, size).ok()) return false;
  } else {
    size = file.cdFile->size();
  }
  return file.staged == size;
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
  uint64_t length = it->second.cdFile ? it->second.cdFile->size() : 0;
  if (it->second.native) {
    FileOutcome outcome = files_->Size(it->second.file.handle, length);
    if (!outcome.ok()) return Answer(outcome);
  }
  size = static_cast<uint32_t>(length > 0xFFFFFFFFull ? 0xFFFFFFFFull : length);
  it->second.position = size;
  return DosResult{DosError::None, 0};
}

CopyFailure HostedMachine::CopyIntoCurrentFolder(const std::string& dosSource) {
  // The file the restore has just read through: its content is staged.
  std::optional<StagedRead> staged = std::move(staged_);
  staged_.reset();
  if (staged && UpperCase(staged->dosPath) == UpperCase(dosSource))
    return staged->content->Commit();
  return CopyNow(dosSource);
}

CopyFailure HostedMachine::CopyNow(const std::string& dosSource) {
  // "d:\install\local.mix": the drive's source, then the components, found
  // by the same rule as the file services find them, in whatever case.
  std::string rest;
  std::shared_ptr<const cdimage::CdSource> drive = DriveOf(dosSource, rest);
  cdimage::CdPath path = PathComponents(rest);
  if (!drive || path.empty()) return CopyFailure::NotFound;
  std::unique_ptr<cdimage::CdFile> file;
  switch (drive->Open(path, file)) {
    case cdimage::CdOpen::Opened: break;
    case cdimage::CdOpen::NotFound: return CopyFailure::NotFound;
    case cdimage::CdOpen::Denied: return CopyFailure::AccessDenied;
    case cdimage::CdOpen::Damaged:
    case cdimage::CdOpen::TooLarge: return CopyFailure::ReadFault;
  }
  CopyFailure failure = CopyFailure::None;
  std::string target;
  if (!CopyTarget(dosSource, target)) return CopyFailure::AccessDenied;
  std::unique_ptr<NewContent> content = files_->BeginReplace(target, true, failure);
  if (!content) return failure;
  // Piece by piece: a piece that fails to read leaves the old file whole.
  std::vector<uint8_t> piece(1 << 20);
  for (uint64_t at = 0, size = file->size(); at < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    if (!file->Read(at, piece.data(), n)) return CopyFailure::ReadFault;
    if ((failure = content->Append(piece.data(), n)) != CopyFailure::None) return failure;
    at += n;
  }
  return content->Commit();
}

void HostedMachine::ShowCopyReport(const std::string& report) {
  if (!IsConsole(1)) {
    WriteConverted(reinterpret_cast<const uint8_t*>(report.data()),
                   static_cast<uint16_t>(report.size()));
    return;
  }
  // Each character in grey on black where it lands, then the teletype's
  // step: the screen of the copy is black on black, which would hide it.
  for (char c : report) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 0x20) pc_.WriteCharRepeated(pc_.activePage(), byte, 0x07, 1);
    if (pc_.Teletype(byte)) Bell();
  }
}

}  // namespace zn::hosted
