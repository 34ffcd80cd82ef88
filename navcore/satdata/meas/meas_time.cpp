/*
 * Converts code counts to time of week and steps chip and week times, with results wrapped or
 * clamped into range. Chip and millisecond steps carry through one flooring division, so a
 * negative step borrows from the block or week.
 */
#include "satdata/meas/meas_time.h"

#include <cmath>

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division truncates toward zero, so an inexact negative quotient is lowered: -1 chip gives
  // carry -1 and chip 1534499.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

double chip_time_to_tow(int32_t blocks, int32_t chips, uint16_t frac) {
  double t = static_cast<double>(blocks) * 1.5 +
             (static_cast<double>(chips) + frac / 65536.0) / 1023000.0;
  t = std::fmod(t, 604800.0);
  if (t < 0) t += 604800.0;
  // Adding a week to a tiny negative t can round to exactly 604800.
  if (t >= 604800.0) t = 0;
  return t;
}

void chip_time_add(int64_t chips, int32_t* chip, int32_t* block) {
  const int64_t c = static_cast<int64_t>(*chip) + chips;
  const int64_t carry = floor_div(c, kChipsPerBlock);
  *chip = static_cast<int32_t>(c - carry * kChipsPerBlock);
  int64_t b = (static_cast<int64_t>(*block) + carry) % kBlocksPerWeek;
  if (b < 0) b += kBlocksPerWeek;
  *block = static_cast<int32_t>(b);
}

void gps_time_add_ms(int64_t ms, double* tow, int16_t* week) {
  constexpr int64_t kWeekMs = 604800000;
  const double t0 = std::isfinite(*tow) ? *tow : 0.0;
  const int64_t t = std::llround(std::fmod(t0, 604800.0) * 1000.0) + ms;
  const int64_t weeks = floor_div(t, kWeekMs);
  int64_t w = static_cast<int64_t>(*week) + weeks;
  if (w < 0) w = 0;
  if (w > INT16_MAX) w = INT16_MAX;
  *week = static_cast<int16_t>(w);
  *tow = static_cast<double>(t - weeks * kWeekMs) / 1000.0;
}

void meas_advance_tick(uint32_t new_tick, uint32_t* tick, int16_t* week, double* tow) {
  // The signed difference survives tick wrap: 0xFFFFFFFF to 1 is 2 ms.
  const int32_t d = static_cast<int32_t>(new_tick - *tick);
  *tick = new_tick;
  gps_time_add_ms(d, tow, week);
}
