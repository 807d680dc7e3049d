// Benchmarks (not tests) of the CD sources: a 64 MB install/local.mix read
// whole from an ISO image, from a BIN/CUE pair (MODE1/2352, read through the
// cue sheet), from the same raw track on its own and from a folder, then
// written to a file and flushed as a copy would be; against `cp` of the same
// bytes from a folder with the same flush (`sync` of the copy). read_vs_cp
// is the read alone against cp, ratio the read and the write. Ratios come
// from one run, with warm caches for both sides.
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

#include "platform/posix/cd_source.h"

namespace zn {
namespace {

using posix::CdSource;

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

bool WriteAndFlush(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // In pieces of 128 KiB as cp writes: one write of 64 MB takes twice as long here.
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    size_t piece = std::min<size_t>(128 << 10, bytes.size() - done);
    ssize_t n = write(fd, bytes.data() + done, piece);
    ok = n > 0;
    done += ok ? static_cast<size_t>(n) : 0;
  }
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

// `source` is the image's (or folder's) name in the bench folder.
void ReadAgainstCp(benchmark::State& state, const char* source) {
  Images& images = TheImages();
  if (!posix::CdImagesSupported()) return state.SkipWithError("built without libcdio");
  if (!images.ok) return state.SkipWithError("genisoimage or make_bincue failed");
  const std::string& folder = images.folder;
  const std::string cp =
      "cp " + folder + "/cd/install/local.mix " + folder + "/cp.mix && sync " + folder + "/cp.mix";
  double read = 0, write = 0, copy = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CdSource> cd = CdSource::Open(folder + "/" + source);
    std::optional<std::vector<uint8_t>> bytes =
        cd ? cd->ReadWhole({"install", "local.mix"}) : std::nullopt;
    if (!bytes || bytes->size() != kFileSize) return state.SkipWithError("the read failed");
    read += Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!WriteAndFlush(folder + "/local.mix", *bytes)) return state.SkipWithError("the write");
    write += Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!Shell(cp)) return state.SkipWithError("cp failed");
    copy += Seconds(start);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = 1000 * read / n;
  state.counters["write_ms"] = 1000 * write / n;
  state.counters["cp_ms"] = 1000 * copy / n;
  state.counters["read_vs_cp"] = read / copy;
  state.counters["ratio"] = (read + write) / copy;
}

void BM_CdReadFromIso(benchmark::State& state) { ReadAgainstCp(state, "zn.iso"); }
void BM_CdReadFromBinCue(benchmark::State& state) { ReadAgainstCp(state, "zn.cue"); }
void BM_CdReadFromRawTrack(benchmark::State& state) { ReadAgainstCp(state, "track.img"); }
void BM_CdReadFromFolder(benchmark::State& state) { ReadAgainstCp(state, "cd"); }
BENCHMARK(BM_CdReadFromIso)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdReadFromBinCue)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdReadFromRawTrack)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdReadFromFolder)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zn
