/*
 * Converts between GPS week and second, modified Julian days and calendar dates, with 1980-01-06
 * as day zero and no leap seconds. The calendar functions use floor division, so dates before that
 * day work too. Time stamps run from the port layer's date through hrz_calendar_to_week_sow to
 * milliseconds and are kept in g_stamps without a lock.
 */
#include "gps_time.h"

#include <cmath>
#include <cstdint>

#include "port.h"

namespace {

constexpr int32_t kWeekSeconds = 604800;
constexpr int32_t kDaySeconds = 86400;
constexpr int64_t kDays400Years = 146097;
const int32_t kCumDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds towards minus infinity, where / rounds towards zero: for -1 and 7, q is 0 and becomes -1,
// leaving a remainder of 6.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Leap years in [1, y] (proleptic Gregorian; y may be below 1).
int64_t leaps_through(int64_t y) { return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

// Clamps so that the index stays inside kCumDays: month 0 counts as January, 13 as December.
int32_t month_index(int32_t month) { return month < 1 ? 0 : month > 12 ? 11 : month - 1; }

// Days of the year before the month (the year's own leap day counted).
int32_t cum_days(int64_t year, int32_t month) {
  return kCumDays[month_index(month)] + (is_leap(year) && month > 2 ? 1 : 0);
}

hrz_stamps g_stamps;

}  // namespace

double hrz_gps_seconds_to_mjd(int32_t s) {
  // rest is 0 to 604799 even for negative s; the week part is a whole number of days and therefore
  // exact.
  const int64_t week = floor_div(s, kWeekSeconds);
  const int64_t rest = s - week * kWeekSeconds;
  return static_cast<double>(week * 7) + static_cast<double>(rest) / kDaySeconds + kHrzGpsEpochMjd;
}

double hrz_week_sow_to_mjd(int32_t week, double sow) {
  return week * 7.0 + sow / kDaySeconds + kHrzGpsEpochMjd;
}

int32_t hrz_calendar_to_week_sow(int32_t year, int32_t month, int32_t day, int32_t hour,
                                 int32_t minute, int32_t second, int32_t* week_out,
                                 int32_t* sow_out) {
  // d below counts days from 1980-01-06. For 1980-03-01 it is 0 + 1 - 0 + 1 + 59 - 6 = 55.
  const int64_t y = year;
  // The year's own leap day is in the leap count, taken back before March.
  int64_t d = 365 * (y - 1980) + (leaps_through(y) - leaps_through(1979)) -
              (is_leap(y) && month < 3 ? 1 : 0) + day + kCumDays[month_index(month)] - 6;
  const int64_t week = floor_div(d, 7);
  // Time of day is not carried into the week: hour 24 on the week's last day gives 604800.
  const int64_t sow = second + 60LL * minute + 3600LL * hour + kDaySeconds * (d - week * 7);
  *week_out = static_cast<int32_t>(week);
  *sow_out = static_cast<int32_t>(sow);
  return *week_out;
}

void hrz_week_sow_to_calendar(int32_t week, int32_t sow, int32_t* year, int32_t* month,
                              int32_t* day, int32_t* hour, int32_t* minute, int32_t* second) {
  const int64_t day_of_week = floor_div(sow, kDaySeconds);
  const int64_t sod = sow - day_of_week * kDaySeconds;
  // Week 0 starts on 6 January, which has index 5.
  int64_t days = 7LL * week + day_of_week + 5;  // since 1980-01-01
  int64_t y = 1980;
  // Whole 400-year cycles first (each the same length), then single years.
  const int64_t cycles = floor_div(days, kDays400Years);
  y += 400 * cycles;
  // Leaves days at 0 to 146096, so the loop below takes fewer than 400 steps for any week.
  days -= cycles * kDays400Years;
  while (days >= (is_leap(y) ? 366 : 365)) {
    days -= is_leap(y) ? 366 : 365;
    ++y;
  }
  // Steps back to the last month that starts on or before the day. For index 59 of 1980 March
  // starts at 60, so it is February, day 59 - 31 + 1 = 29.
  int32_t m = 12;
  while (m > 1 && cum_days(y, m) > days) --m;
  *year = static_cast<int32_t>(y);
  *month = m;
  *day = static_cast<int32_t>(days - cum_days(y, m) + 1);
  *hour = static_cast<int32_t>(sod / 3600);
  *minute = static_cast<int32_t>(sod % 3600 / 60);
  *second = static_cast<int32_t>(sod % 60);
}

void hrz_mjd_to_week_sow(double mjd, int32_t* week_out, int32_t* sow_out) {
  // trunc and fmod both work towards zero, so earlier epochs get matching parts: D = -1 gives week
  // 0 and second -86400.
  const double D = mjd - kHrzGpsEpochMjd;
  *week_out = static_cast<int32_t>(std::trunc(D / 7.0));
  *sow_out = static_cast<int32_t>(std::floor(std::fmod(D * kDaySeconds, kWeekSeconds) + 0.5));
}

double hrz_now_ms() {
  hrz_date d{};
  hrz_port_get_utc_date(&d);
  int32_t week = 0, sow = 0;
  hrz_calendar_to_week_sow(d.year, d.month, d.day, d.hour, d.minute, d.second, &week, &sow);
  // The product is formed in double, as it would pass 32 bits from week 3551 on.
  return (static_cast<double>(week) * kWeekSeconds + sow) * 1000.0;
}

double hrz_stamp_iteration() { return g_stamps.iteration = hrz_now_ms(); }
double hrz_stamp_pass() { return g_stamps.pass = hrz_now_ms(); }
double hrz_stamp_accept() { return g_stamps.accept = hrz_now_ms(); }
double hrz_stamp_search_start() { return g_stamps.search_start = hrz_now_ms(); }
hrz_stamps hrz_stamps_get() { return g_stamps; }

void hrz_read_enable_table(const char* path, uint8_t table[32]) {
  for (int k = 0; k < 32; ++k) table[k] = 1;
  FILE* f = hrz_port_fopen(path, HRZ_MODE_READ);
  if (f == nullptr) return;
  uint8_t buf[32];
  // After a short read only the first n bytes of buf are set, so n bounds the copy.
  const size_t n = hrz_port_fread(f, buf, sizeof buf);
  hrz_port_fclose(f);
  for (size_t k = 0; k < n; ++k) table[k] = buf[k];
}
