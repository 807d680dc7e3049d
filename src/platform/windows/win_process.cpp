#include "platform/windows/win_process.h"

#include <windows.h>

#include <optional>

#include "platform/hosted/host_os.h"
#include "platform/windows/win_files.h"

namespace zn::windows {

CommandOutcome RunCommand(const std::string& interpreter, const std::string& text) {
  CommandOutcome outcome;
  std::wstring application = WideOf(interpreter);
  // The interpreter takes everything after its switch as the command.
  std::wstring line = L"\"" + application + L"\" /C " + WideOf(text);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  // The command gets the program's standard handles as every child does,
  // and the console; the program's files stay its own (they are opened
  // without inheritance).
  if (!CreateProcessW(application.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &start, &process)) {
    outcome.failure = MapWindowsError(GetLastError());
    return outcome;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  outcome.started = true;
  outcome.exitCode = code;
  return outcome;
}

std::string SystemInterpreter() {
  std::optional<std::string> comspec = hosted::os::Environment("ComSpec");
  if (comspec && !comspec->empty()) return *comspec;
  wchar_t buffer[MAX_PATH];
  DWORD n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "cmd.exe";
  return Utf8Of(std::wstring(buffer, n)) + "\\cmd.exe";
}

void Environment::Load() {
  entries_.clear();
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return;
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    if (entry[0] == L'=') continue;  // "=C:=C:\GAME": the current folder of a drive
    entries_.push_back(Utf8Of(entry));
  }
  FreeEnvironmentStringsW(block);
}

bool Environment::Entry(size_t index, std::string& entry) const {
  if (index >= entries_.size()) return false;
  entry = entries_[index];
  return true;
}

long long MonotonicNs() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  long long seconds = now.QuadPart / frequency.QuadPart;
  long long rest = now.QuadPart % frequency.QuadPart;
  return seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
}

}  // namespace zn::windows
