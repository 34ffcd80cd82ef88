// Helpers of the benchmarks that time a whole tool process beside an outside
// tool's: where the build's tools are, a temporary file holding the input,
// the wall time of one command per iteration, the CPU time of a command, the
// files a corpus script writes, and mutool draw's CPU time per page.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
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

// CPU seconds (user and system) that command's processes took; -1 when it
// failed.
inline double cpuSeconds(const std::string& command) {
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(command.c_str()) != 0) return -1.0;
  getrusage(RUSAGE_CHILDREN, &after);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
}

// Temporary directories removed with what they hold when the benchmark
// exits.
struct TempDirectories {
  std::vector<std::string> paths;
  ~TempDirectories() {
    for (const std::string& p : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(p, ignored);
    }
  }
};

inline TempDirectories& tempDirectories() {
  static TempDirectories directories;
  return directories;
}

// The PDF files that a corpus script (a path below the source tree, with its
// arguments) writes into a new scratch directory (removed at exit), in the
// order it prints them.
inline std::vector<std::string> generateCorpus(const std::string& sourceDir, const std::string& script,
                                               const std::string& args = "") {
  std::vector<std::string> out;
  char dir[] = "/tmp/benchcorpus.XXXXXX";
  if (mkdtemp(dir) == nullptr) return out;
  tempDirectories().paths.push_back(dir);
  const std::string cmd = "/usr/bin/python3 " + sourceDir + "/" + script + " " + dir + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".pdf") == 0) out.push_back(s);
  }
  pclose(p);
  return out;
}

// mutool draw's CPU seconds for page 1 of each file at dpi, single-threaded,
// averaged over the files: a run drawing the page ten times less a run
// drawing it once, over nine (so opening the file is left out).
inline double mutoolSecondsPerPage(const std::vector<std::string>& files, int dpi) {
  if (files.empty()) return 0;
  double total = 0;
  for (const std::string& file : files) {
    const std::string draw =
        "/usr/bin/mutool draw -q -r " + std::to_string(dpi) + " -F pnm -o /dev/null '" + file + "' ";
    const double ten = cpuSeconds(draw + "1,1,1,1,1,1,1,1,1,1 2>/dev/null");
    const double one = cpuSeconds(draw + "1 2>/dev/null");
    total += (ten - one) / 9;
  }
  return total / static_cast<double>(files.size());
}

}  // namespace benchproc
