// The per-epoch decode step over the engine context: subframes from the
// measurement block's channel slots are accepted or dropped, a complete set
// is committed to the SV table, page 18 is taken once the week is known,
// and the table's ageing and remaining-life rules.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/navmsg_decode.h"
#include "satdata/subframe/page_handlers.h"
#include "satdata/subframe/svtable.h"
#include "solution/engine_ctx.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

// PRN 9 is index 8 in the per-SV arrays. The nonzero crs matters: with crs at 0 the remaining-life
// rule allows only 900 s.
rinex::Ephemeris sample() {
  rinex::Ephemeris e;
  e.prn = 9;
  e.toc = e.toe = 7200;
  e.week = 1316;
  e.iode = e.iodc = 33;
  e.sqrt_a = 5153.6;
  e.e = 0.01;
  e.i0 = 0.96;
  e.m0 = 1.0;
  e.omega0 = -2.0;
  e.omega = 0.5;
  e.omega_dot = -8e-9;
  e.crs = 12.5;
  e.fit = 4;
  return e;
}

class Decode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts each test with no half-collected subframes and with the IOD marks at 0x100, a value
    // no 8-bit IOD can take.
    ctx_ = Core_Context_Bind();
    navmsg_decoder_clear(ctx_->decoder);
  }
  // Fills channel slot c as one received subframe. Bit k of parity marks word k + 1 as failed, so
  // the default 0 means ten good words.
  void put(int c, int sv, int id, const uint32_t words[10], uint16_t parity = 0) {
    navmsg_chan_words& n = ctx_->meas_block->nav[c];
    n.new_subframe = 1;
    n.sv = static_cast<uint8_t>(sv);
    n.subframe = static_cast<uint8_t>(id);
    n.parity = parity;
    std::memcpy(n.words, words, sizeof n.words);
  }
  // Only ids 1 to 3 are valid here, because id picks a block of eight words in w24: id 2 copies
  // w24[8..15] to words 3 to 10.
  void eph_subframe(int c, const rinex::Ephemeris& e, int id, uint16_t parity = 0) {
    uint32_t w24[24], w[10];
    rinex::eph_words(e, w24);
    w[0] = 0x8B0000;
    w[1] = static_cast<uint32_t>(id) << 2;
    for (int k = 0; k < 8; ++k) w[2 + k] = w24[8 * (id - 1) + k];
    put(c, e.prn, id, w, parity);
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(Decode, CleanSubframesOneToThreeCommitTheEphemeris) {
  const rinex::Ephemeris e = sample();
  eph_subframe(4, e, 1);
  navmsg_decode_epoch(ctx_);
  eph_subframe(4, e, 2, 0x10);  // word 5 failed parity: dropped
  navmsg_decode_epoch(ctx_);
  EXPECT_EQ(ctx_->meas_block->nav[4].new_subframe, 0);
  eph_subframe(4, e, 3);
  navmsg_decode_epoch(ctx_);
  // Subframes 1 and 3 are held but 2 was dropped, so nothing may reach the table until 2 is
  // repeated.
  EXPECT_EQ(ctx_->sv_table->eph_state[8], 0);
  eph_subframe(4, e, 2);
  navmsg_decode_epoch(ctx_);
  ASSERT_EQ(ctx_->sv_table->eph_state[8], 1);
  EXPECT_EQ(ctx_->sv_table->usable[8], 1);
  EXPECT_EQ(ctx_->sv_table->eph_bcast_mark[8], 1);
  uint32_t w24[24];
  rinex::eph_words(e, w24);
  const eph_raw raw = eph_from_slot(ctx_->sv_table->eph[8]);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(raw.words[k], w24[k]) << k;
  EXPECT_EQ(ctx_->decoder->commit_pending[8], 0);
  // The next subframe 1 of the now healthy SV gives the week.
  EXPECT_EQ(ctx_->gps_time->week_valid, 0);
  eph_subframe(4, e, 1);
  navmsg_decode_epoch(ctx_);
  EXPECT_EQ(ctx_->gps_time->week_valid, 1);
  // Subframe 1 carries the week modulo 1024, here 292, so 1316 also depends on the week extension.
  EXPECT_EQ(ctx_->gps_time->week, 1316);
}

TEST_F(Decode, DroppedWithoutPreambleOrSyncAndPagesNeedTheWeek) {
  uint32_t w[10] = {};
  w[0] = 0x8A0000;  // bad preamble, channel without confirmed sync
  put(1, 9, 1, w);
  navmsg_decode_epoch(ctx_);
  EXPECT_EQ(ctx_->decoder->cur_iod[8], 0x100);
  rinex::NavFile nav;
  nav.have_ion = true;
  nav.ion_alpha[0] = 1.0e-8;
  nav.utc_week = 1316;
  nav.leap = 13;
  uint32_t p18[10];
  rinex::page18_words(nav, p18);
  p18[0] = 0x8B0000;
  put(2, 9, 4, p18);
  navmsg_decode_epoch(ctx_);
  EXPECT_EQ(ctx_->sv_table->iono_held, 0);  // no week yet
  ctx_->gps_time->week_valid = 1;
  ctx_->gps_time->week = 1316;
  ctx_->gps_time->tow = 3600;
  ctx_->gps_time->time_status = 9;
  // The slot has to be filled again, since the decode step clears new_subframe even for a subframe
  // it drops.
  put(2, 9, 4, p18);
  navmsg_decode_epoch(ctx_);
  EXPECT_EQ(ctx_->sv_table->iono_held, 1);
  EXPECT_EQ(ctx_->sv_table->utc_held, 1);
  EXPECT_EQ(ctx_->sv_table->utc.dt_ls, 13);
  EXPECT_EQ(ctx_->sv_table->iono_time, 1316 * 604800 + 3600);
}

TEST_F(Decode, AgeingExpiresFutureAndOldData) {
  ruk_sv_table* t = ctx_->sv_table;
  // 796016800 s, which fits int32_t; week * 604800 would overflow it from week 3551 on.
  const int32_t now = 1316 * 604800 + 100000;
  struct Case { int32_t stored; bool expired; };
  // Both limits are inclusive: 15 s ahead and 86400 s old survive, one second more expires. The
  // last case must be an expired one, because the svtable_expire check below works on the flag it
  // leaves.
  const Case cases[] = {{now + 16, true}, {now + 15, false}, {now - 86400, false}, {now - 86401, true}};
  for (const Case& c : cases) {
    t->eph_state[3] = 1;
    t->eph_expired[3] = 0;
    // The store time is the first four bytes of the slot, where sv_slot_time reads it.
    std::memcpy(t->eph[3], &c.stored, 4);
    svtable_age_check(now, 5000, t);
    EXPECT_EQ(t->eph_expired[3], c.expired ? 1 : 0) << c.stored - now;
  }
  svtable_expire(ctx_->decoder, t);
  EXPECT_EQ(t->eph_state[3], 0);
  EXPECT_EQ(sv_slot_time(t->eph[3]), 0);
  // A zero store time becomes the time the receiver started.
  t->eph_state[6] = 1;
  // The second argument is milliseconds since start: 40000 puts the start 40 s before now.
  svtable_age_check(now, 40000, t);
  EXPECT_EQ(sv_slot_time(t->eph[6]), now - 40);
  // Ionosphere 2419201 s old loses its held flag; its record stays.
  t->iono_held = 1;
  // One second past four weeks (28 * 86400 = 2419200).
  t->iono_time = now - 2419201;
  t->iono.alpha[0] = 5;
  svtable_age_check(now, 5000, t);
  EXPECT_EQ(t->iono_held, 0);
  EXPECT_EQ(t->iono.alpha[0], 5);
}

TEST(EphLife, FitIntervalAndZeroHarmonics) {
  rinex::Ephemeris e = sample();
  uint32_t w[24];
  e.fit = 6;  // fit-interval flag set
  rinex::eph_words(e, w);
  // Life is store time plus interval minus now: 500 + 21600 - 1000 = 21100 s with the flag, 13900
  // s without.
  EXPECT_EQ(eph_remaining_life(1000, 500, w), 500 + 21600 - 1000);
  e.fit = 4;
  rinex::eph_words(e, w);
  EXPECT_EQ(eph_remaining_life(1000, 500, w), 500 + 14400 - 1000);
  // The fit stays at 4 hours, yet the zero harmonic cuts the interval to 900 s, leaving 400 s.
  e.crs = 0;
  rinex::eph_words(e, w);
  EXPECT_EQ(eph_remaining_life(1000, 500, w), 500 + 900 - 1000);
}

}  // namespace
