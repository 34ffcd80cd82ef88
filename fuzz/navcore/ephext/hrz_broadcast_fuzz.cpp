// Arbitrary hand-over ephemerides through the service, then generation.
// The input is a run of 97-byte records (satellite byte, 24 little-endian
// words); the generator then takes a bounded number of steps. Each input
// starts from fresh files.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ephext/le_bytes.h"
#include "ephext/model_image.h"
#include "ephext/service.h"

#include "fuzz/navcore/scratch_dir.h"

namespace {

const std::string& dir() { return fuzzscratch::scratch_dir("/tmp/hrzbcfuzzXXXXXX"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"ARC.BIN", "HRZ.BIN"}) std::remove((dir() + name).c_str());
  hrz_model_image_override(nullptr);
  if (hrz_api_set_path(dir().c_str()) != 1 || hrz_api_init() != 1) return 0;
  size_t i = 0;
  for (; i + 97 <= size; i += 97) {
    uint32_t words[24];
    for (int k = 0; k < 24; ++k) words[k] = hrz_get_u32(data + i + 1 + 4 * k);
    hrz_api_put_broadcast_eph(data[i] % 34, words);
  }
  // A trailing byte sets how many generation steps follow (at most 8).
  const int steps = i < size ? data[i] % 9 : 0;
  if (steps > 0 && hrz_api_check_status(0, 0) != 0)
    for (int k = 0; k < steps && hrz_api_generate(0, 0) == 0; ++k) {
    }
  uint8_t flags[32], rec[48];
  hrz_api_get_sv_flags(0, 0, flags);
  for (int sv = 1; sv <= 32; ++sv) hrz_api_get_predicted_eph(sv, 0, 0, rec);
  return 0;
}
