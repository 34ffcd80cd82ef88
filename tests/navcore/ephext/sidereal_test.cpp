// Calendar and MJD, GPS week, and the sidereal angles against ERFA.
#include "ephext/sidereal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "py_oracle.h"

namespace {

TEST(HrzSidereal, CalendarAndWeekEdges) {
  EXPECT_EQ(hrz_calendar_to_mjd(2000, 1, 1.0), 51544.0);
  int32_t y, m;
  double d;
  hrz_mjd_to_calendar(51544.0, &y, &m, &d);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 1.0);
  // The time of day comes back as the fraction of the day number: three quarters of a day past
  // midnight on the 1st is 1.75.
  hrz_mjd_to_calendar(51544.75, &y, &m, &d);
  EXPECT_EQ(d, 1.75);
  int32_t s, w;
  hrz_mjd_to_gps_week(44244.0, &s, &w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(s, 0);
  // The expected pair needs rounding to a whole second before the week is split off; truncation
  // would give week 1499, second 604799.
  hrz_mjd_to_gps_week(44244.0 + 7 * 1500 - 0.0002 / 86400, &s, &w);  // 0.2 ms before week 1500
  EXPECT_EQ(w, 1500);
  EXPECT_EQ(s, 0);
  // Whole turns are dropped and the sign is kept: -370 becomes -10, not 350.
  EXPECT_DOUBLE_EQ(hrz_deg_to_rad(-370.0), -10.0 * 3.1415926535898 / 180);
  for (double t : {30000.0, 44244.3, 51544.49, 51544.51, 70000.7}) {
    const double g = hrz_gmst_iau2000(t, t);
    EXPECT_GE(g, 0.0);
    EXPECT_LT(g, 6.2831853071796);
    const double g82 = hrz_gmst_iau1982(t);
    EXPECT_GE(g82, 0.0);
    EXPECT_LT(g82, 6.2831853071796);
  }
  // The first argument picks the model and with it the term that is added: 1 takes the 1982 angle
  // plus 0.5, 0 the 2000 angle plus 0.25.
  EXPECT_EQ(hrz_sidereal_angle(1, 55000.25, 55000.25, 0.5, 0.25), hrz_gmst_iau1982(55000.25) + 0.5);
  EXPECT_EQ(hrz_sidereal_angle(0, 55000.25, 55000.26, 0.5, 0.25),
            hrz_gmst_iau2000(55000.25, 55000.26) + 0.25);
}

// Random dates of 1980-2100: eraCal2jd / eraJd2cal exactly, eraGmst00 and
// eraGmst82 within 1e-8 rad.
TEST(HrzSidereal, AgreesWithErfa) {
  // Each row has 12 columns, r[0] to r[11], in print order. Days stop at 28 so that they exist in
  // every month, and the fixed seed repeats the same dates.
  const auto rows = py_rows(R"(
import erfa, random
rng = random.Random(4321)
for _ in range(3000):
    y = rng.randrange(1980, 2101); m = rng.randrange(1, 13); d = rng.randrange(1, 29)
    f = rng.randrange(0, 86400) / 86400.0
    mjd = erfa.cal2jd(y, m, d)[1] + f
    y2, m2, d2, f2 = erfa.jd2cal(2400000.5, mjd)
    tt = mjd + 69.184 / 86400
    print(y, m, d, f, repr(float(mjd)), int(y2), int(m2), int(d2), repr(float(f2)),
          repr(float(erfa.gmst00(2400000.5, mjd, 2400000.5, tt))), repr(float(erfa.gmst82(2400000.5, mjd))), repr(tt))
)");
  ASSERT_EQ(rows.size(), 3000u) << "python3-erfa is a test dependency";
  double worst00 = 0, worst82 = 0;
  for (const auto& r : rows) {
    const double mjd = hrz_calendar_to_mjd(int32_t(r[0]), int32_t(r[1]), r[2] + r[3]);
    ASSERT_NEAR(mjd, r[4], 1e-9) << r[0] << "-" << r[1] << "-" << r[2];
    ASSERT_EQ(hrz_calendar_to_mjd(int32_t(r[0]), int32_t(r[1]), r[2]), std::floor(r[4]));
    int32_t y, m;
    double d;
    hrz_mjd_to_calendar(r[4], &y, &m, &d);
    ASSERT_EQ(y, r[5]);
    ASSERT_EQ(m, r[6]);
    ASSERT_EQ(std::floor(d), r[7]);
    ASSERT_NEAR(d - std::floor(d), r[8], 1e-9);
    // Angles on either side of the wrap count as close: 6.283 and 0.001 differ by 6.282, but by
    // only about 0.0012 around the circle.
    auto diff = [](double a, double b) {
      double e = std::fabs(a - b);
      return std::fmin(e, std::fabs(e - 6.283185307179586));
    };
    worst00 = std::fmax(worst00, diff(hrz_gmst_iau2000(r[4], r[11]), r[9]));
    worst82 = std::fmax(worst82, diff(hrz_gmst_iau1982(r[4]), r[10]));
  }
  EXPECT_LT(worst00, 1e-8);
  EXPECT_LT(worst82, 1e-8);
}

TEST(HrzSidereal, DelaunayAndDoodsonArguments) {
  double dl[5], dd[6];
  hrz_delaunay_doodson(51544.5, 1.0, dl, dd);
  // 51544.5 is J2000, where the time terms vanish and only the constants remain. The 1.0 passed in
  // is the angle dd[5] is built on.
  EXPECT_DOUBLE_EQ(dl[0], 2.3555483935439407);
  EXPECT_DOUBLE_EQ(dl[4], 2.1824386243609943);
  EXPECT_DOUBLE_EQ(dd[0], dl[2] + dl[4]);
  EXPECT_DOUBLE_EQ(dd[4], dd[0] - dl[3] - dl[1]);
  EXPECT_DOUBLE_EQ(dd[5], 1.0 + 3.1415926535898 - dd[0]);
}

}  // namespace
