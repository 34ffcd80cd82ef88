/*
 * Drives the engine's public Core_ calls against a bound context and checks both their return
 * values and the fields behind them. The fixture binds the context before each test. Tests then
 * write inputs straight into its sub-blocks (fix, sv_table, meas, corrections, filter) and read
 * the outcome through a getter, or call a setter and inspect the block. Several tests depend on
 * call order, since an accepted setting changes what a later setter allows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "solution/engine_ctx.h"

namespace {

class EngineCtx : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = Core_Context_Bind(); }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(EngineCtx, BindingPublishesTheContext) {
  EXPECT_EQ(Core_Get_Context(), ctx_);
  EXPECT_EQ(Core_Get_Run_State(), 2u);
  EXPECT_EQ(ctx_->spare, nullptr);
  EXPECT_EQ(ctx_->geo_select_state, 0u);
  EXPECT_NE(ctx_->fix, nullptr);
  EXPECT_NE(ctx_->sbas_geo, nullptr);
  // The tick is written through the context and read back through the getter, which shows that
  // both reach the same storage.
  ctx_->tick->tick = 1234;
  EXPECT_EQ(Core_Get_TTick(), 1234u);
}

TEST_F(EngineCtx, FixControlChecksIntervalsAndOutputRate) {
  // The message rates come first because the fix interval is judged by the output they cause: 1176
  // bytes per second at 1000 ms becomes ten times that at 100 ms and is refused.
  EXPECT_EQ(Core_Set_Nmea_Rates(0x01010101u, 0x01010101u, 0x01010101u), 1);
  EXPECT_EQ(Core_Set_Fix_Control(1000, 0, 0, 0, 0), 1);   // 1176 bytes per second
  EXPECT_EQ(Core_Set_Fix_Control(100, 0, 0, 0, 0), 0);    // 11760
  // A nonzero second or third interval of 500 ms is refused beside a first of 1000 ms, while 1000
  // and 2000 pass.
  EXPECT_EQ(Core_Set_Fix_Control(1000, 500, 0, 0, 0), 0);
  EXPECT_EQ(Core_Set_Fix_Control(1000, 0, 500, 0, 0), 0);
  EXPECT_EQ(Core_Set_Fix_Control(1000, 1000, 2000, 0, 0), 1);
  EXPECT_EQ(Core_Set_Fix_Control(1000, 0, 0, -1.0f, 0), 0);
  EXPECT_EQ(Core_Set_Fix_Control(0, 0, 0, 0, 0), 0);
  uint32_t a, b, c;
  float x, y;
  // The two refused calls just above must store nothing, so the getter still shows 1000, 1000 and
  // 2000 from the last accepted one.
  Core_Get_Fix_Control(&a, &b, &c, &x, &y);
  EXPECT_EQ(a, 1000u);
  EXPECT_EQ(b, 1000u);
  EXPECT_EQ(c, 2000u);
}

TEST_F(EngineCtx, SettersAcceptTheirRangesOnly) {
  struct Case {
    int (*set)(uint32_t);
    uint32_t value;
    int want;
  };
  // The values sit on the edges of the ranges. For the SBAS PRN, 0 is allowed apart from the range
  // that ends at 138, while 119 and 139 fall outside.
  const Case cases[] = {
      {Core_Set_Sbas_Prn, 0, 1},   {Core_Set_Sbas_Prn, 138, 1}, {Core_Set_Sbas_Prn, 119, 0},
      {Core_Set_Sbas_Prn, 139, 0}, {Core_Set_Nav_Setting4, 1, 1}, {Core_Set_Nav_Setting4, 2, 0},
      {Core_Set_Nav_Setting5, 0, 1}, {Core_Set_Nav_Setting5, 5, 0}, {Core_Set_Sbas_Flag, 1, 1},
      {Core_Set_Sbas_Flag, 2, 0},  {Core_Set_Nav_Setting1, 0x1FF, 1}, {Core_Set_Session_Param, 7, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.set(c.value), c.want) << c.value;
  // 0x1FF was accepted, yet the field holds 0xFF, so success does not mean that the value was
  // stored unchanged.
  EXPECT_EQ(ctx_->nav_config->setting1, 0xFF);
  EXPECT_EQ(Core_Set_Option_Level(5, 0), 1);
  EXPECT_EQ(Core_Set_Option_Level(6, 0), 0);
  EXPECT_EQ(ctx_->nav_config->option_level, 5u);
}

TEST_F(EngineCtx, DgpsModeNeedsTheFixInterval) {
  // With no messages to send, the 100 ms interval passes the output rate check and can be used
  // below.
  Core_Set_Nmea_Rates(0, 0, 0);
  ASSERT_EQ(Core_Set_Fix_Control(100, 0, 0, 0, 0), 1);
  // At 100 ms mode 2 is refused but mode 0 is still accepted. Mode 1 passes once the interval is
  // back at 1000 ms.
  EXPECT_EQ(Core_Set_Dgps_Mode(2), 0);
  EXPECT_EQ(Core_Set_Dgps_Mode(0), 1);
  EXPECT_EQ(Core_Set_Dgps_Mode(4), 0);
  ASSERT_EQ(Core_Set_Fix_Control(1000, 0, 0, 0, 0), 1);
  // The read pointer is moved ten bytes on so that a rewind shows. Going from mode 0 to 1 rewinds
  // it to the start of the buffer.
  ctx_->corrections->rtcm.read = ctx_->corrections->rtcm.buffer + 10;
  EXPECT_EQ(Core_Set_Dgps_Mode(1), 1);
  EXPECT_EQ(ctx_->corrections->rtcm.read, ctx_->corrections->rtcm.buffer);
  ctx_->corrections->rtcm.read = ctx_->corrections->rtcm.buffer + 10;
  EXPECT_EQ(Core_Set_Dgps_Mode(1), 1);  // same mode: nothing reset
  EXPECT_EQ(ctx_->corrections->rtcm.read, ctx_->corrections->rtcm.buffer + 10);
}

TEST_F(EngineCtx, ExportLimitsAreStrict) {
  struct Case {
    float speed;
    double height;
    int want;
  };
  // Refusal needs both limits exceeded: 515.0 at 20000 passes on speed, 515.1 at 18270 passes on
  // height, and 515.1 at 18270.1 fails.
  const Case cases[] = {{515.0f, 20000.0, 1}, {515.1f, 18270.0, 1}, {515.1f, 18270.1, 0},
                        {0.0f, 0.0, 1}};
  for (const Case& c : cases) {
    ctx_->fix->speed3d = c.speed;
    ctx_->fix->height = c.height;
    EXPECT_EQ(Core_Check_Export_Limits(), c.want) << c.speed << " " << c.height;
  }
}

TEST_F(EngineCtx, SvMaskClearsUsableFlags) {
  std::memset(ctx_->sv_table->usable, 1, RUK_MAX_SV);
  uint8_t mask[RUK_MAX_SV] = {};
  // A set mask byte clears the usable flag at the same index and leaves its neighbours alone.
  mask[4] = 1;
  EXPECT_EQ(Core_Set_Sv_Mask(mask), 1);
  uint8_t usable[RUK_MAX_SV];
  Core_Get_Sv_Usable_List(usable);
  EXPECT_EQ(usable[4], 0);
  EXPECT_EQ(usable[5], 1);
  uint8_t back[RUK_MAX_SV];
  Core_Get_Sv_Mask(back);
  EXPECT_EQ(std::memcmp(back, mask, RUK_MAX_SV), 0);
}

TEST_F(EngineCtx, PerSvGettersRefuseNumbersOutside1To32) {
  uint8_t buf[100] = {};
  // Tables are indexed from 0 and the getters from SV 1, so entry 0 answers for SV 1 and entry 31
  // for SV 32. The return value is the stored flag itself, here 2.
  ctx_->sv_table->alm_flag[0] = 2;
  ctx_->sv_table->alm[0][0] = 0xAB;
  EXPECT_EQ(Core_Get_Almanac(0, buf), 0);
  EXPECT_EQ(Core_Get_Almanac(33, buf), 0);
  // A refused number must leave the caller's buffer untouched.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(Core_Get_Almanac(1, buf), 2);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(Core_Get_Ephemeris(1, buf), 0);
  ctx_->sv_table->eph_state[31] = 1;
  EXPECT_EQ(Core_Get_Ephemeris(32, buf), 1);
  ctx_->meas->sv[3] = 7;
  ctx_->meas->track_flags[3] = 0x0300;
  ctx_->meas->doppler[3] = -1234.5f;
  EXPECT_EQ(Core_Get_Chan_Index(7), 3);
  // 32 means that no channel was found, one past the last channel index. Number 0 gets it too.
  EXPECT_EQ(Core_Get_Chan_Index(8), 32);
  EXPECT_EQ(Core_Get_Chan_Index(0), 32);
  // The state comes from the upper byte of the flags: 0x0300 reads as 3.
  EXPECT_EQ(Core_Get_Chan_State(7), 3);
  float hz = 0;
  EXPECT_EQ(Core_Get_Chan_Doppler(7, &hz), 1);
  EXPECT_FLOAT_EQ(hz, -1234.5f);
  EXPECT_EQ(Core_Get_Chan_Doppler(8, &hz), 0);
}

TEST_F(EngineCtx, FixTimeMovesBackByTheClockBias) {
  ctx_->fix->week = 2000;
  ctx_->fix->tow = 0.5;
  ctx_->fix->clock_bias = 1.0;
  ctx_->fix->tick = 77;
  int16_t week;
  double tow;
  uint32_t word;
  Core_Get_Fix_Time(&week, &tow, nullptr, &word);
  // 0.5 s less a bias of 1.0 s is -0.5 s, which borrows a week: 604800 - 0.5 = 604799.5 in week
  // 1999.
  EXPECT_EQ(week, 1999);
  EXPECT_DOUBLE_EQ(tow, 604799.5);
  EXPECT_EQ(word, 77u);
}

TEST_F(EngineCtx, RestartConditionAndFreqOffset) {
  EXPECT_EQ(Core_Get_Restart_Condition(nullptr), 2);  // time class 0
  for (int i = 0; i < 5; ++i) {
    ctx_->sv_table->usable[i] = 1;
    ctx_->sv_table->eph_state[i] = 1;
  }
  ctx_->fix->time_class = 5;
  ctx_->fix->status_bytes[0] = 1;
  int e = 0;
  EXPECT_EQ(Core_Get_Restart_Condition(&e), 0);
  EXPECT_EQ(e, 5);
  // Clearing this one byte is enough to go from 0 back to 2, with the SVs and the time class
  // unchanged.
  ctx_->fix->status_bytes[0] = 0;
  EXPECT_EQ(Core_Get_Restart_Condition(&e), 2);

  int16_t hz = 1;
  float unc = 0;
  // Without a stored week the call returns 0 but still fills both outputs, with no offset and a
  // wide uncertainty.
  EXPECT_EQ(Core_Get_Clock_Freq_Offset(&hz, &unc), 0);
  EXPECT_EQ(hz, 0);
  EXPECT_FLOAT_EQ(unc, 3947.0f);
  ctx_->stored_time->week = 2000;
  ctx_->fix->clock_drift = 1e-7;
  EXPECT_EQ(Core_Get_Clock_Freq_Offset(&hz, &unc), 1);
  // The drift times minus the speed of light, over the L1 wavelength, is about -157.5 Hz. The cast
  // cuts it to -157.
  EXPECT_EQ(hz, static_cast<int16_t>(1e-7 * -299792458.0 / 0.19029367279836487));
  EXPECT_FLOAT_EQ(unc, 789.0f);
}

TEST_F(EngineCtx, GeoNavKeepsAHeldPrn) {
  const double v[3] = {1, 2, 3}, clk[2] = {4, 5};
  EXPECT_EQ(Core_Set_Geo_Nav(119, 1, 0, 0, 0, v, v, v, clk), 0);
  EXPECT_EQ(Core_Set_Geo_Nav(124, 0x7FFFFFFF, 1, 10.0, 0, v, v, v, clk), 1);
  // While 124 is held with 0x7FFFFFFF, another PRN is refused. 124 may still update itself, and
  // after its update with 5 the call for 126 goes through.
  EXPECT_EQ(Core_Set_Geo_Nav(126, 5, 1, 10.0, 0, v, v, v, clk), 0);
  EXPECT_EQ(Core_Set_Geo_Nav(124, 5, 1, 11.0, 0, v, v, v, clk), 1);
  EXPECT_EQ(Core_Set_Geo_Nav(126, 6, 1, 12.0, 0, v, v, v, clk), 1);
  EXPECT_EQ(ctx_->corrections->geo.prn, 126);
}

TEST_F(EngineCtx, SkyListFromChannelsGeoAndSolutionSlots) {
  ctx_->meas_block->channel_count = 2;
  ctx_->meas_block->status[0].sv = 5;
  ctx_->meas_block->status[1].sv = 40;  // out of range: skipped
  ctx_->sky->elevation[4] = 45;
  ctx_->sky->azimuth[4] = 300;
  ctx_->nav_config->sbas_active = 1;
  ctx_->sbas_geo->prn = 129;
  ctx_->sbas_geo->elevation = 20;
  ctx_->sbas_geo->azimuth = 90;
  ctx_->fix->slot_sv[0] = 5;   // already tracked
  ctx_->fix->slot_signal[0] = 9;
  ctx_->fix->slot_sv[1] = 9;
  ctx_->fix->slot_signal[1] = 4;
  ctx_->fix->slot_sv[2] = 10;
  ctx_->fix->slot_signal[2] = 3;  // too weak
  // The list has 32 SV numbers, then 32 signed elevations, then 32 azimuths of two bytes, low byte
  // first: 32 + 32 + 64 = 128 bytes.
  uint8_t buf[128];
  ASSERT_EQ(Core_Get_Sky_List(buf), 1);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[32], 45);
  EXPECT_EQ(buf[64] | (buf[65] << 8), 300);
  // The skipped channel leaves no gap, so the SBAS satellite takes entry 1 and the first new
  // solution slot takes entry 2.
  EXPECT_EQ(buf[1], 129);
  EXPECT_EQ(buf[33], 20);
  EXPECT_EQ(buf[66] | (buf[67] << 8), 90);
  EXPECT_EQ(buf[2], 9);
  // SV 9 was given no elevation, which the list shows as -99.
  EXPECT_EQ(static_cast<int8_t>(buf[34]), -99);
  EXPECT_EQ(buf[3], 0);
}

TEST_F(EngineCtx, FilterStatusAndTimeChange) {
  ctx_->gps_time->time_set_count = 3;
  uint8_t b = 9;
  Core_Get_Time_Changed(&b);
  // The count of 3 is reported as a plain 1, and acknowledging it brings the answer to 0.
  EXPECT_EQ(b, 1);
  Core_Ack_Time_Changed();
  Core_Get_Time_Changed(&b);
  EXPECT_EQ(b, 0);
  ctx_->filter->reset_reason = 68;
  Core_Get_Reset_Pending(&b);
  EXPECT_EQ(b, 1);
  // Reason 68 reads as pending at counter 0 but not at 2. Reason 25 does not read as pending even
  // at 0.
  ctx_->filter->reset_counter = 2;
  Core_Get_Reset_Pending(&b);
  EXPECT_EQ(b, 0);
  ctx_->filter->reset_reason = 25;
  ctx_->filter->reset_counter = 0;
  Core_Get_Reset_Pending(&b);
  EXPECT_EQ(b, 0);
}

}  // namespace
