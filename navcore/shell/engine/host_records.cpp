/*
 * Brings host-supplied UTC times and positions into the engine, the NV records and the chip. The
 * setters share one path: the calendar date is range-checked and turned into GPS week and time of
 * week, and only then is anything stored or sent. A position goes to the fix record and NV, a
 * reference time to the assistance input, and a clock setting to the chip first and to the records
 * after it. The consistency check only reads NV, comparing the stored time with the clock record's
 * stamp.
 */
#include "shell/engine/host_records.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "shell/engine/assist_input.h"
#include "shell/link/chip_time.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

namespace {

// Used both to multiply and to divide, so a stored position turned into degrees and back returns
// to its radians; changing one use alone would shift it.
constexpr double kDegPerRad = 57.295780181884766;
constexpr int64_t kMaxAge = 2592255;

bool date_ok(int year, int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && year > 2000 && day >= 1 && day <= 31 && hour >= 0 && hour <= 24 &&
         minute >= 0 && minute <= 60 && second >= 0 && second <= 60;
}

double utc_offset(int16_t week, double tow) {
  const ruk_engine_ctx* c = Core_Get_Context();
  double off = 15.0;
  utc_offset_at(c && c->sv_table ? &c->sv_table->utc : nullptr, week, tow, &off);
  return off;
}

uint32_t now_tick() {
  const ruk_engine_ctx* c = Core_Get_Context();
  return c && c->tick ? c->tick->tick : 0;
}

}  // namespace

bool host_utc_to_gps(int year, int month, int day, int hour, int minute, int second, int16_t* week,
                     double* tow) {
  if (!date_ok(year, month, day, hour, minute, second)) return false;
  gps_time_from_calendar(year, month, day, hour, minute, second, week, tow);
  // The week goes in as well, so that an offset crossing the end of the week can carry into it.
  gps_time_add(utc_offset(*week, *tow + 15.0), tow, week);
  return true;
}

int Core_Set_Host_Position(double lat_deg, double lon_deg, double height, int year, int month, int day,
                           int hour, int minute, int second) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (c == nullptr || c->fix == nullptr) return 0;
  ruk_fix_record* fix = c->fix;
  int64_t ptime = 0;
  uint8_t type = 0;
  int32_t stored = 0;
  double llh[3] = {};
  // The stored position is in radians and is turned into degrees to share the range check below
  // with the host's values.
  if (fix->status_bytes[0] == 1 && nvrec_load_position(&type, &stored, llh) == 1) {
    lat_deg = llh[0] * kDegPerRad;
    lon_deg = llh[1] * kDegPerRad;
    height = llh[2];
    ptime = stored;
  } else {
    int16_t w = 0;
    double t = 0;
    if (host_utc_to_gps(year, month, day, hour, minute, second, &w, &t))
      ptime = static_cast<int64_t>(w) * 604800 + static_cast<int64_t>(std::floor(t));
  }
  const int64_t now = Core_Get_GPS_Seconds();
  int64_t age = now - ptime;
  // The rewritten time is also what gets saved: with now = 1000000 and a position time of 1000100,
  // 996400 is stored.
  if (ptime != 0 && age < 0) {
    age = 3600;
    ptime = now - 3600;
  }
  // A ptime of 0 covers an invalid date. Every refusal comes before the first write, so the fix
  // record is never left half changed.
  if (ptime == 0 || age > kMaxAge || !(lat_deg >= -90.0 && lat_deg <= 90.0) ||
      !(lon_deg >= -180.0 && lon_deg <= 180.0) || !std::isfinite(height))
    return 0;
  const double pos[3] = {lat_deg / kDegPerRad, lon_deg / kDegPerRad, height};
  fix->lat = pos[0];
  fix->lon = pos[1];
  fix->height = pos[2];
  const geo_datum d = geo_datum_wgs84();
  geo_llh_to_ecef(pos, &d, fix->pos_ecef);
  nvrec_save_position(1, 1, static_cast<int32_t>(ptime), pos);
  return 1;
}

int Core_Set_Host_Time(int year, int month, int day, int hour, int minute, int second) {
  int16_t week = 0;
  double tow = 0;
  int taken = 0;
  if (host_utc_to_gps(year, month, day, hour, minute, second, &week, &tow)) {
    // The time-set record of the assistance time input (command 712).
    uint8_t r[104] = {};
    nvb::put16(r, 712);
    nvb::put16(r + 4, static_cast<uint16_t>(week));
    nvb::putf64(r + 8, tow);
    nvb::putf64(r + 16, 3000.0);
    taken = assist_in_time(r);
  }
  // An invalid date leaves taken at 0, so it is logged just like a refusal by the assistance
  // input.
  if (taken != 1) rir_log(DBG_MSG, DBG_ERR, "PrcPksT", "%s", "");
  return taken == 1 ? 1 : 0;
}

int Core_Set_Rtc_Time(int year, int month, int day, int hour, int minute, int second) {
  int16_t week = 0;
  double tow = 0;
  if (!host_utc_to_gps(year, month, day, hour, minute, second, &week, &tow)) return 0;
  const double whole = std::round(tow);
  const double off = utc_offset(week, whole);
  // The cast truncates toward zero, so half is added away from zero first: 17.6 gives 18 and -17.6
  // gives -18.
  const int leap = static_cast<int>(off < 0 ? off - 0.5 : off + 0.5);
  chip_hal_time aid{};
  if (!chip_time_of_gps(week, static_cast<int64_t>(whole), leap, &aid)) return 0;
  aid.tick = now_tick();
  // The chip must accept the time first; on failure the NV time, the time source and the drift
  // memory stay as they were.
  if (chip_send_time_aid(aid) != 0) return 0;
  nvrec_save_time_set(week, static_cast<uint32_t>(whole), 5, 0.0);
  ruk_engine_ctx* c = Core_Get_Context();
  if (c && c->filter) {
    c->filter->time_source = 5;
    c->filter->time_source_tick = now_tick();
  }
  chip_time_memory* m = chip_time_state();
  // The remembered RTC and GPS pair and the drift belong to the clock before it was set, so they
  // are dropped along with the NV reference.
  m->prev_rtc_tow = m->prev_gps_tow = 0;
  m->drift = 0;
  nvrec_invalidate_rtc_ref();
  return 1;
}

int nv_time_clock_consistent() {
  int16_t week = 0;
  double tow = 0, drift = 0;
  int32_t words[3];
  if (nvrec_load_time(&week, &tow, words, &drift) != 1 || words[1] != 11) {
    rir_log(DBG_TIM, DBG_WRN, "NsLNT_F", "%s", "");
    return 0;
  }
  int32_t stamp = 0;
  uint32_t value = 0, cw[2];
  double terms[3];
  if (nvrec_load_clock(&stamp, &value, terms, cw) != 1) {
    rir_log(DBG_TIM, DBG_WRN, "NspLS_F", "%s", "");
    return 0;
  }
  // Must precede the integer cast, which is undefined for NaN or infinity.
  if (!std::isfinite(tow)) return 0;
  // Fractions are dropped before comparing: a time of week of 100.9 counts as 100, so in the same
  // week a stamp at second 98 passes and one at 97 fails.
  const int64_t d = static_cast<int64_t>(week) * 604800 + static_cast<int64_t>(std::floor(tow)) - stamp;
  return d >= -2 && d <= 2 ? 1 : 0;
}

void host_rtc_message(const uint8_t* p, size_t len) {
  if (p == nullptr || len < 7) return;
  // The year is sent low byte first: 0xE8, 0x07 is 2024. Bytes after the seventh are ignored.
  const int year = p[0] | p[1] << 8;
  if (Core_Set_Rtc_Time(year, p[2], p[3], p[4], p[5], p[6]) != 1) rir_log(DBG_MSG, DBG_ERR, "SetRTC", "%s", "ERR");
}
