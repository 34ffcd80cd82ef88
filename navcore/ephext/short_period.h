// The 142-term short-period series of polar-motion and UT1 corrections held
// in the model image's short-period block (2,280 bytes: argument
// polynomials, four amplitude rows, six multiplier rows), with a 5-minute
// cache. Epochs are MJD. The cache is used by the generator thread only.
#pragma once

#include <cstdint>

constexpr int kHrzShortPeriodTerms = 142;

// The six fundamental arguments at t in radians x 2^20, each reduced to one
// turn.
void hrz_fundamental_args(double t, const uint8_t* block, int32_t args_out[6]);
// Sum of the first n terms (at most 142): x and y in arcseconds, UT1 in
// seconds; the rates are 0.
void hrz_short_period_series(double t, int n, double values_out[3], double rates_out[3],
                             const uint8_t* block);
// The series at t, interpolated between its values at the ends of a 300 s
// window that starts at the first epoch outside the previous one. A t of 0
// writes nothing.
void hrz_short_period_cached(double t, double x_y_ut1_out[3], double second_out[3],
                             const uint8_t* block);
// Empties the cache at the next call.
void hrz_short_period_cache_reset();
