// The per-epoch orbit step on the engine context: full update with staggered
// leads, ageing and a few recomputations per epoch, almanac fallback, masked
// SVs, continuity and the full-update triggers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "satdata/orbit/orbit_step.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/signal_models.h"
#include "solution/nav_math/vec.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

const std::string kNav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";

class OrbitStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Core_Context_Bind();
    std::memset(sv_orbit_schedule(), 0, sizeof(sv_orbit_sched));
    if (!rinex::read_nav(kNav, &nav_)) GTEST_SKIP() << "test data absent: " << kNav;
    // The first ephemeris of each SV (toe 0 or 7200 of day 6 of week 1316).
    for (const rinex::Ephemeris& e : nav_.eph) {
      const int i = e.prn - 1;
      if (ctx_->sv_table->eph_state[i] != 0 || e.toe != 518400 + 7200) continue;
      eph_raw raw{};
      raw.time = static_cast<int32_t>(1316 * 604800 + e.toe);
      rinex::eph_words(e, raw.words);
      std::memcpy(ctx_->sv_table->eph[i], &raw.time, 4);
      std::memcpy(ctx_->sv_table->eph[i] + 4, raw.words, 96);
      ctx_->sv_table->eph_state[i] = 1;
      ctx_->sv_table->usable[i] = 1;
      eph_.push_back(e);
    }
    ASSERT_GE(eph_.size(), 4u);
    set_time(518400 + 7200);
  }
  void set_time(double tow) {
    ctx_->gps_time->week_valid = 1;
    ctx_->gps_time->week = 1316;
    ctx_->gps_time->tow = tow;
    ctx_->gps_time->time_status = 3;
  }
  void step() {
    sv_orbit_step(sv_orbit_schedule(), ctx_->gps_time, ctx_->sv_table, ctx_->sky, ctx_->nav_config,
                  ctx_->sv_states);
  }
  // The state of SV i moved to tow against a direct computation.
  double error_at(int i, double tow) {
    const sv_state& s = ctx_->sv_states->sv[i];
    sv_state_ext x{};
    if (!sv_state_extrapolate(600, 1316, tow, 0, &s, &x)) return 1e9;
    eph_raw raw{};
    std::memcpy(raw.words, ctx_->sv_table->eph[i] + 4, 96);
    eph_params p{};
    p.sv = static_cast<uint8_t>(i + 1);
    int32_t age;
    eph_decode(1316, static_cast<int32_t>(tow), 0, &age, &raw, nullptr, &p);
    sv_state d{};
    sv_pos_vel_clock_from_eph(1, false, nullptr, 1316, tow, &p, &d);
    return vec_distance(x.pos, d.pos, 3);
  }
  ruk_engine_ctx* ctx_ = nullptr;
  rinex::NavFile nav_;
  std::vector<rinex::Ephemeris> eph_;
};

TEST_F(OrbitStep, FullUpdateThenAFewRecomputationsKeepStatesClose) {
  step();
  const sv_orbit_sched* sched = sv_orbit_schedule();
  EXPECT_EQ(sched->valid, 1);
  int lead = 15;
  for (int i = 0; i < 32; ++i) {
    const sv_state& s = ctx_->sv_states->sv[i];
    if (ctx_->sv_table->eph_state[i] == 0) {
      EXPECT_EQ(s.kind, 0u) << i;
      continue;
    }
    EXPECT_EQ(s.kind, 1u);
    EXPECT_EQ(sched->age[i], -lead) << i;  // staggered leads 15, 14, ...
    EXPECT_EQ(s.continuity, 1e12f);
    lead = lead == 0 ? 15 : lead - 1;
  }
  // Ten minutes of 1 s epochs: every state stays within reach and close.
  for (int t = 1; t <= 600; ++t) {
    set_time(518400 + 7200 + t);
    step();
    for (const rinex::Ephemeris& e : eph_) {
      const int i = e.prn - 1;
      ASSERT_EQ(ctx_->sv_states->sv[i].kind, 1u);
      ASSERT_LE(sched->age[i], 26);  // ephemeris states older than 25 s are redone
      if (t % 60 == 0) {
        ASSERT_LT(error_at(i, 518400 + 7200 + t), 0.05) << e.prn << " at " << t;
      }
    }
  }
  // Recomputed ephemeris states continue their predecessors.
  for (const rinex::Ephemeris& e : eph_) {
    EXPECT_EQ(ctx_->sv_states->sv[e.prn - 1].continuity, 0.0f) << e.prn;
    EXPECT_GT(ctx_->sv_states->sv[e.prn - 1].recompute, 0);
  }
}

TEST_F(OrbitStep, MaskedSvsDropAndGapsForceAFullUpdate) {
  step();
  const int masked = eph_[0].prn - 1;
  ctx_->nav_config->sv_mask[masked] = 1;
  set_time(518400 + 7200 + 1);
  step();
  EXPECT_EQ(ctx_->sv_states->sv[masked].kind, 0u);
  EXPECT_EQ(ctx_->sv_states->sv[masked].recompute, 2);
  ctx_->nav_config->sv_mask[masked] = 0;

  // 100 s later the step recomputes the aged states, continuing them; 101 s
  // later a full update starts every state afresh.
  const int other = eph_[1].prn - 1;
  set_time(518400 + 7200 + 101);
  step();
  EXPECT_EQ(sv_orbit_schedule()->age[other], -15);
  EXPECT_EQ(ctx_->sv_states->sv[other].continuity, 0.0f);
  set_time(518400 + 7200 + 202);
  step();
  EXPECT_LT(sv_orbit_schedule()->age[other], 0);
  EXPECT_EQ(ctx_->sv_states->sv[other].continuity, 1e12f);
}

TEST_F(OrbitStep, AlmanacFallbackAndContinuityWindow) {
  // An SV with only an almanac gets an almanac state (kind 2).
  const int i = 31;
  ctx_->sv_table->eph_state[i] = 0;
  ctx_->sv_table->usable[i] = 1;
  ctx_->sv_table->alm_flag[i] = 1;
  uint8_t* a = ctx_->sv_table->alm[i];
  const int32_t time = 1316 * 604800 + 518400;
  const int16_t week = 1316;
  uint32_t w[8] = {};
  w[0] = 10000;                                           // e
  w[1] = (520000u / 4096) << 16 | 0x0F00;                 // toa, delta-i
  w[3] = static_cast<uint32_t>(5153.6 * 2048);            // sqrt(A)
  w[7] = 0x01u << 16;                                     // af0 non-zero
  std::memcpy(a, &time, 4);
  std::memcpy(a + 6, &week, 2);
  std::memcpy(a + 8, w, 32);
  step();
  const sv_state& s = ctx_->sv_states->sv[i];
  EXPECT_EQ(s.kind, 2u);
  EXPECT_GE(s.variance, 1200.0f * 1200.0f);
  EXPECT_LE(s.variance, 65500.0f * 65500.0f);
  EXPECT_EQ(sv_orbit_schedule()->age[i], -60);

  sv_state old{}, fresh{};
  old.kind = fresh.kind = 1;
  old.ref_week = fresh.ref_week = 1316;
  old.ref_tow = 1000;
  fresh.ref_tow = 1450;
  old.recompute = 255;
  sv_state_mark_continuity(&old, &fresh);
  EXPECT_EQ(fresh.continuity, 0.0f);
  EXPECT_EQ(fresh.recompute, 5);
  fresh.ref_tow = 1451;
  sv_state_mark_continuity(&old, &fresh);
  EXPECT_EQ(fresh.continuity, 1e12f);
}

TEST_F(OrbitStep, NothingWithoutAGpsTime) {
  ctx_->gps_time->week_valid = 0;
  std::memset(sv_orbit_schedule(), 0, sizeof(sv_orbit_sched));
  step();
  EXPECT_EQ(sv_orbit_schedule()->valid, 0);
}

}  // namespace
