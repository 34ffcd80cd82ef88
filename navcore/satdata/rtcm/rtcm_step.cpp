/*
 * Drains the DGPS input ring into the RTCM framer, one byte at a time, until the read pointer
 * meets the write pointer. The framer state lives in the correction record, so a message cut off
 * here continues on the next call.
 */
#include "satdata/rtcm/rtcm_step.h"

#include "solution/engine_ctx.h"

int rtcm_process_input(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->nav_config == nullptr || ctx->corrections == nullptr ||
      ctx->nav_config->dgps_mode != 1)
    return 0;
  ruk_correction_record* c = ctx->corrections;
  rtcm_ring& r = c->rtcm;
  uint8_t* const first = r.buffer;
  uint8_t* const end = r.buffer + sizeof(r.buffer);
  // A ring whose pointers left its buffer starts empty again.
  if (r.read < first || r.read >= end || r.write < first || r.write >= end) {
    r.start = r.read = r.write = first;
    r.end = end;
    return 0;
  }
  const uint32_t before = c->rtcm_in.stored;
  while (r.read != r.write) {
    const uint8_t b = *r.read;
    if (++r.read == end) r.read = first;
    rtcm_feed(&c->rtcm_in, &b, 1);
  }
  return static_cast<int>(c->rtcm_in.stored - before);
}
