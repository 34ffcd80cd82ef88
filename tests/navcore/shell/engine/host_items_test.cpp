// The host's almanac, ephemeris and position items: their range refusals,
// the stored times without a GPS time, and the health an unhealthy recent
// almanac keeps over a healthy ephemeris.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "shell/engine/host_items.h"
#include "solution/engine_ctx.h"

namespace {

int32_t slot_time(const uint8_t* slot) {
  int32_t t;
  std::memcpy(&t, slot, 4);
  return t;
}

class HostItems : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Core_Context_Bind();
    nvrec_invalidate_all();
  }
  ruk_engine_ctx* c_ = nullptr;
};

TEST_F(HostItems, AlmanacRangesAndItsTimeWithoutGpsTime) {
  uint8_t b[24] = {};
  b[5] = 100;  // toa, 4096 s units
  EXPECT_EQ(host_almanac_in(33, 1316, b), 255);
  EXPECT_EQ(host_almanac_in(5, 1023, b), 255);
  EXPECT_EQ(host_almanac_in(5, 3072, b), 255);
  EXPECT_EQ(c_->sv_table->alm_flag[4], 0);
  EXPECT_EQ(host_almanac_in(5, 1316, b), 0);
  EXPECT_EQ(c_->sv_table->alm_flag[4], 1);
  EXPECT_EQ(slot_time(c_->sv_table->alm[4]), 1315 * 604800 + 100 * 4096);
}

TEST_F(HostItems, HealthyEphemerisUnderARecentUnhealthyAlmanacStaysUnusable) {
  ruk_gps_time* g = c_->gps_time;
  g->week_valid = 1;
  g->week = 1316;
  g->tow = 300000;
  g->time_status = 9;
  const int32_t now = 1316 * 604800 + 300000;
  uint8_t alm[24] = {};
  alm[6] = 0x3F & 0x1F;  // unusable health code in the page's health field
  ASSERT_EQ(host_almanac_in(7, 1316, alm), 0);
  int32_t ten_minutes_ago = now - 600;
  std::memcpy(c_->sv_table->alm[6], &ten_minutes_ago, 4);
  c_->sv_table->usable[6] = 0;
  uint8_t eph[72] = {};  // health code 0: usable
  ASSERT_EQ(host_ephemeris_in(7, eph), 0);
  EXPECT_EQ(c_->sv_table->usable[6], 0);
  EXPECT_EQ(c_->sv_table->eph_state[6], 1);
  EXPECT_EQ(host_ephemeris_in(33, eph), 255);
}

TEST_F(HostItems, PositionBounds) {
  EXPECT_EQ(host_position_in(90.0, -180.0, 10.0), 0);
  uint8_t type = 0;
  int32_t t = 0;
  double llh[3];
  ASSERT_EQ(nvrec_load_position(&type, &t, llh), 1);
  EXPECT_NEAR(llh[0], M_PI / 2, 1e-12);
  EXPECT_EQ(host_position_in(90.5, 0.0, 10.0), 255);
  EXPECT_EQ(host_position_in(0.0, 180.5, 10.0), 255);
}

}  // namespace
