// znpatch on a POSIX terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/hosted/escaped_text.h"
#include "platform/hosted/host_os.h"
#include "platform/hosted/run_program.h"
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

// The POSIX system's hooks of the program's steps.
class PosixHooks final : public zn::hosted::ProgramHooks {
 public:
  bool WriteText(int handle, const std::string& text) override {
    return zn::posix::WriteAll(handle, text.data(), text.size());
  }
  // A reader gone is a failed write, not the end of the program.
  void BeforeAnswer() override { std::signal(SIGPIPE, SIG_IGN); }
  std::unique_ptr<zn::hosted::HostedMachine> CreateWithoutScreen() override {
    return zn::posix::PosixMachine::CreateWithoutTerminal();
  }
  void BeforeScreen() override { AdoptLocale(); }
  std::unique_ptr<zn::hosted::HostedMachine> Create(
      std::string& error, std::shared_ptr<const zn::cdimage::CdSource> cd) override {
    return zn::posix::PosixMachine::Create(error, zn::posix::PosixDriveSources(std::move(cd)));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(OnUncaught);
  try {
    OpenClosedStandardHandles();
    PosixHooks hooks;
    return zn::hosted::RunProgram(std::vector<std::string>(argv + 1, argv + argc),
                                  zn::hosted::HostSystem::Posix, ZNPATCH_VERSION, hooks);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "znpatch: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "znpatch: %s\n", zn::hosted::EscapedText(e.what()).c_str());
  }
  return 1;
}
