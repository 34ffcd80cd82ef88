// Fuzzes the log stand-in with arbitrary tags and texts, including format
// characters passed through "%s".
#include "android/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setenv("HN_ANDROID_LOG_FILE", "/dev/null", 1);
  if (size == 0) return 0;
  size_t split = data[0] % size;
  std::string tag(reinterpret_cast<const char*>(data) + 1, split > 0 ? split - 1 : 0);
  std::string text(reinterpret_cast<const char*>(data) + split, size - split);
  __android_log_print(static_cast<int>(data[0] % 10), tag.c_str(), "%s", text.c_str());
  return 0;
}
