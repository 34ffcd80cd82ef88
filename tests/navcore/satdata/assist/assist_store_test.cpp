// The assistance store's readers: expiry of each kind, variance growth of
// the time aid, the once-only hand-out of ephemerides with the week
// roll-over repair, and the acquisition-assistance input's code move.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/orbit/eph_words.h"

namespace {

class AssistStore : public ::testing::Test {
 protected:
  void SetUp() override { assist_store_clear(); }
  assist_store& s = *assist_store_get();
};

TEST_F(AssistStore, TimeAidLastsThreeAndAHalfSecondsAndGrowsItsVariance) {
  s.time_valid = 1;
  s.time_tick = 1000;
  s.time_week = 1316;
  s.time_tow = 604799.5;
  s.time_variance = 1.0f;
  s.drift_known = 1;
  s.drift2 = 0.0;
  s.drift2_unc = 3e-6f;
  int16_t week;
  double tow;
  float var;
  uint8_t q;
  ASSERT_EQ(assist_get_time(4000, &week, &tow, &var, &q), 1);
  EXPECT_EQ(week, 1317);  // moved over the week's end
  EXPECT_NEAR(tow, 2.5, 1e-6);
  EXPECT_NEAR(var, 1.0f + (3.0f * 3e-6f / 3.0f) * (3.0f * 3e-6f / 3.0f), 1e-12);
  ASSERT_EQ(assist_get_time_scaled(4500, &week, &tow, &var, &q), 1);  // 3500 ms: still held
  EXPECT_NEAR(var, 1.44f, 1e-5);
  EXPECT_EQ(assist_get_time(4501, &week, &tow, &var, &q), 0);
  EXPECT_EQ(s.time_valid, 0);
}

TEST_F(AssistStore, UndatedUtcRecordIsDatedThenExpiresAfterTwoWeeks) {
  s.utc_present = 1;
  s.utc[0] = 7;
  const int32_t now = 796000000;
  int32_t stamp;
  uint8_t out[16];
  EXPECT_EQ(assist_get_utc(0, &stamp, out), 0);  // no time: not dated, not handed out
  ASSERT_EQ(assist_get_utc(now, &stamp, out), 1);
  EXPECT_EQ(stamp, now - 900);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(assist_get_utc(now - 900 + 1209600, &stamp, out), 1);
  EXPECT_EQ(assist_get_utc(now - 900 + 1209601, &stamp, out), 0);
  EXPECT_EQ(s.utc_present, 0);
}

TEST_F(AssistStore, AlmanacFromTheFutureIsHeldBackBeyondFortyNineSeconds) {
  const int32_t now = 796000000;
  alm_raw a{};
  a.words[0] = 0x123456;
  sf_pack_words3(&a, s.alm[4]);
  s.alm_present[4] = 1;
  alm_raw out;
  s.alm_time[4] = now + 49;
  EXPECT_EQ(assist_get_almanac(5, now, &out), 1);
  EXPECT_EQ(out.words[0], 0x123456u);
  s.alm_time[4] = now + 50;
  EXPECT_EQ(assist_get_almanac(5, now, &out), 0);
  EXPECT_EQ(assist_get_almanac(33, now, &out), 0);
}

// A packed ephemeris with the 10-bit week and toe (s) of its words.
void put_eph(uint8_t out[64], int32_t time, uint32_t week10, uint32_t toe) {
  eph_raw e{};
  e.time = time;
  e.words[0] = week10 << 14;
  e.words[15] = (toe / 16) << 8;
  eph_pack_words3(&e, out);
}

TEST_F(AssistStore, AssistanceEphemerisIsHandedOutOnce) {
  const int32_t week = 1316, toe = 518400;
  const int32_t now = week * 604800 + toe + 100;
  put_eph(s.eph[9], now - 50, week - 1024, toe);
  s.eph_flags[9] = ASSIST_EPH_ASSIST;
  eph_raw out;
  EXPECT_EQ(assist_get_ephemeris(10, now, &out), 1);
  EXPECT_EQ(out.time, now - 50);
  EXPECT_EQ(assist_get_ephemeris(10, now, &out), 0);
  // Stored more than 21599 s ahead of now: refused.
  put_eph(s.eph[9], now + 21600, week - 1024, toe);
  s.eph_flags[9] = ASSIST_EPH_ASSIST;
  EXPECT_EQ(assist_get_ephemeris(10, now, &out), 0);
}

TEST_F(AssistStore, PredictionWithLastWeeksNumberIsRepairedAcrossTheWeek) {
  // Record time 600000 s into week W, toe 1000 s whose week field still
  // names W: n = -599000, repaired by a week to 5800.
  const int32_t w = 1316;
  const int32_t h = w * 604800 + 600000;
  put_eph(s.pred[2][0], h, w - 1024, 1000);
  s.pred_valid[2][0] = 1;
  s.eph_flags[2] = ASSIST_EPH_PRED;
  eph_raw out;
  EXPECT_EQ(assist_get_ephemeris(3, h + 10, &out), 4);
  EXPECT_EQ(s.slot_in_use[2], 1);
  EXPECT_EQ(assist_get_ephemeris(3, h + 20, &out), 0);  // handed out
  // Once its slot is older than 21599 s with no fresher slot, the
  // prediction is given up.
  EXPECT_EQ(assist_get_ephemeris(3, h + 21700, &out), 0);
  EXPECT_EQ(s.eph_flags[2] & ASSIST_EPH_PRED, 0);
}

TEST_F(AssistStore, AcquisitionInputMovesTheCodeToTheEightyMillisecondGrid) {
  assist_acq_set& a = s.acq;
  a.count = 4;
  a.ref_tow = 100.04;  // dt = -0.04 s
  for (int k = 0; k < 4; ++k) a.slot[k].sv = static_cast<uint8_t>(k + 1);
  a.slot[0].int_code_phase = 5;
  a.slot[0].bit_number = 1;
  a.slot[1].int_code_phase = -1;
  assist_acq_input in;
  ASSERT_EQ(assist_get_acq_input(&in), 1);
  EXPECT_EQ(in.count, 4);
  EXPECT_NEAR(in.ref_tow, 100.0, 1e-9);
  // chips = -40920: q = -41, r = 1023, code phase 0; offset -16 + 604800000.
  EXPECT_EQ(in.code_phase[0], 0);
  EXPECT_EQ(in.bit_number[0], 3);
  EXPECT_EQ(in.int_code_phase[0], 4);
  EXPECT_EQ(in.bit_number[1], -1);
  a.count = 3;
  EXPECT_EQ(assist_get_acq_input(&in), 0);  // fewer than four SVs
}

}  // namespace
