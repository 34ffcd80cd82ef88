// Ephemeris collection word by word, its completion and plausibility, the
// week from subframe 1 and the almanac page test.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/subframe/navmsg_collect.h"
#include "satdata/subframe/week_extend.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

rinex::Ephemeris sample() {
  rinex::Ephemeris e;
  e.prn = 5;
  e.toc = e.toe = 525600;
  e.week = 1316;
  e.iode = 77;
  e.iodc = 77;
  e.sqrt_a = 5153.6;
  e.e = 0.01;
  e.i0 = 0.96;
  e.m0 = 1.0;
  e.omega0 = -2.0;
  e.omega = 0.5;
  e.omega_dot = -8e-9;
  return e;
}

// Subframe f (1..3) as ten words from the TLM word.
void subframe(const rinex::Ephemeris& e, int f, uint32_t out[10]) {
  uint32_t w[24];
  rinex::eph_words(e, w);
  out[0] = 0x8B0000;
  out[1] = static_cast<uint32_t>(f) << 2;
  for (int i = 0; i < 8; ++i) out[2 + i] = w[8 * (f - 1) + i];
}

class Collect : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Core_Context_Bind();
    navmsg_decoder_clear(&d_);
    ctx_->sv_table->usable[4] = 1;
    ctx_->gps_time->week_valid = 1;
    ctx_->gps_time->week = 1316;
    ctx_->gps_time->tow = 525700;
    ctx_->gps_time->time_status = 3;
  }
  int feed(const rinex::Ephemeris& e, int f, uint16_t parity = 0, uint32_t corrupt = 0) {
    uint32_t w[10];
    subframe(e, f, w);
    for (int k = 2; k < 10; ++k) {
      if (corrupt & (1u << k)) w[k] ^= 0x1;
    }
    navmsg_collect_in in{5, f, parity, w, 1316 * 604800 + 525700, 0, nullptr};
    return navmsg_collect_eph_subframe(in, &d_, ctx_->sv_table, ctx_->gps_time, ctx_->fix, nullptr);
  }
  ruk_engine_ctx* ctx_ = nullptr;
  navmsg_decoder_state d_{};
};

TEST_F(Collect, AFullSetIsCheckedAndFlaggedOnce) {
  const rinex::Ephemeris e = sample();
  feed(e, 1);
  feed(e, 2);
  EXPECT_EQ(d_.have[4][0], 1);
  EXPECT_EQ(d_.have[4][1], 1);
  EXPECT_EQ(feed(e, 3), 0);
  // First set of an SV not yet recorded: its stored record is erased, it is
  // recorded and flagged for commit; the buffers start over.
  EXPECT_EQ(d_.commit_pending[4], 1);
  EXPECT_TRUE(ctx_->sv_table->eph_recorded_mask & (1u << 4));
  EXPECT_EQ(d_.have[4][0], 0);
  EXPECT_EQ(d_.iod[4][0], 77);
  // The same set again (not fresh, SV healthy): flagged as well.
  d_.commit_pending[4] = 0;
  feed(e, 1);
  feed(e, 2);
  feed(e, 3);
  EXPECT_EQ(d_.commit_pending[4], 1);
}

TEST_F(Collect, SubframeOneNeedsOnlyItsDataWords) {
  // Words 4 to 6 of subframe 1 failed parity: still complete.
  feed(sample(), 1, 0x38);
  EXPECT_EQ(d_.have[4][0], 1);
  // Word 9 of subframe 2 failed: not complete until it comes clean.
  feed(sample(), 2, 1u << 8);
  EXPECT_EQ(d_.have[4][1], 0);
  feed(sample(), 2);
  EXPECT_EQ(d_.have[4][1], 1);
}

TEST_F(Collect, DisagreeingCopiesWaitForAThird) {
  // Word 9 keeps failing, so the subframe stays incomplete and fresh.
  const rinex::Ephemeris e = sample();
  const uint16_t w9 = 1u << 8;
  feed(e, 2, w9);            // word 5 stored
  feed(e, 2, w9, 1u << 4);   // a different word 5: unconfirmed, it leaves the mask
  EXPECT_FALSE(d_.first_mask[4][1] & (1u << 4));
  feed(e, 2, w9);            // the third copy decides
  EXPECT_TRUE(d_.first_mask[4][1] & (1u << 4));
}

TEST_F(Collect, ImplausibleSetsAreDropped) {
  rinex::Ephemeris e = sample();
  e.e = 0.2;  // far too eccentric
  feed(e, 1);
  feed(e, 2);
  feed(e, 3);
  EXPECT_EQ(d_.commit_pending[4], 0);
  EXPECT_EQ(d_.iod[4][0], 0x100);
  EXPECT_EQ(d_.cur_iod[4], 0x100);
  EXPECT_EQ(sf_get_iod(4, nullptr), 256u);
}

TEST_F(Collect, WeekFromSubframeOne) {
  ctx_->gps_time->week_valid = 0;
  ctx_->gps_time->week = 0;
  nvrec_invalidate_all();
  ::setenv("NAVCORE_REF_WEEK", "1316", 1);
  gps_week_state_load();
  ::unsetenv("NAVCORE_REF_WEEK");
  feed(sample(), 1);
  EXPECT_EQ(ctx_->gps_time->week_valid, 1);
  EXPECT_EQ(ctx_->gps_time->week, 1316);
}

TEST(AlmanacPage, NewerOlderAndUnchangedPages) {
  uint8_t toa[32];
  std::memset(toa, 0xFF, sizeof toa);
  uint32_t w[10] = {};
  auto page = [&](unsigned t) { w[3] = t << 16; };
  int16_t week;
  bool same;
  page(100);
  EXPECT_EQ(navmsg_alm_page_check(3, w, 1, 1316, 400000, toa, &week, &same), 1);  // none held
  EXPECT_EQ(toa[2], 100);
  EXPECT_EQ(week, 1316);
  EXPECT_EQ(navmsg_alm_page_check(3, w, 1, 1316, 400000, toa, &week, &same), 0);
  EXPECT_TRUE(same);
  page(90);  // 10 below: ignored
  EXPECT_EQ(navmsg_alm_page_check(3, w, 1, 1316, 400000, toa, &week, &same), 0);
  EXPECT_FALSE(same);
  page(20);  // 80 below: a new week's almanac
  EXPECT_EQ(navmsg_alm_page_check(3, w, 1, 1316, 400000, toa, &week, &same), 1);
  EXPECT_EQ(week, 1317);  // 20 x 4096 - 400000 < -302400
  // Unchanged page of an SV marked unhealthy: its own health decides.
  w[4] = 0;  // health 0: usable
  EXPECT_EQ(navmsg_alm_page_check(3, w, 0, 1316, 400000, toa, &week, &same), 1);
  EXPECT_TRUE(same);
}

}  // namespace
