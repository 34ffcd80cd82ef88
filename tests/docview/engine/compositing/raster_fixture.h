// An engine context entered by the test thread, with the raster context of
// its arena, for the compositing and rasteriser tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/compositing/pixel_source.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace rastertest {

struct RasterFixture : testing::Test {
  lumora::AppContext app;
  lumora::EngineLockScope lock{&app, 0, 16384, 4096};
  lumora::raster::RasterContext rc{&app};
};

// A plane of caller-owned bytes: w x h pixels of n components, pixelStep
// bytes apart, rows rowStride apart.
struct OwnedPlane {
  std::vector<uint8_t> bytes;
  lumora::IntRect rect;
  lumora::raster::PlaneLayout layout;
  lumora::raster::PlaneDescriptor desc;

  OwnedPlane(lumora::IntRect r, lumora::raster::PlaneLayout l, size_t size, uint8_t fill)
      : bytes(size, fill), rect(r), layout(l), desc{bytes.data(), &rect, &layout} {}
};

// Runtime error code thrown by f, or -1 when it returns.
template <typename F>
int runtimeCode(F&& f) {
  try {
    f();
  } catch (const lumora::error& e) {
    return e.code;
  }
  return -1;
}

}  // namespace rastertest

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace rastertest {

// A fresh directory for one test's files, removed with the object.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/rastertest.XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p != nullptr ? p : "";
  }
  ~ScratchDir() {
    if (!path.empty()) {
      std::string cmd = "rm -rf '" + path + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The Debian interpreter, which sees the python3-numpy and python3-cairo
// packages (a python3 earlier in PATH may not).
inline std::string pythonInterpreter() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs a shell command; its output (standard output and error) is returned
// and true stored in *ok when it exits with status 0.
inline std::string runCommand(const std::string& cmd, bool* ok) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Runs a Python 3 script (with numpy / cairo as it imports them) in dir;
// its standard output is returned and its exit status stored.
inline std::string runPython(const ScratchDir& dir, const std::string& script, int* status) {
  std::string scriptPath = dir.file("script.py");
  std::ofstream(scriptPath) << script;
  std::string cmd = "cd '" + dir.path + "' && " + pythonInterpreter() + " '" + scriptPath + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

}  // namespace rastertest
