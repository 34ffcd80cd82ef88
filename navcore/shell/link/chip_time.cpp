/*
 * Keeps the chip's calendar clock in step with GPS time and measures how fast the two part. In an
 * epoch chip_time_step either sends a setting, turned from GPS time into calendar fields, or, when
 * none went out, compares the chip's clock report with GPS time. Both paths share g_mem: a setting
 * discards the drift history, because the clock jumps under it. The report is read from the engine
 * context, where dtt_take_epoch puts it, so the epoch has to be taken before the time step runs.
 */
#include "shell/link/chip_time.h"

#include <cmath>
#include <cstring>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

namespace cw = chip_wire;

namespace {

constexpr uint32_t kFineTime = 11;
constexpr uint32_t kFreshMs = 5000;
constexpr uint32_t kResetMs = 300000;
constexpr float kClockUncLimit = 1000.0f;

chip_time_memory g_mem{};

// Shifting the bit pattern out byte by byte gives little-endian output whatever the host's byte
// order.
void put_f64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool fine_time(const ruk_gps_time* g, const ruk_fix_record* r) {
  return g->time_status == kFineTime && g->time_valid && g->week_valid && r->clock_bias_unc < kClockUncLimit;
}

void clear_drift() {
  g_mem.prev_rtc_tow = g_mem.prev_gps_tow = 0;
  g_mem.drift = 0;
}

// Sets the chip's clock; false when nothing was due.
bool set_chip_clock(ruk_engine_ctx* ctx) {
  const ruk_gps_time* g = ctx->gps_time;
  const ruk_fix_record* r = ctx->fix;
  const uint32_t now = ctx->tick->tick;
  // The difference is unsigned, so a GPS time stamped after the current tick wraps to a huge age
  // and is refused like a stale one.
  if (now == 0 || now - g->tick >= kFreshMs || !g->time_valid || !g->week_valid) return false;
  const uint32_t k = g->time_status < 5 ? g->time_status : 5;
  // A class below 5 never replaces a setting made with a better one; class 5 passes here at any
  // time.
  if (k < 5 && k < g_mem.last_class) return false;
  // Within the same week, a class that has not risen waits 300 s and needs a fix. A risen class or
  // a new week goes through at once: after a setting at class 3, class 4 is sent in the next
  // epoch.
  if (g_mem.have_last && g->week == g_mem.last_week && k <= g_mem.last_class &&
      (g->tick - g_mem.last_tick < kResetMs || r->fix_type == 0))
    return false;
  double t = g->tow;
  int16_t w = g->week;
  // Taking off the clock bias can carry the time across a week boundary, so the week is adjusted
  // along with the seconds.
  gps_time_add(-r->clock_bias, &t, &w);
  const double s = std::floor(t);
  double offset = 0;
  Core_Get_Utc_Offset(&offset);
  // Rounds to the nearest whole second, away from zero at a half, so 17.9999 gives 18 where a
  // plain cast would give 17.
  const int leap = static_cast<int>(offset < 0 ? offset - 0.5 : offset + 0.5);
  chip_hal_time aid{};
  if (!chip_time_of_gps(w, static_cast<int64_t>(s), leap, &aid)) return false;
  aid.tick = g->tick;
  chip_send_time_aid(aid);
  nvrec_save_time_set(w, static_cast<uint32_t>(s), k, t - s);
  g_mem.have_last = 1;
  g_mem.last_tick = g->tick;
  g_mem.last_class = k;
  g_mem.last_week = g->week;
  nvrec_invalidate_rtc_ref();
  // The previous RTC and GPS pair was read before the clock was set; a difference across the jump
  // would look like an enormous drift.
  clear_drift();
  return true;
}

// Drift needs two good epochs with no setting between them: the first stores the pair of times,
// the second yields a rate and saves it. Losing the fix or the fine time starts this over, while a
// missing clock report keeps the old pair, so the next difference spans a longer interval.
void track_drift(ruk_engine_ctx* ctx) {
  const ruk_gps_time* g = ctx->gps_time;
  const ruk_fix_record* r = ctx->fix;
  if (r->fix_type != 5 || !fine_time(g, r)) {
    clear_drift();
    return;
  }
  chip_hal_time h{};
  if (chip_get_hal_time(&h) != 0) return;
  // GPS time at the report.
  const double d = (h.tick - g->tick) * 0.001 * (1.0 - g->clock_term) - r->clock_bias;
  double t2 = g->tow;
  int16_t w2 = g->week;
  gps_time_add(d, &t2, &w2);
  double tr = 0;
  int16_t wr = 0;
  // The chip's calendar is UTC, not GPS time, but tr is used in differences alone, so a constant
  // offset between the scales cancels.
  gps_time_from_calendar(2000 + h.year, h.month, h.day, h.hour, h.minute, h.second + h.ms / 1000.0, &wr, &tr);
  if (g_mem.prev_rtc_tow != 0 && g_mem.prev_gps_tow != 0) {
    double pr = g_mem.prev_rtc_tow, pg = g_mem.prev_gps_tow;
    // Seconds of week restart at 0. With pr = 604799 and tr = 1, pr becomes -1 and the step is 2 s
    // instead of -604798 s.
    if (pr > 302400.0 && tr < pr) pr -= 604800.0;
    if (pg > 302400.0 && t2 < pg) pg -= 604800.0;
    const double dg = t2 - pg;
    // Relative rate error of the RTC: 10.0001 s on the RTC against 10 s of GPS time gives 0.00001,
    // positive when the RTC runs fast.
    if (dg != 0) g_mem.drift = ((tr - pr) - dg) / dg;
  }
  if (g_mem.drift != 0) {
    uint8_t rec[CHIP_TIME_RECORD_LEN];
    chip_hal_time_bytes(h, rec);
    nvrec_save_rtc_ref(rec, w2, t2, g_mem.drift);
  }
  g_mem.prev_rtc_tow = tr;
  g_mem.prev_gps_tow = t2;
}

}  // namespace

chip_time_memory* chip_time_state() { return &g_mem; }
void chip_time_reset() { g_mem = chip_time_memory{}; }

void chip_hal_time_bytes(const chip_hal_time& t, uint8_t out[CHIP_TIME_RECORD_LEN]) {
  const uint8_t head[8] = {0, t.year, t.month, t.day, 0, t.hour, t.minute, t.second};
  std::memcpy(out, head, 8);
  put_f64(out + 8, t.ms);
  put_f64(out + 16, t.tick);
}

int chip_get_hal_time(chip_hal_time* out) {
  rir_log(DBG_TIM, DBG_IF1, "HALTIME", "%d,", 0);
  if (out == nullptr) return 1;
  const ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->tick == nullptr) return 2;
  const ruk_chip_clock* e = &ctx->tick->clock;
  if (e->invalid) return 2;
  const uint16_t month = e->fields[0], day = e->fields[1], hour = e->fields[2], minute = e->fields[3],
                 second = e->fields[4], sub = e->fields[5];
  // The ranges are checked before anything is written, so out keeps its contents when the report
  // is refused.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || sub >= 32768 ||
      e->year > 99)
    return 2;
  out->year = static_cast<uint8_t>(e->year);
  out->month = static_cast<uint8_t>(month);
  out->day = static_cast<uint8_t>(day);
  out->hour = static_cast<uint8_t>(hour);
  out->minute = static_cast<uint8_t>(minute);
  out->second = static_cast<uint8_t>(second);
  // The sub-second count runs at 32768 per second, so 16384 becomes 500 ms.
  out->ms = sub / 32.768;
  // Samples at 16.368 MHz refine the whole-ms tick: 8184 of them add 0.5 ms.
  out->tick = e->tick + e->samples / 16368000.0 * 1000.0;
  return 0;
}

int chip_send_time_aid(const chip_hal_time& t) {
  uint8_t b[cw::DT_TIME_AID_LEN];
  cw::put2w(b, static_cast<uint32_t>(t.tick));
  const uint16_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  // The six words fill bytes 4 to 15 behind the four-byte tick; t.ms has no place in the record.
  for (int i = 0; i < 6; ++i) cw::put16(b + 4 + 2 * i, f[i]);
  return link_send_dt(cw::DT_CMD_TIME_AID, sizeof(b), b);
}

bool chip_time_of_gps(int week, int64_t seconds, int leap_seconds, chip_hal_time* out) {
  std::tm cal{};
  if (!ruk_gmtime(gps_to_unix(week, seconds, leap_seconds), &cal)) return false;
  *out = chip_hal_time{};
  out->year = static_cast<uint8_t>((cal.tm_year + 1900) % 100);
  out->month = static_cast<uint8_t>(cal.tm_mon + 1);
  out->day = static_cast<uint8_t>(cal.tm_mday);
  out->hour = static_cast<uint8_t>(cal.tm_hour);
  out->minute = static_cast<uint8_t>(cal.tm_min);
  out->second = static_cast<uint8_t>(cal.tm_sec);
  return true;
}

bool ruk_gmtime(int64_t seconds, std::tm* out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  // Where time_t has 32 bits the cast can lose high bits; comparing back catches that instead of
  // returning a wrong date.
  if (static_cast<int64_t>(t) != seconds) return false;
  return gmtime_r(&t, out) != nullptr;
}

void chip_time_step(ruk_engine_ctx* ctx) {
  if (ctx == nullptr) return;
  // The drift is not measured in an epoch that set the clock, because the report in the context
  // still shows the time before the setting.
  if (!set_chip_clock(ctx)) track_drift(ctx);
  const ruk_gps_time* g = ctx->gps_time;
  const ruk_fix_record* r = ctx->fix;
  if (r->fix_type != 0 && fine_time(g, r))
    rir_log(DBG_TIM, DBG_IF1, "1IGPST",
            "TTick,%d,_dfInitRtcTTick,%lf,ClkDrift,%lf,WeekNo,%d,_i2InitGpsWnTime,%d,ClkBias,%lf,"
            "_dfInitGpsTowTime,%lf,TOW,%lf",
            static_cast<int>(g->tick), 0.0, g->clock_term, g->week, 0, g->clock_bias, 0.0, g->tow);
}

void chip_post_epoch_step(ruk_engine_ctx*) {}
