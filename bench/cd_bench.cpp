// Benchmarks (not tests) of the restore from CD images: a 64 MB
// install/local.mix restored from an ISO image, from a BIN/CUE pair
// (MODE1/2352, read through the cue sheet), from the same raw track on its
// own and from a folder, through the machine's real restore path: the CD
// opened as `--cd` opens it, the check before the copy (the file opened for
// reading and measured through the file services), and the copy into the
// game folder (staged while the check read it, then put in place through
// replace_file.h and flushed).
// Against `cp` of the same bytes from a folder with the same flush (`sync` of
// the copy). copy_vs_cp is the CD's open and the copy against cp, ratio the
// whole restore (the open, the check and the copy). Ratios come from one run, with warm caches
// for both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cdimage/cd_images.h"
#include "platform/hosted/host_cd_files.h"
#include "platform/posix/posix_machine.h"

namespace zn {
namespace {

using cdimage::CdSource;

constexpr size_t kFileSize = 64u << 20;

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A folder with cd/install/local.mix of 64 MB, its ISO image and BIN/CUE.
struct Images {
  std::string folder;
  bool ok = false;

  Images() {
    char pattern[] = "/tmp/znpatch-cd-bench.XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "";
    if (folder.empty() || !Shell("mkdir -p " + folder + "/cd/install")) return;
    {
      std::ofstream out(folder + "/cd/install/local.mix", std::ios::binary);
      std::vector<char> block(1 << 20);
      uint32_t state = 1;
      for (size_t done = 0; done < kFileSize; done += block.size()) {
        for (char& c : block) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    ok = Shell("genisoimage -quiet -V ZN -o " + folder + "/zn.iso " + folder + "/cd") &&
         Shell(std::string(ZNPATCH_MAKE_BINCUE) + " " + folder + "/zn.iso " + folder + "/zn.bin " +
               folder + "/zn.cue") &&
         Shell("cp " + folder + "/zn.bin " + folder + "/track.img");
  }
  ~Images() {
    if (!folder.empty()) Shell("rm -rf " + folder);
  }
};

Images& TheImages() {
  static Images images;
  return images;
}

// `source` is the image's (or folder's) name in the bench folder.
void RestoreAgainstCp(benchmark::State& state, const char* source) {
  Images& images = TheImages();
  if (!images.ok) return state.SkipWithError("genisoimage or make_bincue failed");
  const std::string& folder = images.folder;
  const std::string game = folder + "/game";
  if (!Shell("mkdir -p " + game + " && cp " + folder + "/cd/install/local.mix " + game))
    return state.SkipWithError("the game folder");
  const std::string cp =
      "cp " + folder + "/cd/install/local.mix " + folder + "/cp.mix && sync " + folder + "/cp.mix";
  char here[4096];
  const std::string previous = getcwd(here, sizeof here) ? here : "/";
  unsetenv("ZNPATCH_DRIVE_D");  // the drive is the CD of --cd
  double opening = 0, check = 0, copy = 0, copied = 0;
  for (auto _ : state) {
    if (chdir(game.c_str()) != 0) return state.SkipWithError("chdir");
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<const CdSource> cd =
        cdimage::OpenCd(hosted::HostCdFiles(), folder + "/" + source);
    auto machine = posix::PosixMachine::CreateWithoutTerminal(posix::PosixDriveSources(cd));
    opening += Seconds(start);
    start = std::chrono::steady_clock::now();
    DosResult open = machine->OpenFile("D:\\INSTALL\\LOCAL.MIX", FileAccess::ReadOnly);
    uint32_t size = 0, read = 0;
    bool measured = open.ok() && machine->SeekToEnd(open.value, size).ok() &&
                    machine->SeekFromStart(open.value, 0).ok();
    // Read through as the restore's check reads it, which stages the copy.
    std::vector<uint8_t> piece(60 * 1024);
    for (DosResult n{DosError::None, 1}; measured && n.value > 0; read += n.value) {
      n = machine->ReadHandle(open.value, piece.data(), static_cast<uint16_t>(piece.size()));
      measured = n.ok();
    }
    measured = measured && read == size;
    if (open.ok()) machine->CloseHandle(open.value);
    check += Seconds(start);
    start = std::chrono::steady_clock::now();
    bool done =
        machine->CopyIntoCurrentFolder("d:\\install\\local.mix") == hosted::CopyFailure::None;
    copy += Seconds(start);
    if (chdir(previous.c_str()) != 0) return state.SkipWithError("chdir");
    if (!measured || size != kFileSize || !done) return state.SkipWithError("the restore failed");
    start = std::chrono::steady_clock::now();
    if (!Shell(cp)) return state.SkipWithError("cp failed");
    copied += Seconds(start);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = 1000 * opening / n;
  state.counters["check_ms"] = 1000 * check / n;
  state.counters["copy_ms"] = 1000 * copy / n;
  state.counters["cp_ms"] = 1000 * copied / n;
  state.counters["copy_vs_cp"] = (opening + copy) / copied;
  state.counters["ratio"] = (opening + check + copy) / copied;
}

void BM_CdRestoreFromIso(benchmark::State& state) { RestoreAgainstCp(state, "zn.iso"); }
void BM_CdRestoreFromBinCue(benchmark::State& state) { RestoreAgainstCp(state, "zn.cue"); }
void BM_CdRestoreFromRawTrack(benchmark::State& state) { RestoreAgainstCp(state, "track.img"); }
void BM_CdRestoreFromFolder(benchmark::State& state) { RestoreAgainstCp(state, "cd"); }
BENCHMARK(BM_CdRestoreFromIso)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdRestoreFromBinCue)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdRestoreFromRawTrack)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdRestoreFromFolder)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zn
