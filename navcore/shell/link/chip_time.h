// The chip's real-time clock kept in step with GPS time: the chip clock set
// from the engine's GPS time (time-aiding record), the clock's drift against
// GPS time stored as the RTC reference, and the chip's clock report checked
// field by field. Engine thread only.
#pragma once

#include <cstdint>
#include <ctime>

struct ruk_engine_ctx;

// The chip's clock report as the time start-up and the drift use it.
struct chip_hal_time {
  uint8_t year;          // two digits
  uint8_t month, day, hour, minute, second;
  double ms;             // within the second
  double tick;           // engine ms (with fraction) at which the clock read so
};
constexpr int CHIP_TIME_RECORD_LEN = 24;
// The 24-byte record of the RTC reference: byte 0 = 0, year, month, day,
// byte 4 = 0, hour, minute, second, milliseconds and tick (little-endian
// doubles).
void chip_hal_time_bytes(const chip_hal_time& t, uint8_t out[CHIP_TIME_RECORD_LEN]);

// 0 valid, 1 null record, 2 no valid report: the invalid flag, or a field
// outside its range (month 1..12, day 1..31, hour 0..23, minute 0..59,
// second 0..59, sub-second count below 32768).
int chip_get_hal_time(chip_hal_time* out);
// Time-aiding record (data transfer 10) with the calendar of `t` and its
// tick truncated to whole ms.
int chip_send_time_aid(const chip_hal_time& t);
// UTC calendar of Unix seconds (reentrant); false when it cannot be formed.
bool ruk_gmtime(int64_t seconds, std::tm* out);
// The calendar fields (UTC, two-digit year) of a GPS week and whole seconds
// of week less the leap seconds; tick and milliseconds 0. False when the
// calendar cannot be formed.
bool chip_time_of_gps(int week, int64_t seconds, int leap_seconds, chip_hal_time* out);

// Per-epoch time step: sets the chip's clock when the engine's time class
// rose or the last setting is old, else measures the RTC drift from a 3-D fix
// with fine time and stores the RTC reference.
void chip_time_step(ruk_engine_ctx* ctx);
void chip_post_epoch_step(ruk_engine_ctx* ctx);

// Time-setting memory, for the status sentences and tests.
struct chip_time_memory {
  uint8_t have_last;
  uint32_t last_tick;
  uint32_t last_class;
  int16_t last_week;
  double prev_rtc_tow, prev_gps_tow;  // 0 = none
  double drift;                       // 0 = none
  uint8_t accuracy_reported;
};
chip_time_memory* chip_time_state();
void chip_time_reset();  // engine set-up
