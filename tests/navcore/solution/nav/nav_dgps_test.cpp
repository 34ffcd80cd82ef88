// Differential corrections for the filter: RTCM ageing, issue of data and
// staleness, the SBAS parts by the ionosphere setting, and the application
// to the pseudorange residuals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "solution/engine_ctx.h"
#include "solution/nav/nav_dgps.h"

namespace {

struct fixture {
  std::unique_ptr<nav_epoch_work> w{new nav_epoch_work{}};
  std::unique_ptr<ruk_correction_record> cr{new ruk_correction_record{}};
  sv_state_table orbits{};
  ruk_nav_config n{};
};

TEST(NavDgps, RtcmAgeIssueAndStaleness) {
  struct row {
    const char* name;
    double zcount;   // s of the hour of the correction
    double hour_s;   // s of the hour of the epoch
    uint8_t iode;    // of the ephemeris (the correction's is 7)
    uint32_t limit;  // setting 1
    bool used;
    double age;      // s
  };
  // The age is the epoch's second of the hour minus the correction's, wrapped by an hour: 5 - 3580
  // = -3575, plus 3600, gives 25 s. A negative age is allowed, as the -10 s row shows.
  const row rows[] = {
      {"59 s with the default limit", 100, 159, 7, 0, true, 59},
      {"61 s with the default limit", 100, 161, 7, 0, false, 0},
      {"ahead by 10 s", 100, 90, 7, 0, true, -10},
      {"another issue of data", 100, 105, 8, 0, false, 0},
      {"over a set limit", 100, 125, 7, 20, false, 0},
      {"across the hour", 3580, 5, 7, 0, true, 25},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fixture f;
    f.n.dgps_mode = 1;
    f.n.setting1 = static_cast<uint8_t>(r.limit);
    f.w->ch[3].sv = 12;
    // 7200 * 3 is a whole number of hours, so hour_s alone is the second of the hour.
    f.w->tow = 7200.0 * 3 + r.hour_s;
    // Ephemerides and corrections are indexed by SV number minus one, but the result by channel:
    // SV 12 sits at index 11 and comes out at channel 3.
    f.orbits.sv[11].iode = r.iode;
    rtcm_sv_corr& c = f.cr->rtcm_in.corr[11];
    c.valid = c.usable = 1;
    c.sv = 12;
    c.iod = 7;
    c.prc = 10.0f;
    c.rrc = -0.5f;
    c.udre_factor = 4.0f;
    c.zcount = r.zcount;
    nav_dgps_record d;
    EXPECT_EQ(dgps_corrections_build(f.w.get(), &f.n, f.cr.get(), &f.orbits, nullptr, 0, &d),
              r.used ? 1 : 0);
    EXPECT_EQ(d.valid[3], r.used ? 1 : 0);
    if (!r.used) continue;
    // The rate carries the correction to the epoch: at 59 s, 10 - 0.5 * 59 = -19.5 m. The sigma
    // grows with the size of the age, so the row ahead by 10 s gets a larger one too.
    EXPECT_NEAR(d.corr[3], 10.0 - 0.5 * r.age, 1e-4);
    const double s = (2 * std::fabs(r.age) / 60 + 1) * 4.0;
    EXPECT_NEAR(d.var[3], s * s, 1e-3);
    EXPECT_EQ(d.rate_valid[3], 1);
  }
}

TEST(NavDgps, SbasPartsAndApplication) {
  fixture f;
  f.n.dgps_mode = 2;
  for (int k = 0; k < 6; ++k) {
    f.w->ch[k].sv = static_cast<uint8_t>(k + 1);
    sbas_sv_out& o = f.cr->sbas_out[k];
    o.corr_valid = o.fast_valid = o.lt_valid = 1;
    o.range_corr = 40.0 + k;
    o.var = 0.25;
    // Channel 5 alone lacks the ionosphere part, so it shows what setting 4 changes.
    o.iono_valid = k != 5;
    o.iono = -3.0;
    o.iono_var = 0.5;
  }
  nav_dgps_record d;
  // Starts at a value that is neither 0 nor 1, so the check below proves that the call wrote it.
  uint8_t flag = 9;
  EXPECT_EQ(dgps_corrections_build(f.w.get(), &f.n, f.cr.get(), &f.orbits, &flag, 1, &d), 5)
      << "without its ionosphere an SV is not corrected at setting 4 = 0";
  EXPECT_EQ(flag, 1) << "five corrections beyond 30 m";
  // 40 - 3 = 37 m. The variances add up to 0.25 + 0.5 = 0.75, which the floor raises to 1.
  EXPECT_NEAR(d.corr[0], 37.0, 1e-5);
  EXPECT_NEAR(d.var[0], 1.0, 1e-6) << "at least 1 m^2";
  f.n.setting4 = 1;
  EXPECT_EQ(dgps_corrections_build(f.w.get(), &f.n, f.cr.get(), &f.orbits, &flag, 0, &d), 6);
  EXPECT_EQ(flag, 0);
  // The value 2 marks a correction made without the ionosphere, so channel 5 carries its plain 40
  // + 5 = 45 m.
  EXPECT_EQ(d.valid[5], 2);
  EXPECT_NEAR(d.corr[5], 45.0, 1e-5);

  nav_kind_block& pr = f.w->kind[0];
  for (int k = 0; k < 6; ++k) {
    pr.in_use[k] = k != 2;
    pr.resid[k] = 50.0f;
    pr.r[k] = 2.0f;
  }
  EXPECT_EQ(nav_apply_dgps(&d, f.w.get()), 5);
  // The correction is subtracted from the residual, 50 - 37 = 13, and its variance is added to the
  // measurement's, 2 + 1 = 3.
  EXPECT_NEAR(pr.resid[0], 13.0f, 1e-5);
  EXPECT_NEAR(pr.r[0], 3.0f, 1e-5);
  EXPECT_EQ(pr.resid[2], 50.0f) << "a channel not in use keeps its residual";
}

}  // namespace
