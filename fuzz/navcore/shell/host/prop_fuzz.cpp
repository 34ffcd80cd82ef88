// Fuzz target: a property file read by the loader's own line reader (lines
// of at most 511 characters, the rest of a longer line skipped) through the
// splitter and the key table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/host/prop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruk_config cfg;
  ruk_config_defaults(&cfg);
  // fmemopen refuses a size of 0; one spare byte keeps the copy non-empty.
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back(0);
  FILE* f = fmemopen(copy.data(), size == 0 ? 1 : size, "rb");
  if (f == nullptr) return 0;
  read_prop_stream(&cfg, f);
  std::fclose(f);
  // Text settings stay terminated inside their fields.
  if (std::memchr(cfg.dev_dsp, '\0', sizeof(cfg.dev_dsp)) == nullptr) __builtin_trap();
  if (std::memchr(cfg.dev_gps, '\0', sizeof(cfg.dev_gps)) == nullptr) __builtin_trap();
  if (std::memchr(cfg.socket_addr, '\0', sizeof(cfg.socket_addr)) == nullptr) __builtin_trap();
  return 0;
}
