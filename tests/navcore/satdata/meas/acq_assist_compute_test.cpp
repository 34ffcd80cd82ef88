// Outside acquisition assistance: the stored-time fallback of the engine's
// GPS time, the table built from the store's set (age limits, Doppler and
// code windows, lists, sky) and command 718 applying a set to a cold start.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "satdata/assist/assist_store.h"
#include "satdata/meas/aa_table.h"
#include "satdata/meas/acq_assist_compute.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/orbit/orbit_step.h"
#include "shell/engine/assist_input.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

class AcqAssistCompute : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = Core_Context_Bind();
    assist_store_clear();
    acq_assist_state_clear();
    agpsmgr_init();
    for (int i = 0; i < 32; ++i) ctx->sv_table->usable[i] = 1;
    g = ctx->gps_time;
    g->week = 2000;
    g->week_valid = 1;
    g->time_status = 2;
    g->tow = 1060.5;
    ctx->tick->tick = 50000;
    g->tick = 50000;
  }
  // A set of n SVs (1, 3, 5, ...) with reference time 1000 s, taken at once.
  void put_set(int n) {
    assist_acq_set& a = assist_store_get()->acq;
    std::memset(&a, 0, sizeof a);
    a.ref_tow = 1000.0;
    a.start_seconds = ASSIST_TIME_UNSET + 1000;
    a.sky_present = 1;
    a.count = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) {
      assist_acq_slot& s = a.slot[k];
      s.sv = static_cast<uint8_t>(2 * k + 1);
      s.doppler = static_cast<int16_t>(400 * (k + 1));  // 1000 Hz per step
      s.doppler_rate = -32;
      s.doppler_unc = 50;
      s.code_phase = 0;
      s.int_code_phase = 5;
      s.bit_number = 1;
      s.window = 16;
      s.azimuth = static_cast<uint8_t>(8 * k);
      s.elevation = static_cast<uint8_t>(2 + k);
    }
  }
  ruk_engine_ctx* ctx = nullptr;
  ruk_gps_time* g = nullptr;
  aa_table t{};
};

TEST_F(AcqAssistCompute, GpsTimeTakesTheStoredTimeOnlyWhenCoarseAndWithinItsClassLimit) {
  assist_store* s = assist_store_get();
  auto hold = [&](float var) {
    s->time_valid = 1;
    s->time_tick = g->tick;
    s->time_week = 2001;
    s->time_tow = 7.75;
    s->time_variance = var;
  };
  int16_t week = 0;
  double tow = 0;
  // Status 3 with a valid week: never consulted.
  g->time_status = 3;
  hold(0.5f);
  ASSERT_EQ(Core_Get_GPS_Time(&week, &tow), 1);
  EXPECT_EQ(week, 2000);
  EXPECT_EQ(tow, 1060.0);
  EXPECT_EQ(s->time_valid, 1);
  // No week and no class of its own: a stored time of class 1 (27000 x 1.44
  // = 38880 s^2) makes the time usable.
  g->week_valid = 0;
  g->time_status = 0;
  hold(27000.0f);
  ASSERT_EQ(Core_Get_GPS_Time(&week, &tow), 1);
  EXPECT_EQ(week, 2001);
  EXPECT_EQ(tow, 7.0);
  // 28000 x 1.44 = 40320 s^2 is past class 1: ignored.
  hold(28000.0f);
  EXPECT_EQ(Core_Get_GPS_Time(&week, &tow), 0);
  // Status 2 gives way only to a better class.
  g->week_valid = 1;
  g->time_status = 2;
  hold(300.0f);  // 432: class 1
  ASSERT_EQ(Core_Get_GPS_Time(&week, &tow), 1);
  EXPECT_EQ(week, 2000);
  hold(1.0f);  // 1.44: class 4
  ASSERT_EQ(Core_Get_GPS_Time(&week, &tow), 1);
  EXPECT_EQ(week, 2001);
  EXPECT_EQ(gps_time_class_of_variance(40000.0f), 1);
  EXPECT_EQ(gps_time_class_of_variance(40000.5f), 0);
}

TEST_F(AcqAssistCompute, BuildsEntriesListsAndSkyFromTheSet) {
  put_set(4);
  ctx->sv_table->usable[4] = 0;  // SV 5: assisted but not usable
  ASSERT_EQ(acq_assist_compute(ctx, &t, ctx->sky), 1);
  EXPECT_EQ(t.entry_count, 3);
  EXPECT_EQ(t.list1_count, 3);
  EXPECT_EQ(t.list1[0], 1);
  EXPECT_EQ(t.list1[2], 7);
  EXPECT_EQ(t.list2_count, 1);
  EXPECT_EQ(t.list2[0], 5);
  EXPECT_EQ(t.sv_entry[4], -1);
  const aa_entry* e = aa_entry_of(&t, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->tick, 50000u);
  // Age 60 s: 2000 Hz, less 0.5 Hz/s over 60 s, clock centre 0.
  EXPECT_EQ(e->doppler, 1970);
  EXPECT_EQ(e->doppler_rate, -33);  // -32/64 Hz/s as Hz/s x 65.536
  // 50 Hz + 789 Hz of a clock with a known week + 60 x 0.936 + 30, plus 10
  // for a time of 30 s.
  EXPECT_EQ(e->doppler_unc, static_cast<uint16_t>(50 + 789 + 60 * 0.936 + 30 + 10));
  // Status 2 is 30 s of time: the code is unknown, its window the whole ms.
  EXPECT_EQ(e->code_unc, 512);
  EXPECT_EQ(e->code_known, 0);
  EXPECT_EQ(ctx->sky->elevation[2], 33);  // index 3 x 11.25, whole degrees
  EXPECT_EQ(ctx->sky->azimuth[2], 90);
}

TEST_F(AcqAssistCompute, FineTimeGivesTheCodeAsTimeOfTransmission) {
  put_set(4);
  g->time_status = 9;  // 5 ms: 1498962 m, still loose for the code
  ASSERT_EQ(acq_assist_compute(ctx, &t, nullptr), 1);
  EXPECT_EQ(aa_entry_of(&t, 1)->code_unc, 512);
  g->time_status = 11;  // fine time: the fix's 3000 m
  ctx->fix->clock_unc = 3000.0f;
  ASSERT_EQ(acq_assist_compute(ctx, &t, nullptr), 1);
  const aa_entry* e = aa_entry_of(&t, 1);
  // 5 + 20 ms into the 80 ms before the reference, less 80: 55 ms before it.
  const int32_t ms = 1000000 - 55;
  EXPECT_EQ(e->code_known, 1);
  EXPECT_EQ(e->blocks, ms / 1500);
  EXPECT_EQ(e->chips, (ms % 1500) * 1023);
  // 16 chips + 3000 m x 0.01024 + |window x 60 s x 0.00065|.
  EXPECT_EQ(e->doppler_unc, static_cast<uint16_t>(50 + 789 + 60 * 0.936 + 30));
  EXPECT_EQ(e->code_unc, static_cast<uint16_t>(16 + 3000 * 0.01024 + e->doppler_unc * 60 * 0.00064946647));
}

TEST_F(AcqAssistCompute, RefusesOldSetsWarmStartsAndTooFewSvs) {
  put_set(4);
  g->tow = 1061.0;  // 61 s old
  EXPECT_EQ(acq_assist_compute(ctx, &t, nullptr), 0);
  EXPECT_EQ(acq_assist_state_get()->ref_tow, ACQ_REF_NONE);
  g->tow = 1060.9;  // 60 s
  EXPECT_EQ(acq_assist_compute(ctx, &t, nullptr), 1);
  ctx->filter->first_fix_tick = 1;  // a fix was made: not a cold start
  EXPECT_EQ(acq_assist_compute(ctx, &t, nullptr), 0);
  ctx->filter->first_fix_tick = 0;
  acq_assist_state_clear();
  put_set(3);
  EXPECT_EQ(acq_assist_compute(ctx, &t, nullptr), 0);
  g->time_status = 0;  // 100000 s of time: too loose
  put_set(4);
  EXPECT_EQ(acq_assist_compute(ctx, &t, nullptr), 0);
}

// Command 718 in the layout of the command table.
std::vector<uint8_t> acq_rec(uint8_t sv, int32_t tow80, int16_t dop) {
  std::vector<uint8_t> r(104, 0);
  nvb::put16(r.data(), 718);
  r[4] = sv;
  nvb::put32(r.data() + 8, static_cast<uint32_t>(tow80));
  nvb::put16(r.data() + 12, static_cast<uint16_t>(dop));
  r[15] = 2;  // 50 Hz
  nvb::put16(r.data() + 16, 100);
  r[18] = 3;
  r[19] = 0;
  r[20] = 8;  // 12 chips
  r[21] = 127;
  r[22] = 127;
  return r;
}

TEST_F(AcqAssistCompute, Command718TimesAColdStartAndFillsTheTable) {
  ctx->aa = &t;
  g->week_valid = 0;
  g->time_status = 0;
  g->tow = 0;
  ASSERT_EQ(agpsmgr_set_op_mode(2), 1);
  const int32_t tow80 = 12500;  // 1000 s
  for (uint8_t sv : {2, 4, 6, 8}) ASSERT_EQ(assist_input_record(acq_rec(sv, tow80, 100).data(), 104), 1);
  EXPECT_EQ(assist_input_record(acq_rec(4, tow80, 100).data(), 104), 0);  // duplicated
  EXPECT_EQ(g->time_status, 2u);
  EXPECT_DOUBLE_EQ(g->tow, 1000.0);
  EXPECT_EQ(t.entry_count, 4);
  EXPECT_EQ(aa_entry_of(&t, 8)->doppler, 250);
  EXPECT_EQ(agps_assist()->acq_used, 1);
  // Outside mode 2 the record is acknowledged but not taken.
  ASSERT_EQ(agpsmgr_set_op_mode(1), 1);
  EXPECT_EQ(assist_input_record(acq_rec(10, tow80, 100).data(), 104), 1);
  EXPECT_EQ(assist_store_get()->acq.count, 4);
}

}  // namespace
