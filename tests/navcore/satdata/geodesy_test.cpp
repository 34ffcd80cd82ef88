// Geodesy and GPS time conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "satdata/geodesy.h"

namespace {

TEST(Geodesy, CalendarToGpsTime) {
  struct Case { int y, m, d, h, mi; double s; int week; double tow; };
  const Case cases[] = {
      {1980, 1, 6, 0, 0, 0, 0, 0},
      {2000, 3, 1, 0, 0, 0, 1051, 3 * 86400},      // counts 2000-02-29
      {2000, 2, 29, 12, 0, 0, 1051, 2 * 86400 + 43200},
      {2100, 3, 1, 0, 0, 0, 6269, 1 * 86400},      // no 2100-02-29
      {2026, 12, 21, 14, 3, 30.5, 2450, 86400 + 14 * 3600 + 3 * 60 + 30.5},
  };
  for (const Case& c : cases) {
    int16_t w;
    double t;
    gps_time_from_calendar(c.y, c.m, c.d, c.h, c.mi, c.s, &w, &t);
    EXPECT_EQ(w, c.week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_DOUBLE_EQ(t, c.tow) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(Geodesy, TimeAddition) {
  int16_t w = 1500;
  double t = 0.5;
  // Crosses the week start backwards: 0.5 - 1 = -0.5 s, which wraps by 604800 to 604799.5 in week
  // 1499.
  gps_time_add(-1, &t, &w);
  EXPECT_EQ(w, 1499);
  EXPECT_DOUBLE_EQ(t, 604799.5);
  // Two whole weeks at once, carried on from the result above, so the week moves by 2 and the time
  // of week stays put.
  gps_time_add(1209600, &t, &w);
  EXPECT_EQ(w, 1501);
  EXPECT_DOUBLE_EQ(t, 604799.5);
}

TEST(Geodesy, EcefRoundTripAndAxis) {
  geo_datum d = geo_datum_wgs84();
  const double llh[3] = {0.6, -2.1, 1234.5};
  double ecef[3], back[3];
  geo_llh_to_ecef(llh, &d, ecef);
  geo_ecef_to_llh(ecef, &d, back);
  EXPECT_NEAR(back[0], llh[0], 1e-9);
  EXPECT_NEAR(back[1], llh[1], 1e-12);
  EXPECT_NEAR(back[2], llh[2], 1e-3);
  // Half a millimetre off the polar axis, about 8e-11 rad from the pole, so the latitude tolerance
  // of 1e-9 covers it.
  const double pole[3] = {0.0005, 0, 6356752.3};
  geo_ecef_to_llh(pole, &d, back);
  EXPECT_EQ(back[1], 0.0);
  EXPECT_NEAR(back[0], M_PI / 2, 1e-9);
  // The centre has no defined direction; latitude and longitude must still come back as exact
  // zeros.
  const double centre[3] = {0, 0, 0};
  geo_ecef_to_llh(centre, &d, back);
  EXPECT_EQ(back[0], 0.0);
  EXPECT_EQ(back[1], 0.0);
  // Index 0 ignores a shift that is set.
  d.dx = 100;
  d.rotation = 1;
  d.m[0] = 1;
  geo_llh_to_ecef(llh, &d, back);
  // ecef dates from before the datum was changed, so an applied dx of 100 would show in this X
  // component.
  EXPECT_EQ(back[0], ecef[0]);
}

}  // namespace
