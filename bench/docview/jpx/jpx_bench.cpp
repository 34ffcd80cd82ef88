// Decoding speed in milliseconds per megapixel of output, for reversible
// (5/3) and irreversible (9/7) streams of 1, 2 and 16 megapixels at full
// resolution (and 1 megapixel at half), beside opj_decompress (one thread)
// on the same files. ms_per_MP is wall time; cpu_ms_per_MP the processor
// time of the decode (of the child process for opj_decompress), which a
// loaded machine disturbs less.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../tests/docview/jpx/jpx_test_support.h"

namespace {

// Creates the scratch directory on the first call and returns the same path afterwards, so all
// fixtures and decoded pictures of a run share one folder.
std::string Dir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/jpx_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    // Registered after the static string is constructed, so at exit the handler runs before that
    // string is destroyed and can still read the path. The error_code overload reports a failed
    // removal in ec instead of throwing during exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// A size x size RGB picture coded by opj_compress, made once per run.
std::string Fixture(int size, bool irreversible) {
  const std::string base = Dir() + "/img" + std::to_string(size);
  const std::string src = base + ".ppm";
  // An existing file counts as made: both codings of one size share this source picture, and
  // repeated calls of a benchmark function do not encode again.
  if (!std::ifstream(src)) {
    std::ofstream o(src, std::ios::binary);
    o << "P6\n" << size << " " << size << "\n255\n";
    // The fixed seed gives the same noise, and so the same picture, in each run.
    uint32_t seed = 7;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        for (int c = 0; c < 3; ++c) {
          // A linear congruential step that relies on unsigned wraparound; the noise below comes
          // from the upper bits, as the low ones repeat after short periods.
          seed = seed * 1103515245u + 12345u;
          // The wave spans 48 to 208 and the noise adds 0 to 23, so values stay within 48 to 231
          // and the clamp below only matters if these constants change.
          double v = 128 + 80 * std::sin(x / (13.0 + c)) * std::cos(y / 11.0) + ((seed >> 16) % 24);
          o.put(static_cast<char>(std::min(255.0, std::max(0.0, v))));
        }
  }
  std::string out = base + (irreversible ? "_97.j2k" : "_53.j2k");
  if (!std::ifstream(out)) {
    std::string cmd = "opj_compress -i " + src + " -o " + out + (irreversible ? " -I" : "") + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return out;
}

// Fixture making and file reading come before the loop, so only the decode from memory is timed.
void Decode(benchmark::State& state, bool irreversible, int reduce) {
  jpxtest::InstallHeap();
  std::string path = Fixture(static_cast<int>(state.range(0)), irreversible);
  std::vector<uint8_t> bytes = jpxtest::ReadFile(path);
  if (bytes.empty()) {
    state.SkipWithError("opj_compress not available");
    return;
  }
  double pixels = 0, ms = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    jpxtest::Decoded d = jpxtest::DecodeAll(bytes, reduce, 8);
    cpu += 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (d.code != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    // The decoder's own output size is counted, so a half-resolution run is charged for the
    // reduced picture; the cast makes the product a double.
    pixels += static_cast<double>(d.width) * d.height;
  }
  // A ratio of sums, so the iteration count cancels out: 20 ms for each 1024 x 1024 picture
  // (1.048576 MP) gives about 19.07.
  state.counters["ms_per_MP"] = ms / (pixels / 1e6);
  state.counters["cpu_ms_per_MP"] = cpu / (pixels / 1e6);
}

// The total covers children that have ended and been waited for, earlier opj_compress runs
// included, so callers must take the difference around std::system, which waits for its child.
double ChildCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void Opj(benchmark::State& state, bool irreversible, int reduce) {
  const int size = static_cast<int>(state.range(0));
  std::string path = Fixture(size, irreversible);
  if (path.empty()) {
    state.SkipWithError("opj_compress not available");
    return;
  }
  const std::string out = path + ".r" + std::to_string(reduce) + ".ppm";
  const std::string cmd = "opj_decompress -threads 1 -i " + path + " -o " + out + " -r " +
                          std::to_string(reduce) + " >/dev/null 2>&1";
  // The output side after dropping resolution levels: 1024 >> 1 is 512, hence 0.262144 MP per run.
  const double side = size >> reduce;
  double pixels = 0, ms = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = ChildCpuMs();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("opj_decompress failed");
      return;
    }
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cpu += ChildCpuMs() - c0;
    pixels += side * side;
  }
  // Includes starting the process and writing its output file.
  state.counters["ms_per_MP"] = ms / (pixels / 1e6);
  state.counters["cpu_ms_per_MP"] = cpu / (pixels / 1e6);
}

// The squares of these sides are about 1.05, 2.10 and 16.78 million pixels. Real time steers the
// iteration count because a child's processor time is not charged to this process.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1024)->Arg(1448)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(Decode, reversible_full, false, 0)->Apply(Sizes);
BENCHMARK_CAPTURE(Opj, reversible_full, false, 0)->Apply(Sizes);
BENCHMARK_CAPTURE(Decode, irreversible_full, true, 0)->Apply(Sizes);
BENCHMARK_CAPTURE(Opj, irreversible_full, true, 0)->Apply(Sizes);
// The half-resolution runs take one size, so they set their unit and clock here instead of through
// Sizes.
BENCHMARK_CAPTURE(Decode, reversible_half, false, 1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Opj, reversible_half, false, 1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Decode, irreversible_half, true, 1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Opj, irreversible_half, true, 1)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
