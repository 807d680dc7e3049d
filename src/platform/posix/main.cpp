// znpatch on a POSIX terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "cdimage/cd_images.h"
#include "patcher/znpatch.h"
#include "platform/hosted/end_notes.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/file_notes.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/options.h"
#include "platform/hosted/restore_marker.h"
#include "platform/posix/drive_source.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/terminal.h"

namespace {

// Standard handles closed at the start are opened onto /dev/null, before
// anything else: otherwise the next file opened (the terminal) would take
// the number and be taken for redirected input or output.
void OpenClosedStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The screen is drawn in the locale's character set. A locale named for
// UTF-8 that this system does not have is taken as UTF-8 all the same.
void AdoptLocale() {
  if (std::setlocale(LC_ALL, "") || std::setlocale(LC_CTYPE, "")) return;
  std::string lower;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    lower = zn::hosted::os::Environment(variable).value_or("");
    if (!lower.empty()) break;
  }
  zn::ascii::ToLower(lower);
  if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// Writes all of `text` to the descriptor (terminal.h's one writer); false
// when it could not.
bool WriteText(int fd, const std::string& text) {
  return zn::posix::WriteAll(fd, text.data(), text.size());
}

// An exception that nothing caught, where no machine can answer it (in a
// destructor, or before the machine was made): the terminal given back, one
// line, status 1.
void OnUncaught() {
  zn::posix::RemoveTemporaryFile();
  zn::posix::Terminal::RestoreFromSignal();
  const char line[] = "znpatch: an internal failure ended the program\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  _exit(1);
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(OnUncaught);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "znpatch: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "znpatch: %s\n", zn::hosted::EscapedText(e.what()).c_str());
  }
  return 1;
}

namespace {

int Run(int argc, char** argv) {
  OpenClosedStandardHandles();
  std::vector<std::string> args(argv + 1, argv + argc);
  zn::hosted::ParsedOptions options =
      zn::hosted::ParseOptions(args, zn::hosted::HostSystem::Posix, ZNPATCH_VERSION);
  if (!options.run) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader gone is a failed write
    bool written = WriteText(1, options.out);
    WriteText(2, zn::hosted::AnsweredErrors(options, written));
    return zn::hosted::AnsweredStatus(options, written);
  }
  if (options.showState) {
    // The files' state for a script: nothing drawn, nothing written.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<zn::posix::PosixMachine> files =
        zn::posix::PosixMachine::CreateWithoutTerminal();
    if (zn::hosted::DataFileIncomplete()) std::fprintf(stderr, "%s\n", zn::hosted::kIncompleteNote);
    uint8_t rows = 0;
    zn::PatchState state = zn::CheckGameFiles(*files, rows);
    bool written = WriteText(1, zn::hosted::StatusText(state, rows));
    // What was passed over, and why, as after a run.
    for (const std::string& note : zn::hosted::TakeNotesAfterEnd())
      WriteText(2, zn::hosted::EscapedText(note) + "\n");
    if (written) return 0;
    WriteText(2, "znpatch: cannot write to standard output\n");
    return 1;
  }
  const char* cdPath = options.hasCd ? options.cdPath.c_str() : nullptr;
  std::shared_ptr<const zn::posix::CdSource> cd;
  if (cdPath) {
    std::string why;
    cd = zn::cdimage::OpenCd(zn::hosted::HostCdFiles(), cdPath, &why);
    if (!cd) {
      WriteText(
          2, zn::hosted::EscapedText(std::string("znpatch: --cd ") + cdPath + ": " + why) + "\n");
      for (const std::string& note : zn::hosted::TakeNotesAfterEnd())
        WriteText(2, zn::hosted::EscapedText(note) + "\n");
      return 2;
    }
  }
  AdoptLocale();

  std::string error;
  std::unique_ptr<zn::posix::PosixMachine> machine =
      zn::posix::PosixMachine::Create(error, zn::posix::PosixDriveSources(std::move(cd)));
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (zn::hosted::DataFileIncomplete()) std::fprintf(stderr, "%s\n", zn::hosted::kIncompleteNote);
  // Whatever the run throws ends it here, with the terminal given back.
  try {
    zn::RunOptions run;
    run.patchWithoutBackup = options.withoutBackup;
    zn::RunZnpatch(*machine, run);
  } catch (const std::bad_alloc&) {
    machine->Abandon("out of memory");
  } catch (const std::exception& e) {
    machine->Abandon(e.what());
  }
  return 1;
}

}  // namespace
