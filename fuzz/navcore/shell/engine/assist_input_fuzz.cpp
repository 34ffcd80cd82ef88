// Fuzz target: arbitrary bytes as assistance records of commands 710 to 720
// (the command number from the first byte, the fields as given), then the
// store's readers and the SV table's refresh at a time from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/subframe/svtable.h"
#include "shell/engine/assist_input.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ruk_engine_ctx* c = [] {
    ruk_engine_ctx* x = Core_Context_Bind();
    agpsmgr_init();
    return x;
  }();
  for (size_t at = 0; at < size; at += 104) {
    uint8_t r[104] = {};
    const size_t n = size - at < 104 ? size - at : 104;
    std::memcpy(r, data + at, n);
    const uint16_t cmd = static_cast<uint16_t>(710 + r[0] % 11);
    r[0] = static_cast<uint8_t>(cmd);
    r[1] = static_cast<uint8_t>(cmd >> 8);
    const int rc = assist_input_record(r, sizeof r);
    if (rc != 0 && rc != 1) __builtin_trap();
  }
  int32_t now = 0;
  if (size >= 4) std::memcpy(&now, data, 4);
  eph_raw e;
  alm_raw a;
  for (int sv = 0; sv <= 33; ++sv) {
    assist_get_ephemeris(sv, now, &e);
    assist_get_almanac(sv, now, &a);
  }
  int32_t stamp;
  uint8_t buf[16];
  assist_get_iono(now, &stamp, buf);
  assist_get_utc(now, &stamp, buf);
  assist_acq_input in;
  assist_get_acq_input(&in);
  navmsg_store_subframe(c->decoder, now, c->sky, c->sv_table);
  assist_store_clear();
  return 0;
}
