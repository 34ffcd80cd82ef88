// NMEA sentence block from arbitrary fix reports (any doubles, counts and sky
// entries): nothing may trap, every written line must be a whole sentence of
// at most 128 bytes, with no non-finite value, and the block must fit its
// buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/engine/nmea_gen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nmea_report r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
  char block[1024];
  const size_t n = nmea_format_block(&r, block, sizeof block);
  if (n >= sizeof block) std::abort();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (block[i] != '\n') continue;
    const size_t len = i + 1 - start;
    if (len > 128 || block[start] != '$' || len < 6 || block[i - 1] != '\r' || block[i - 4] != '*') {
      std::abort();
    }
    start = i + 1;
  }
  if (start != n) std::abort();
  block[n] = '\0';
  if (std::strstr(block, "nan") || std::strstr(block, "inf")) std::abort();
  return 0;
}
