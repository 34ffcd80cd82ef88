// New almanacs, health pages and the ionosphere/UTC page in the SV table.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/navmsg_collect.h"
#include "satdata/subframe/page_handlers.h"

namespace {

constexpr int32_t kNow = 1316 * 604800 + 400000;

class PageHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = Core_Context_Bind()->sv_table;
    navmsg_decoder_clear(&d_);
  }
  // A broadcast ephemeris held for SV index i, stored at `time`, with the
  // 5-bit health code of its subframe 1.
  void hold_eph(int i, int32_t time, uint32_t health) {
    std::memcpy(t_->eph[i], &time, 4);
    const uint32_t w3 = health << 2;
    std::memcpy(t_->eph[i] + 4, &w3, 4);
    t_->eph_state[i] = 1;
    d_.iod[i][0] = 5;
  }
  ruk_sv_table* t_ = nullptr;
  navmsg_decoder_state d_{};
};

TEST_F(PageHandlers, NewAlmanacTakesItsSlotAndHealth) {
  uint32_t w[10] = {};
  w[2] = 1u << 22 | 3u << 16 | 0x1234;
  w[3] = 98u << 16;
  w[4] = 0;  // health code 0: usable
  t_->usable[2] = 0;
  hold_eph(2, kNow - 200, 0);  // stale: dropped so that a fresh one is taken
  navmsg_accept_alm_page(3, 1316, w, kNow, &d_, t_);
  EXPECT_EQ(t_->usable[2], 1);
  EXPECT_EQ(t_->eph_state[2], 0);
  EXPECT_EQ(d_.iod[2][0], 0x100);
  EXPECT_EQ(t_->alm_flag[2], 1);
  const alm_raw a = alm_from_slot(t_->alm[2]);
  EXPECT_EQ(a.time, kNow);
  EXPECT_EQ(a.week, 1316);
  EXPECT_EQ(a.words[0], 1u << 22 | 3u << 16 | 0x1234);
  nvrec_raw_alm stored{};
  EXPECT_EQ(nvrec_load_sv_almanac(3, &stored), 1);

  // A recent broadcast ephemeris that says unusable keeps the SV unhealthy.
  t_->usable[4] = 0;
  hold_eph(4, kNow - 10, 2);
  navmsg_accept_alm_page(5, 1316, w, kNow, &d_, t_);
  EXPECT_EQ(t_->usable[4], 0);
  EXPECT_EQ(t_->eph_state[4], 1);
}

TEST_F(PageHandlers, HealthPagesReplaceTheFlags) {
  uint32_t w[10] = {};
  w[3] = 2u << 12;  // SV 2: code 2 (dead); the rest usable
  for (int i = 0; i < 24; ++i) t_->usable[i] = 1;
  t_->usable[6] = 0;
  hold_eph(6, kNow - 10, 3);  // recent ephemeris says unusable: overrules the page
  navmsg_sf5_health_page(w, kNow, &d_, t_);
  EXPECT_EQ(t_->usable[0], 1);
  EXPECT_EQ(t_->usable[1], 0);
  EXPECT_EQ(t_->usable[6], 0);
  uint8_t saved[32];
  ASSERT_EQ(nvrec_load_sv_mask(saved), 1);
  EXPECT_EQ(saved[1], 0);

  uint32_t v[10] = {};
  t_->usable[26] = 0;
  navmsg_sf4_health_page(v, kNow, &d_, t_);
  EXPECT_EQ(t_->usable[26], 1);
}

TEST_F(PageHandlers, IonoUtcPageIsHeldAndStored) {
  uint32_t w[10] = {};
  w[2] = 1u << 22 | 56u << 16 | 12u << 8 | 7u;
  w[8] = 13u << 16;
  navmsg_iono_utc_page(w, kNow, t_);
  EXPECT_EQ(t_->iono_held, 1);
  EXPECT_EQ(t_->utc_held, 1);
  EXPECT_EQ(t_->iono.alpha[0], 12);
  EXPECT_EQ(t_->utc.dt_ls, 13);
  EXPECT_EQ(t_->iono_time, kNow);
  uint32_t iono[3];
  ASSERT_EQ(nvrec_load_iono(iono), 1);
  EXPECT_EQ(iono[0], w[2]);
}

}  // namespace
