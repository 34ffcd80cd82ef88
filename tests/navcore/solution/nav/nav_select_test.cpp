// Error models of the three measurement kinds and the candidate test.
#include <gtest/gtest.h>

#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_select.h"

namespace {

// Baseline input for the error models: l equal to a means no C/N0 drop, and 2000 in r and t means
// a long lock. Tests change one field of it at a time, so a difference in variance belongs to that
// field.
nav_err_in locked(int a, int c) {
  nav_err_in in{};
  in.a = a;
  in.c = c;
  in.l = a;
  in.r = in.t = 2000;
  return in;
}

TEST(NavErrorModel, PseudorangeBinsAndLockTerms) {
  // Bins are 3 dB wide and start at c + 6: 81 - 30 = 51 gives (51 - 6) / 3 = 15. Values outside
  // are clamped, so 33 with c = 30 lands in bin 0 and 99 with c = 0 in bin 15.
  struct Case { const char* name; nav_err_in in; float want; } cases[] = {
      {"C/N0 at c + 6: bin 0", locked(36, 30), 5820 + 9},
      {"c + 51: bin 15", locked(81, 30), 49 + 9},
      {"far above: bin 15", locked(99, 0), 49 + 9},
      {"below c + 6: bin 0", locked(33, 30), 5820 + 9},
  };
  for (const Case& c : cases) {
    float base = 0;
    EXPECT_FLOAT_EQ(pr_error_model(&c.in, &base), c.want) << c.name;
    EXPECT_FLOAT_EQ(base, c.want) << c.name;
  }
  // Zero lock counts may add smaller terms beside the 90000, hence a bound here and not an exact
  // difference.
  nav_err_in fresh = locked(45, 0);
  fresh.r = fresh.t = 0;
  float base = 0;
  const nav_err_in good = locked(45, 0);
  EXPECT_GE(pr_error_model(&fresh, &base) - pr_error_model(&good, &base), 90000.0f);
  fresh.corr_flag = true;  // corrected: no 90000 term
  EXPECT_LT(pr_error_model(&fresh, &base) - pr_error_model(&good, &base), 90000.0f);
  nav_err_in weak = good;
  weak.w = 50;  // signal byte above 48
  EXPECT_FLOAT_EQ(pr_error_model(&weak, &base) - pr_error_model(&good, &base), 1400.0f);
  // The drop costs 9 e² + 25 e, with e = 2: 36 + 50 = 86.
  nav_err_in drop = good;
  drop.l = good.a + 5;  // C/N0 fell by 5 dB: e = 2
  EXPECT_FLOAT_EQ(pr_error_model(&drop, &base) - pr_error_model(&good, &base), 9 * 4 + 25 * 2);
}

// pair[0] follows the signal strength and pair[1] is the lock term, zero once the lock is long
// enough. For fd_error_model the bins start at 18: (39 - 18) / 3 = 7, while 10 lies below the
// first bin and gets a variance 100 times larger.
TEST(NavErrorModel, DopplerAndDeltaRange) {
  float pair[2];
  nav_err_in in = locked(36, 30);
  dr_error_model(&in, pair);
  EXPECT_FLOAT_EQ(pair[0], 17.41f);
  EXPECT_FLOAT_EQ(pair[1], 0.0f);
  in.r = 10;  // short lock
  dr_error_model(&in, pair);
  EXPECT_FLOAT_EQ(pair[1], 16.0f);
  fd_error_model(18 + 21, 0, 10, pair);  // bin 7, lock below 30
  EXPECT_FLOAT_EQ(pair[0], 0.000225f);
  EXPECT_FLOAT_EQ(pair[1], 0.0025f);
  fd_error_model(10, 0, 400, pair);
  EXPECT_FLOAT_EQ(pair[0], 0.0225f);
  EXPECT_FLOAT_EQ(pair[1], 0.0f);
}

// Only SV 4, at index 3, has an orbit. A flagged SV is held to 9 dB-Hz in place of the filter's
// 30, and the high mask refuses even 39. An elevation of -99 stands for unknown and passes,
// whereas a known 4 degrees is refused. The pseudorange's has_meas has to agree with the candidate
// flag in each case.
TEST(NavSelect, CandidateMaskFlaggedListAndElevation) {
  ruk_nav_filter_state f{};
  f.cn0_mask = 30;
  f.status[0] = 5;
  sv_state_table orbits{};
  orbits.sv[3].kind = 1;
  struct Case { const char* name; uint8_t cn0; bool flagged, high; float elev; bool want; } cases[] = {
      {"8 dB-Hz under the flagged mask of 9", 8, true, false, -99, false},
      {"9 dB-Hz with the SV flagged", 9, true, false, -99, true},
      {"29 dB-Hz under the filter mask", 29, false, false, -99, false},
      {"30 dB-Hz", 30, false, false, 20, true},
      {"high mask", 39, false, true, 20, false},
      {"below the elevation mask", 45, false, false, 4, false},
      {"unknown elevation", 45, false, false, -99, true},
  };
  for (const Case& c : cases) {
    nav_epoch_work w{};
    w.ch[0].sv = 4;
    w.ch[0].signal = 14;
    w.ch[0].cn0 = c.cn0;
    w.ch[0].track_count = 5;
    w.ch[0].has_pr = w.ch[0].has_dopp = 1;
    w.usable[0] = 1;
    w.elevation[0] = c.elev;
    uint8_t flagged[32] = {};
    flagged[3] = c.flagged;
    nav_select_measurements(&orbits, flagged, c.high, 0, &f, &w);
    EXPECT_EQ(w.candidate[0] != 0, c.want) << c.name;
    EXPECT_EQ(w.kind[0].has_meas[0] != 0, c.want) << c.name;
  }
  // No orbit, or the channel excluded: never a candidate.
  nav_epoch_work w{};
  w.ch[0] = {};
  w.ch[0].sv = 5;
  w.ch[0].signal = 14;
  w.ch[0].cn0 = 45;
  w.ch[0].track_count = 5;
  w.usable[0] = 1;
  nav_select_measurements(&orbits, nullptr, false, 0, &f, &w);
  EXPECT_EQ(w.candidate[0], 0);
  w.ch[0].sv = 4;
  nav_select_measurements(&orbits, nullptr, false, 1u, &f, &w);
  EXPECT_EQ(w.candidate[0], 0);
}

}  // namespace
