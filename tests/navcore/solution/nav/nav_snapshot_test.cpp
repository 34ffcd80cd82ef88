// Snapshot fix from a cold position, the direction tests and the
// millisecond-ambiguous pseudorange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "nav_scenario.h"
#include "satdata/geodesy.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav/nav_snapshot.h"

namespace {

// A solvable snapshot problem with its truth in tp and tv. The call to epoch fills both the
// channels in w and sc.orbits, so it has to come before any fix; the receiver moves east at 30
// m/s.
struct snap_case {
  navtest::scenario sc;
  ruk_nav_filter_state f{};
  nav_epoch_work w{};
  double tp[3], tv[3];
  snap_case() {
    sc.speed = 30.0;
    sc.course_deg = 90.0;
    sc.epoch(0, &w, tp, tv);
    for (int k = 0; k < NAV_CH; ++k) w.usable[k] = 1;
    // Cold: from the north pole with no clock.
    const double pole[3] = {1.5707963267948966, 0.0, 0.0};
    const geo_datum d = geo_datum_wgs84();
    geo_llh_to_ecef(pole, &d, w.pvt.pos);
    // Only the ECEF position was written, so the quantities derived from it are brought into line
    // before the fix starts from them.
    nav_pvt_derive(&w.pvt);
  }
};

TEST(NavSnapshot, ColdFixFromThePole) {
  snap_case s;
  ASSERT_EQ(nav_snapshot_fix(&s.sc.orbits, nullptr, nullptr, &s.f, &s.w), 1);
  double err = 0, verr = 0;
  for (int i = 0; i < 3; ++i) {
    err += (s.w.pvt.pos[i] - s.tp[i]) * (s.w.pvt.pos[i] - s.tp[i]);
    verr += (s.w.pvt.vel[i] - s.tv[i]) * (s.w.pvt.vel[i] - s.tv[i]);
  }
  EXPECT_LT(std::sqrt(err), 5.0);
  EXPECT_LT(std::sqrt(verr), 0.5);
  // 3e-8 s is about 9 m of range.
  EXPECT_NEAR(s.w.pvt.clock_bias, s.sc.bias0, 3e-8);
  EXPECT_EQ(s.w.pos_held, 1);
  // Residuals against the common clock are kept for the consistency test.
  int valid = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    if (s.w.snap_valid[k]) {
      ++valid;
      EXPECT_LT(std::fabs(s.w.snap_resid[k]), 5.0f);
    }
  }
  EXPECT_GE(valid, 6);
}

TEST(NavSnapshot, MillisecondAmbiguityAndTooFewSvs) {
  snap_case s;
  // A range known only modulo 75 ms (below 1.1 ms of light travel) is extended.
  // A common clock shift puts channel 0 just above 75 ms of light travel.
  const double shift = 22484434.35 + 100000.0 - s.w.ch[0].pr;
  for (nav_channel_in& c : s.w.ch) c.pr += c.sv ? shift : 0.0;
  s.w.ch[0].pr -= 22484434.35;
  ASSERT_GT(s.w.ch[0].pr, 0.0);
  ASSERT_LT(s.w.ch[0].pr, 329771.7038);
  EXPECT_EQ(nav_snapshot_fix(&s.sc.orbits, nullptr, nullptr, &s.f, &s.w), 1);
  EXPECT_EQ(s.w.snap_valid[0], 1);
  EXPECT_LT(std::fabs(s.w.snap_resid[0]), 5.0f);
  snap_case few;
  // Three SVs remain, too few for position and clock, and the refused fix must leave pvt untouched
  // to the byte.
  for (int k = 3; k < NAV_CH; ++k) few.w.ch[k].sv = 0;
  const nav_pvt before = few.w.pvt;
  EXPECT_EQ(nav_snapshot_fix(&few.sc.orbits, nullptr, nullptr, &few.f, &few.w), 0);
  EXPECT_EQ(std::memcmp(&before, &few.w.pvt, sizeof before), 0);
}

// The pair differs by sep in both azimuth and elevation, while the third SV is far from either.
// Mode 0 accepts 9 degrees as one direction and not 12; mode 1 still accepts 12.
TEST(NavSnapshot, SameDirectionClusters) {
  struct Case { int mode; float sep; int want; } cases[] = {
      {0, 9, 1}, {0, 12, 0}, {1, 12, 1}, {2, 9, 1}};
  for (const Case& c : cases) {
    float az[NAV_CH] = {}, el[NAV_CH] = {};
    uint8_t listed[NAV_CH] = {}, marks[NAV_CH] = {};
    az[0] = 100;
    el[0] = 40;
    az[1] = 100 + c.sep;
    el[1] = 40 - c.sep;
    az[2] = 300;
    el[2] = 60;
    listed[0] = listed[1] = listed[2] = 1;
    EXPECT_EQ(nav_mark_same_direction_svs(c.mode, az, el, listed, marks), c.want) << c.mode << " " << c.sep;
    if (c.want) {
      EXPECT_EQ(marks[1], 1);  // the lower one
    }
  }
  // The result lies above -180 and up to 180: 350 - 360 = -10, -190 + 360 = 170, and 180 itself
  // stays.
  EXPECT_EQ(wrap_deg_int(350), -10);
  EXPECT_EQ(wrap_deg_int(-190), 170);
  EXPECT_EQ(wrap_deg_int(180), 180);
}

// Azimuths within 2 degrees put the three SVs almost in one vertical plane, which is refused
// despite 40 degrees of elevation spread. Equal elevations 120 degrees apart in azimuth pass.
TEST(NavSnapshot, DegenerateGeometryOfThreeSvs) {
  const float az_line[3] = {10, 11, 12}, el_line[3] = {20, 40, 60};
  EXPECT_EQ(snap_geometry_check(az_line, el_line, 3), 0);
  const float az_wide[3] = {0, 120, 240}, el_wide[3] = {30, 30, 30};
  EXPECT_EQ(snap_geometry_check(az_wide, el_wide, 3), 1);
}

}  // namespace
