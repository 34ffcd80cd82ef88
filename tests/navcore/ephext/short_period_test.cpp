// The short-period series on a one-term block, and its 5-minute cache.
#include "ephext/short_period.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ephext/le_bytes.h"

namespace {

// Arguments phi_j = c0 + c1 T; one term (k = 0) with amplitudes A, B, C, D and
// multipliers m (-3..3).
std::vector<uint8_t> one_term_block(const double c0[6], const double c1[6], const int m[6],
                                    int16_t A, int16_t B, int16_t C, int16_t D) {
  std::vector<uint8_t> b(2280, 0);
  for (int j = 0; j < 6; ++j) {
    hrz_put_f64(&b[8 * j], c0[j]);
    hrz_put_f64(&b[48 + 8 * j], c1[j]);
  }
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < kHrzShortPeriodTerms; ++k) b[1424 + 142 * j + k] = 3;
  for (int j = 0; j < 6; ++j) b[1424 + 142 * j] = static_cast<uint8_t>(m[j] + 3);
  hrz_put_i16(&b[288], A);
  hrz_put_i16(&b[572], B);
  hrz_put_i16(&b[856], C);
  hrz_put_i16(&b[1140], D);
  return b;
}

const double kC0[6] = {1.0, 2.0, 0.5, 4.0, 5.5, 6.0};
const double kC1[6] = {2.3e5, 8.3e3, 6.3e2, 8.4e3, 7.7e3, -33.8};
const int kM[6] = {1, 0, -2, 3, 0, -1};

TEST(HrzShortPeriod, OneTermMatchesDoublePrecision) {
  const auto b = one_term_block(kC0, kC1, kM, 3000, -2000, 1500, 700);
  for (double t : {51544.5, 55000.123, 58000.9}) {
    const double T = (t - 51544.5) / 36525;
    double th = 0;
    for (int j = 0; j < 6; ++j) th += kM[j] * std::fmod(kC0[j] + kC1[j] * T, 6.283185307179586);
    double v[3], r[3] = {1, 1, 1};
    hrz_short_period_series(t, kHrzShortPeriodTerms, v, r, b.data());
    EXPECT_NEAR(v[0], (-2000 * std::sin(th) - 3000 * std::cos(th)) * 1e-8, 5e-10)
        << t;  // arguments in 2^-20 rad
    EXPECT_NEAR(v[1], (3000 * std::sin(th) - 2000 * std::cos(th)) * 1e-8, 5e-10);
    EXPECT_NEAR(v[2], (1500 * std::cos(th) + 700 * std::sin(th)) * 1e-8, 5e-10);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[2], 0.0);
  }
  // A stored multiplier past 6 counts as 0, not as an index past the table.
  auto bad = b;
  for (int j = 0; j < 6; ++j) bad[1424 + 142 * j] = 200;
  double v[3], r[3];
  hrz_short_period_series(55000.0, kHrzShortPeriodTerms, v, r, bad.data());
  EXPECT_NEAR(v[0], -3000e-8, 1e-13);
}

TEST(HrzShortPeriod, CacheInterpolatesWithinFiveMinutes) {
  const auto b = one_term_block(kC0, kC1, kM, 3000, -2000, 1500, 700);
  const double t0 = 56000.1, s = 1.0 / 86400;
  hrz_short_period_cache_reset();
  double v[3], sec[3], direct[3], rates[3];
  hrz_short_period_cached(t0, v, sec, b.data());
  hrz_short_period_series(t0, kHrzShortPeriodTerms, direct, rates, b.data());
  EXPECT_EQ(v[0], direct[0]);
  double end[3];
  hrz_short_period_series(t0 + 300 * s, kHrzShortPeriodTerms, end, rates, b.data());
  // 299 s in: interpolated between the window's ends.
  hrz_short_period_cached(t0 + 299 * s, v, sec, b.data());
  EXPECT_NEAR(v[0], direct[0] + (end[0] - direct[0]) * 299 / 300, 1e-14);
  hrz_short_period_series(t0 + 299 * s, kHrzShortPeriodTerms, direct, rates, b.data());
  EXPECT_NE(v[0], direct[0]);
  // 300 s in: a new window starting there.
  hrz_short_period_cached(t0 + 300 * s, v, sec, b.data());
  EXPECT_EQ(v[0], end[0]);
  // t = 0 writes nothing.
  double keep[3] = {9, 9, 9};
  hrz_short_period_cached(0.0, keep, sec, b.data());
  EXPECT_EQ(keep[0], 9.0);
}

}  // namespace
