/*
 * Keeps three path buffers that one call rewrites from a common directory prefix and the getters
 * hand out directly.
 */
#include "paths.h"

#include <cstdio>
#include <cstring>

namespace {

// 250 plus the 13 characters of STDTESTIF.BIN and the terminator make 264, so the longest accepted
// directory exactly fills kPathBuf.
constexpr size_t kMaxDir = 250;
constexpr size_t kPathBuf = 264;

char g_archive[kPathBuf] = "ARC.BIN";
char g_store[kPathBuf] = "HRZ.BIN";
char g_enable[kPathBuf] = "STDTESTIF.BIN";

}  // namespace

int hrz_paths_set(const char* dir) {
  if (dir == nullptr || std::strlen(dir) > kMaxDir) return 0;
  std::snprintf(g_archive, kPathBuf, "%sARC.BIN", dir);
  std::snprintf(g_store, kPathBuf, "%sHRZ.BIN", dir);
  std::snprintf(g_enable, kPathBuf, "%sSTDTESTIF.BIN", dir);
  return 1;
}

const char* hrz_path_archive() { return g_archive; }
const char* hrz_path_store() { return g_store; }
const char* hrz_path_enable() { return g_enable; }
