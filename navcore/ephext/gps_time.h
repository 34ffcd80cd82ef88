// The generator's time scales: GPS week and second of week, GPS seconds since
// 1980-01-06 00:00:00, modified Julian days (GPS epoch = MJD 44244) and
// calendar dates; the four time stamps of the generation cycle (milliseconds
// since the GPS epoch) and the per-satellite enable table.
#pragma once

#include <cstdint>

constexpr double kHrzGpsEpochMjd = 44244.0;

double hrz_gps_seconds_to_mjd(int32_t s);
double hrz_week_sow_to_mjd(int32_t week, double sow);
// Returns the week; *sow_out is the second of the week.
int32_t hrz_calendar_to_week_sow(int32_t year, int32_t month, int32_t day, int32_t hour,
                                 int32_t minute, int32_t second, int32_t* week_out,
                                 int32_t* sow_out);
void hrz_week_sow_to_calendar(int32_t week, int32_t sow, int32_t* year, int32_t* month,
                              int32_t* day, int32_t* hour, int32_t* minute, int32_t* second);
// sow rounded to the nearest second; an epoch within half a second of the
// week's end gives that week with 604800 s.
void hrz_mjd_to_week_sow(double mjd, int32_t* week_out, int32_t* sow_out);

// The port layer's UTC date taken as GPS time (no leap seconds: used only for
// time stamps), in ms since the GPS epoch.
double hrz_now_ms();
// Each stores hrz_now_ms() into its stamp and returns it.
double hrz_stamp_iteration();
double hrz_stamp_pass();
double hrz_stamp_accept();
double hrz_stamp_search_start();
// The stored stamps (0 before the first store); generator thread.
struct hrz_stamps {
  double iteration, pass, accept, search_start;
};
hrz_stamps hrz_stamps_get();

// 32 enable bytes (nonzero: the satellite may be served) from the start of
// the file at path; every entry 1 when the file cannot be opened. A short
// file leaves the bytes it does not hold at 1.
void hrz_read_enable_table(const char* path, uint8_t table[32]);
