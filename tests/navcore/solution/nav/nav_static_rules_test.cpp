// Static-mode pseudorange rules: the suspect mask's exclusion or withdrawal
// at the accuracy bound, the weak-signal code, the 30 s start of the rules,
// list A filling up to three SVs, and the offset state's confirmation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_static_rules.h"

namespace {

// Baseline in which every channel is strong, long locked and at 45 degrees, so that a test
// disturbs only what its rule looks at. The filter state lives in f and carries over between calls
// of run().
struct Static {
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  sv_state_table orbits{};
  ruk_sv_table sv{};

  // n pseudoranges in use with residual r, static receiver, a fix 31 s old.
  explicit Static(int n, float r = 5.0f) {
    // Runs before the assignments below so that it cannot overwrite them.
    nav_static_rules_init(&f);
    f.first_fix_tick = 1000;
    f.fix_count = 2;
    f.epochs_since_fix = 20;
    f.static_count = 1;
    f.snap_countdown = 1;
    f.dyn_mode = 2;
    w.tick = 1000 + 31000;
    for (int k = 0; k < n; ++k) {
      w.ch[k].sv = static_cast<uint8_t>(k + 1);
      w.ch[k].cn0 = 45;
      w.ch[k].ref_cn0 = 45;
      w.ch[k].lock_a = 1000;
      w.ch[k].lock_b = 1000;
      w.kind[0].in_use[k] = 1;
      w.kind[0].resid[k] = r;
      w.kind[0].r[k] = w.kind[0].base_var[k] = 100.0f;
      f.elev_valid[k] = 1;
      f.elev_int[k] = 45;
      f.elev_deg[k] = 45.0f;
      orbits.sv[k].kind = 1;
      sv.eph_state[k] = 1;
    }
    w.kind[0].n_used = static_cast<uint8_t>(n);
  }
  void run() { nav_static_rules(&orbits, &sv, 1, &f, &w); }
};

// Exclusion keeps the channel in use but gives it the variance kNavExcludeVar and code 48;
// withdrawal clears in_use. The bound of 90 m still belongs to exclusion, and at an age of exactly
// 30000 ms neither happens, since the rules need more than 30 s.
TEST(NavStaticRules, SuspectSvIsExcludedUpTo90mAndWithdrawnAbove) {
  struct Case { float h; uint32_t age; bool excluded, withdrawn; } cases[] = {
      {90.0f, 30001, true, false}, {90.5f, 30001, false, true}, {90.0f, 30000, false, false}};
  for (const Case& c : cases) {
    Static s(6);
    s.w.tick = s.f.first_fix_tick + c.age;
    s.w.acc_prev_h = c.h;
    s.f.static_done = 1;  // only the suspect rule applies
    s.f.suspect_mask = 1u << 2;
    s.w.kind[0].resid[2] = 120.0f;
    s.run();
    EXPECT_EQ(s.w.kind[0].r[2] == kNavExcludeVar && s.w.pr_code[2] == 48, c.excluded) << c.h << " " << c.age;
    EXPECT_EQ(s.w.kind[0].in_use[2] == 0, c.withdrawn) << c.h << " " << c.age;
  }
}

// The expected C/N0 is ref_cn0 = 45, so 32 dB-Hz is still accepted and 31 gets code 43.
TEST(NavStaticRules, WeakSignalCodeNeedsMoreThan13dBBelowTheExpected) {
  for (int below : {13, 14}) {
    Static s(6);
    s.w.acc_prev_h = 20.0f;
    s.w.ch[1].cn0 = static_cast<uint8_t>(45 - below);
    s.w.ch[1].lock_a = 200;
    s.run();
    EXPECT_EQ(s.w.pr_code[1] == 43, below == 14) << below;
  }
}

TEST(NavStaticRules, ListATakesThreeDifferentSvs) {
  Static s(8);
  s.w.acc_prev_h = 20.0f;
  for (int k = 0; k < 3; ++k) s.w.ch[k].lock_a = 500;
  for (int epoch = 0; epoch < 3; ++epoch) {
    // run() alters these per-epoch fields, so they are restored before each pass; otherwise a
    // channel marked in one epoch would still be marked in the next.
    for (int k = 0; k < 8; ++k) s.w.kind[0].in_use[k] = 1, s.w.kind[0].r[k] = 100.0f, s.w.pr_code[k] = 0;
    s.w.kind[0].n_used = 8;
    for (int k = 0; k < 8; ++k) s.w.kind[0].resid[k] = 5.0f;
    s.w.ch[epoch].cn0 = 38;
    s.w.kind[0].resid[epoch] = 150.0f;  // one large residual among good ones
    s.run();
    EXPECT_EQ(s.w.pr_code[epoch], 46) << epoch;
    // Back to full strength, so that each epoch has a single weak channel and list A gains one SV
    // at a time, in the order 1, 2, 3.
    s.w.ch[epoch].cn0 = 45;
  }
  EXPECT_EQ(s.f.list_a_n, 3);
  EXPECT_EQ(s.f.list_a_sv[0], 1);
  EXPECT_EQ(s.f.list_a_sv[1], 2);
  EXPECT_EQ(s.f.list_a_sv[2], 3);
}

// Each call of run() counts as one epoch; w.tick stays the same throughout. The loop stops at the
// first confirmation, so confirming early fails the test just as confirming late does.
TEST(NavStaticRules, OffsetStateConfirmsAfterThreeEpochsAtOneHz) {
  Static s(6, 2.0f);
  s.f.static_count = 0;
  s.f.offset_epochs = 30;
  s.f.reset_counter = 10;
  s.w.acc_prev_h = 10.0f;
  for (int k = 0; k < 6; ++k) s.w.kind[1].in_use[k] = 1;
  int confirmed_at = -1;
  for (int epoch = 1; epoch <= 5 && confirmed_at < 0; ++epoch) {
    s.run();
    if (s.f.offset_state[0] == 3) confirmed_at = epoch;
  }
  EXPECT_EQ(confirmed_at, 3);
}

// An added variance equal to the variance of 100 has to end below it without going negative. One
// too large to be stepped down is set to nine tenths of the variance: 0.9 x 100 = 90.
TEST(NavStaticRules, AddedVarianceIsBroughtBelowTheVariance) {
  Static s(4);
  s.w.kind[0].added_var[0] = 100.0f;  // equal to the variance
  s.w.kind[0].added_var[1] = 1e6f;    // beyond what 99 steps take off
  s.run();
  EXPECT_LT(s.w.kind[0].added_var[0], 100.0f);
  EXPECT_GE(s.w.kind[0].added_var[0], 0.0f);
  EXPECT_FLOAT_EQ(s.w.kind[0].added_var[1], 90.0f);
}

}  // namespace
