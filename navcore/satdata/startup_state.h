// The engine's starting state from what was stored before: the host
// reference as the last position, the SV table from the non-volatile
// records, the stored-time record with the restart class and type it
// implies, and the first GPS time from the chip's real-time clock. Every
// record read from the NV file is range-checked first; a record with a field
// out of range counts as absent. Engine thread only.
#pragma once

#include <cstdint>

struct ruk_gps_time;
struct ruk_nav_config;
struct ruk_stored_time;
struct ruk_sv_table;
struct ruk_tick_record;

// Nominal uncertainty (s) of time class 0..11 (999 s for anything else).
double time_class_uncertainty(int cls);
// The class a reference of class `ref_class` keeps after `age_s` seconds:
// the highest k with age x 2e-5 + uncertainty(ref_class) at most the mean of
// the uncertainties of k and k - 1; 0 when none.
int time_class_from_age(double age_s, int ref_class);

// The host reference position becomes the last stored position.
void nvrec_host_ref_promote();
// Ephemerides, almanacs, health, extension masks, UTC and ionosphere from
// the NV records.
void svtable_load_nv(ruk_sv_table* t);
// The stored time, SV ranking and clock record, and the restart class and
// type they imply (now = the GPS time record's week and time of week).
void stored_time_record_init(const ruk_gps_time* g, ruk_stored_time* s, ruk_nav_config* n);

// The chip's real-time clock as the start-up reads it.
struct startup_rtc {
  int year;  // four digits
  int month, day, hour, minute;
  double seconds;  // with the milliseconds
  double tick;     // engine ms (with fraction) at which the clock read so
};
// The first time from the clock report and the stored RTC reference (its
// calendar, GPS time and drift): seeds week, time of week, class and clock
// bias of `g` when the class is not 0 and the week is believable; always
// leaves the current tick in `g` and in *tick_copy. rtc null: no report.
void time_init_from_rtc(const ruk_tick_record* tick, const startup_rtc* rtc, ruk_sv_table* t, ruk_gps_time* g,
                        uint32_t* tick_copy);
