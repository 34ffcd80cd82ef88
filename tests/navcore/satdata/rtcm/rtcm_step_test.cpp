// The RTCM step in process: bytes written into the correction record's
// DGPS input ring are decoded when the engine takes message 302, only in
// DGPS mode 1, across the ring's wrap.
#include <gtest/gtest.h>

#include "navcore/satdata/rtcm/rtcm_encode.h"
#include "satdata/rtcm/rtcm_step.h"
#include "shell/engine/engine_msgs.h"
#include "solution/engine_ctx.h"

namespace {

void ring_write_bytes(rtcm_ring* r, const std::vector<uint8_t>& b) {
  for (uint8_t v : b) {
    *r->write = v;
    if (++r->write == r->end) r->write = r->start;
  }
}

TEST(RtcmStep, RingBytesAreDecodedOnMessage302InModeOne) {
  ruk_engine_ctx* ctx = Core_Context_Bind();
  ctx->nav_config->fix_interval = 1000;
  rtcm_encoder e;
  e.corrections(1, 12, 500, 0, 0, {{6, 0, 2, -1500, 20, 7}, {30, 0, 0, 100, 0, 8}});
  const std::vector<uint8_t> bytes = e.bytes();

  rtcm_ring& r = ctx->corrections->rtcm;
  ASSERT_EQ(Core_Set_Dgps_Mode(2), 1);
  r.start = r.read = r.write = r.buffer;
  r.end = r.buffer + sizeof(r.buffer);
  ring_write_bytes(&r, bytes);
  engine_msg_handle(302, nullptr, 0);
  EXPECT_FALSE(ctx->corrections->rtcm_in.corr[5].valid) << "SBAS mode takes no RTCM";

  ASSERT_EQ(Core_Set_Dgps_Mode(1), 1);
  // Start near the end of the buffer so the frame wraps.
  r.read = r.write = r.buffer + sizeof(r.buffer) - 7;
  ring_write_bytes(&r, bytes);
  engine_msg_handle(302, nullptr, 0);
  EXPECT_EQ(r.read, r.write);
  const rtcm_sv_corr& c = ctx->corrections->rtcm_in.corr[5];
  ASSERT_TRUE(c.valid);
  EXPECT_NEAR(c.prc, -30.0, 1e-5);
  EXPECT_EQ(c.iod, 7);
  EXPECT_EQ(c.station, 12);
  EXPECT_TRUE(ctx->corrections->rtcm_in.corr[29].valid);

  r.read = r.end;  // a damaged ring is reset, not followed
  EXPECT_EQ(rtcm_process_input(ctx), 0);
  EXPECT_EQ(r.read, r.buffer);
}

}  // namespace
