// Helpers of the benchmarks that time a whole tool process beside an outside
// tool's: where the build's tools are, a temporary file holding the input,
// and the wall time of one command per iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchproc {

// The build's bin/ folder beside the benchmark's own folder.
inline std::string toolPath(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/bin/" + name;
}

// Temporary files removed when the benchmark exits.
struct TempFiles {
  std::vector<std::string> names;
  ~TempFiles() {
    for (const std::string& n : names) unlink(n.c_str());
  }
};

inline TempFiles& tempFiles() {
  static TempFiles files;
  return files;
}

// A temporary file named from `prefix` that holds `content`, removed at exit;
// empty when it cannot be written. Each call makes its own file.
inline std::string tempFileHolding(const std::string& prefix, const std::string& content) {
  std::string name = "/tmp/" + prefix + "_XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!ok) {
    unlink(name.c_str());
    return "";
  }
  tempFiles().names.push_back(name);
  return name;
}

// Runs `command` once per iteration, timing each run (use with UseManualTime);
// a failing command ends the benchmark with an error.
inline void runProcess(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError("command failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

}  // namespace benchproc
