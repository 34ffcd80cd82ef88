/*
 * Turns the current fix into a block of NMEA sentences and hands it to the output hook.
 * nmea_generate drives two stages: nmea_fix_report copies the engine state into a plain report,
 * and nmea_format_block renders that report without touching the engine. Sentences are built
 * piecewise in one line buffer with cat and then closed by put_sentence, which adds the frame and
 * checksum. A line that overflows is dropped as a whole, so the block holds complete sentences
 * only. An empty block is not sent.
 */
#include "shell/engine/nmea_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "shell/engine/fix_status.h"
#include "shell/log/log_hooks.h"
#include "shell/os/nmea_checksum.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

namespace {

constexpr double kRadToDeg = 57.295779513082195;
constexpr double kKnots = 1.942795467;
constexpr size_t kLine = 128;
constexpr size_t kBlock = 1024;

// Appends "$text*CS\r\n" when the text fitted its line and the block has room.
void put_sentence(char* out, size_t size, size_t* len, const char* text, int n) {
  // The frame adds 6 characters and the terminating zero one more, so 121 is the longest text that
  // fits in 128 bytes. The -1 left by a failed cat is dropped here too.
  if (n < 0 || static_cast<size_t>(n) >= kLine - 6) return;  // "$", "*CS\r\n" must fit too
  char line[kLine];
  const int m = std::snprintf(line, sizeof line, "$%s*%02X\r\n", text,
                              nmea_xor(text, static_cast<size_t>(n)));
  if (m < 0 || static_cast<size_t>(m) >= sizeof line) return;
  // A sentence without room is skipped whole and *len stays put, so a shorter one after it may
  // still fit.
  if (*len + static_cast<size_t>(m) + 1 > size) return;
  std::memcpy(out + *len, line, static_cast<size_t>(m));
  *len += static_cast<size_t>(m);
  out[*len] = '\0';
}

// Appends to a line under construction; false once it no longer fits.
bool cat(char* line, int* n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// A failure sticks: *n becomes -1 and each later call on that line returns at once. Callers can
// therefore chain appends without checking them and leave the decision to put_sentence.
bool cat(char* line, int* n, const char* fmt, ...) {
  if (*n < 0 || static_cast<size_t>(*n) >= kLine) {
    *n = -1;
    return false;
  }
  va_list ap;
  va_start(ap, fmt);
  const int m = std::vsnprintf(line + *n, kLine - static_cast<size_t>(*n), fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted to write, so this catches a truncated append.
  if (m < 0 || static_cast<size_t>(*n + m) >= kLine) {
    *n = -1;
    return false;
  }
  *n += m;
  return true;
}

char mode_indicator(const nmea_report* r) {
  if (r->fix_mode == 2 || r->fix_mode == 3) return r->quality == 2 ? 'D' : 'A';
  return r->quality == 6 ? 'E' : 'N';
}

}  // namespace

// Maps 120..138 to 33..51, for example 131 to 44; other numbers pass unchanged.
int nmea_sv_number(int sv) { return (sv >= 120 && sv <= 138) ? sv - 87 : sv; }

// The sign is dropped, so the caller must supply the hemisphere letter. 48.5 degrees is 29100000
// units, which prints as "4830.0000". Rounding before the split lets a carry reach the degrees:
// 10.99999999 prints as "1100.0000", not as 60 minutes.
void nmea_deg_min(double deg, int deg_digits, char* out, size_t size) {
  const double a = std::fabs(deg);
  // Whole 1e-4 minutes, rounded once; degrees and minutes split from it.
  const long long units = std::llround(a * 60.0 * 10000.0);
  const long long d = units / 600000;
  const long long rest = units % 600000;
  std::snprintf(out, size, "%0*lld%02lld.%04lld", deg_digits, d, rest / 10000, rest % 10000);
}

size_t nmea_format_block(const nmea_report* r, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  // Both limits must be exceeded; either one alone does not silence the output.
  if (r->speed > 515.0f && r->height > 18270.0) return 0;
  // One bad value suppresses the whole block. The DOPs, the accuracy and the DGPS age are checked
  // only here, not in nmea_fix_report.
  if (!std::isfinite(r->lat_deg) || !std::isfinite(r->lon_deg) || !std::isfinite(r->height) ||
      !std::isfinite(r->height_msl) || !std::isfinite(r->speed) || !std::isfinite(r->course) ||
      !std::isfinite(r->pdop) || !std::isfinite(r->hdop) || !std::isfinite(r->vdop) ||
      !std::isfinite(r->accuracy) || !std::isfinite(r->dgps_age) ||
      std::fabs(r->lat_deg) > 90.0 || std::fabs(r->lon_deg) > 360.0) {
    return 0;
  }
  size_t len = 0;
  char lat[24], lon[24];
  nmea_deg_min(r->lat_deg, 2, lat, sizeof lat);
  nmea_deg_min(r->lon_deg, 3, lon, sizeof lon);
  const char ns = r->lat_deg >= 0 ? 'N' : 'S';
  const char ew = r->lon_deg >= 0 ? 'E' : 'W';
  char line[kLine];
  int n = 0;

  // GGA
  line[0] = '\0';
  n = 0;
  cat(line, &n, "GPGGA,%02d%02d%02d.%03d,%s,%c,%s,%c,%d,%d,", r->hour, r->minute, r->second,
      r->millis, lat, ns, lon, ew, r->quality, r->used_count);
  // Without a fix the HDOP field stays empty; its comma comes from the next append, so the field
  // count holds.
  if (r->fix_mode != 1) cat(line, &n, "%.2f", static_cast<double>(r->hdop));
  // The second number is the geoid separation: height 100.0 with 52.4 above mean sea level gives
  // 47.6.
  cat(line, &n, ",%.1f,M,%.1f,M", r->height_msl, r->height - r->height_msl);
  if (r->quality == 2) {
    cat(line, &n, ",%.1f,%d", static_cast<double>(r->dgps_age), r->dgps_station);
  } else {
    cat(line, &n, ",,");
  }
  put_sentence(out, size, &len, line, n);

  // GSA
  n = 0;
  cat(line, &n, "GPGSA,A,%d", r->fix_mode);
  // Twelve fields are written whatever the count, which keeps the DOPs in their places. The report
  // can hold 32 used SVs; those past the twelfth are not listed.
  for (int i = 0; i < 12; ++i) {
    if (i < r->used_count && r->used[i] != 0) {
      cat(line, &n, ",%02d", nmea_sv_number(r->used[i]));
    } else {
      cat(line, &n, ",");
    }
  }
  cat(line, &n, ",%.2f,%.2f,%.2f", static_cast<double>(r->pdop), static_cast<double>(r->hdop),
      static_cast<double>(r->vdop));
  put_sentence(out, size, &len, line, n);

  // GSV
  const int view = std::min<int>(r->view_count, 32);
  if (view > 0) {
    // Four SVs per sentence, rounded up: 9 in view need 3 sentences, the last carrying one.
    const int total = (view + 3) / 4;
    for (int i = 1; i <= total; ++i) {
      n = 0;
      cat(line, &n, "GPGSV,%d,%d,%d", total, i, view);
      for (int k = 4 * (i - 1); k < 4 * i && k < view; ++k) {
        const nmea_sky_entry& e = r->sky[k];
        // Both forms end in a comma, so a zero signal leaves an empty field rather than a missing
        // one.
        if (e.elevation < -4) {
          cat(line, &n, ",%02d,,,", nmea_sv_number(e.sv));
        } else {
          cat(line, &n, ",%02d,%02d,%03d,", nmea_sv_number(e.sv), e.elevation, e.azimuth);
        }
        if (e.signal != 0) cat(line, &n, "%d", e.signal);
      }
      put_sentence(out, size, &len, line, n);
    }
  }

  // RMC
  const char status = (r->fix_mode == 2 || r->fix_mode == 3) ? 'A' : 'V';
  const double knots = static_cast<double>(r->speed) * kKnots;
  n = 0;
  // The report keeps struct tm conventions: months count from 0, hence the + 1, and years from
  // 1900, so 124 prints as 24.
  cat(line, &n, "GPRMC,%02d%02d%02d.%03d,%c,%s,%c,%s,%c,%.3f,%.2f,%02d%02d%02d,,%c", r->hour,
      r->minute, r->second, r->millis, status, lat, ns, lon, ew, knots,
      static_cast<double>(r->course), r->day, r->month + 1, r->year % 100, mode_indicator(r));
  put_sentence(out, size, &len, line, n);

  // VTG
  n = 0;
  cat(line, &n, "GPVTG,%.2f,T,,M,%.3f,N,%.3f,K,%c", static_cast<double>(r->course), knots,
      static_cast<double>(r->speed) * 3.6, mode_indicator(r));
  put_sentence(out, size, &len, line, n);

  // Accuracy
  n = 0;
  cat(line, &n, "GPACCURACY,%.1f", static_cast<double>(r->accuracy));
  put_sentence(out, size, &len, line, n);
  return len;
}

// Returns 0 with a filled report, or -1 with the report all zero; the late failure paths clear it
// again for that reason.
int nmea_fix_report(nmea_report* r) {
  std::memset(r, 0, sizeof *r);
  if (Core_Check_Export_Limits() == 0) return -1;
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->fix == nullptr) return -1;
  const ruk_fix_record* f = ctx->fix;
  r->tag = 0;
  r->size = 408;

  int16_t week = 0;
  double tow = 0;
  Core_Get_Fix_Time(&week, &tow, nullptr, nullptr);
  double leap = 0;
  Core_Get_Utc_Offset(&leap);
  if (!std::isfinite(tow) || !std::isfinite(leap)) {
    std::memset(r, 0, sizeof *r);
    return -1;
  }
  const long long seconds = static_cast<long long>(std::floor(tow));
  r->seconds = static_cast<uint32_t>(seconds);
  r->week = static_cast<uint16_t>(week);
  r->leap = static_cast<uint16_t>(std::llround(leap));
  // Rounding down keeps the field at 999 or less: 10.9996 s gives 999, where rounding to nearest
  // would give 1000.
  r->millis = static_cast<uint16_t>(std::floor((tow - static_cast<double>(seconds)) * 1000.0));
  // Shifts GPS time to the Unix epoch and takes off the leap seconds, since GPS time runs ahead of
  // UTC.
  const time_t utc = static_cast<time_t>(seconds + 315964800LL + static_cast<long long>(week) * 604800 -
                                         std::llround(leap));
  struct tm tm {};
  if (gmtime_r(&utc, &tm) != nullptr) {
    r->year = static_cast<uint16_t>(tm.tm_year);
    r->month = static_cast<uint8_t>(tm.tm_mon);
    r->day = static_cast<uint8_t>(tm.tm_mday);
    r->hour = static_cast<uint8_t>(tm.tm_hour);
    r->minute = static_cast<uint8_t>(tm.tm_min);
    r->second = static_cast<uint8_t>(tm.tm_sec);
  }

  int mode = 1;
  // Not a pure read: this call also sets a diagnostic bit from the gate's result.
  Core_Get_Fix_Mode(&mode);
  const bool differential = f->dgps_in_use != 0;
  if (mode == 2 || mode == 3) {
    r->fix_mode = static_cast<uint8_t>(mode);
    r->quality = differential ? 2 : 1;
  } else if (mode == -1) {
    r->fix_mode = 1;
    r->quality = 6;
  } else {
    r->fix_mode = 1;
    r->quality = 0;
  }

  double pos[4];
  float acc[4];
  Core_Get_Pos_Datum(pos, &acc[0], &acc[1], &acc[2], &acc[3]);
  r->lat_deg = pos[0] * kRadToDeg;
  r->lon_deg = pos[1] * kRadToDeg;
  r->height = pos[2];
  r->height_msl = pos[3];
  r->clock_bias = f->clock_bias;
  r->clock_drift = f->clock_drift;
  // During a static hold, speed and course are replaced together, so zero speed goes out with the
  // held heading.
  const bool held = ctx->filter != nullptr && ctx->filter->static_hold != 0;
  r->speed = held ? 0.0f : f->speed_h;
  r->course = held ? ctx->filter->held_heading : f->heading;
  r->pdop = f->dop[0];
  r->hdop = f->dop[1];
  r->vdop = f->dop[2];
  r->accuracy = f->pos_acc[0];  // horizontal accuracy
  r->dgps_age = f->dgps_age;
  r->dgps_station = f->dgps_station;
  r->dgps_mode = static_cast<uint8_t>(ctx->nav_config->dgps_mode);
  if (!std::isfinite(r->lat_deg) || !std::isfinite(r->lon_deg) || !std::isfinite(r->height) ||
      !std::isfinite(r->height_msl) || !std::isfinite(r->speed) || !std::isfinite(r->course)) {
    std::memset(r, 0, sizeof *r);
    return -1;
  }

  // Tests the record's own fix type, not the gated mode, so SVs can be listed while fix_mode is 1.
  if (f->fix_type != 0) {
    for (int k = 0; k < RUK_MAX_SV && r->used_count < 32; ++k) {
      if (f->slot_used[k] && f->slot_sv[k] != 0) r->used[r->used_count++] = f->slot_sv[k];
    }
  }

  uint8_t sky[128];
  Core_Get_Sky_List(sky);
  nmea_sky_entry list[32];
  int count = 0;
  for (int j = 0; j < 32; ++j) {
    if (sky[j] == 0) continue;
    nmea_sky_entry e{};
    e.sv = sky[j];
    e.elevation = static_cast<int8_t>(sky[j + 32]);
    // The sky list holds 32 SV numbers, 32 signed elevations, then 32 azimuths of two bytes, low
    // byte first. Entry 3 has its elevation at byte 35 and its azimuth at 70 and 71.
    e.azimuth = static_cast<uint16_t>(sky[2 * (j + 32)] | sky[2 * (j + 32) + 1] << 8);
    for (int k = 0; k < RUK_MAX_SV; ++k) {
      if (f->slot_sv[k] == e.sv && f->slot_state[k] > 3 && f->slot_cn0[k] != 0) {
        // Three is subtracted but the result is held at 1 or more, because 0 means no signal and
        // prints as an empty field: 40 gives 37, 2 gives 1.
        e.signal = f->slot_cn0[k] <= 3 ? 1 : static_cast<uint8_t>(f->slot_cn0[k] - 3);
        break;
      }
    }
    list[count++] = e;
  }
  // Highest elevation first; the stable sort keeps SVs of equal elevation in sky list order.
  std::stable_sort(list, list + count, [](const nmea_sky_entry& a, const nmea_sky_entry& b) {
    return a.elevation > b.elevation;
  });
  r->view_count = static_cast<uint8_t>(count);
  for (int j = 0; j < count; ++j) r->sky[j] = list[j];
  return 0;
}

void nmea_generate() {
  nmea_report r;
  if (nmea_fix_report(&r) != 0) return;
  char block[kBlock];
  const size_t n = nmea_format_block(&r, block, sizeof block);
  if (n > 0) ruk_nmea_out(block, n);
}
