// Fuzz target: property-file lines through the splitter and the key table,
// cut the way the loader reads them (at most 511 characters per line).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shell/host/prop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ruk_config cfg;
  ruk_config_defaults(&cfg);
  char line[RUK_PROP_LINE_LEN + 1];
  size_t pos = 0;
  while (pos < size) {
    size_t n = 0;
    while (pos < size && n < RUK_PROP_LINE_LEN - 1) {
      char c = static_cast<char>(data[pos++]);
      line[n++] = c;
      if (c == '\n') break;
    }
    line[n] = '\0';
    char* key = nullptr;
    char* value = nullptr;
    if (get_prop(line, &key, &value) != 0) break;
    if (key != nullptr && value != nullptr) ruk_set_prop(&cfg, key, value);
  }
  // Text settings stay terminated inside their fields.
  if (std::memchr(cfg.dev_dsp, '\0', sizeof(cfg.dev_dsp)) == nullptr) __builtin_trap();
  if (std::memchr(cfg.dev_gps, '\0', sizeof(cfg.dev_gps)) == nullptr) __builtin_trap();
  return 0;
}
