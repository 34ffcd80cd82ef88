// An RTCM-2 byte stream through the correction record's DGPS input ring and
// message 302's step, in ring-sized pieces, in DGPS mode 1.
#include <cstddef>
#include <cstdint>

#include "satdata/rtcm/rtcm_step.h"
#include "solution/engine_ctx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ruk_engine_ctx* ctx = Core_Context_Bind();
  ctx->nav_config->fix_interval = 1000;
  Core_Set_Dgps_Mode(0);
  Core_Set_Dgps_Mode(1);
  rtcm_ring& r = ctx->corrections->rtcm;
  while (size > 0) {
    size_t room = sizeof(r.buffer) - 1;
    while (room > 0 && size > 0) {
      *r.write = *data++;
      if (++r.write == r.end) r.write = r.start;
      --room;
      --size;
    }
    rtcm_process_input(ctx);
  }
  return 0;
}
