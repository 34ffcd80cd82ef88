/*
 * Turns the last epoch's channels into the little-endian measurement report and says whether it
 * holds enough entries. Channels pass gates on time status, signal, tracking time, fix residual
 * and lock, then wait in a work array until the geometry and the mean Doppler offset are known,
 * and are encoded after that. The run reads the bound engine context and changes the filter's
 * pr_good_mask, which carries over from call to call. A late gate drops the entries by setting the
 * count to zero.
 */
#include "solution/meas_report.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec_bytes.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_model.h"
#include "solution/nav/nav_select.h"

namespace {

constexpr uint32_t kFourHoursMs = 14400000u;
constexpr uint32_t kWeekMs = 604800000u;
constexpr int32_t kCodeUnits = 1047552;  // 1023 chips in 1/1024 chip

struct entry_work {
  int chan;
  uint8_t sv, cn0;
  uint16_t whole, frac;
  int32_t raw_doppler;  // Hz x 65536
  uint16_t lock_a, lock_b, epochs;
  bool bad, strong;
};

// NaN and values outside the int range give 0, since converting them is undefined behaviour.
int as_int(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
  return static_cast<int>(v);
}

// The sum is formed in 64 bits, so a negative d cannot wrap. v = 0 and d = -1 in a week's modulus
// give 604799999.
uint32_t wrap_add(uint32_t v, int64_t d, uint32_t modulus) {
  int64_t x = (static_cast<int64_t>(v) + d) % modulus;
  if (x < 0) x += modulus;
  return static_cast<uint32_t>(x);
}

// The fix's use of the SV's channel: bits (1 pseudorange, 2 Doppler) and
// its residual; false when the fix had no slot for it.
bool fix_use_of(const ruk_fix_record* fix, int sv, uint8_t* bits, float* residual) {
  for (int k = 0; k < NAV_CH; ++k) {
    if (fix->slot_sv[k] != sv) continue;
    *bits = fix->slot_use_bits[k];
    *residual = fix->slot_residual[k];
    return true;
  }
  return false;
}

}  // namespace

void meas_rms_code(uint32_t q, uint8_t* exponent, uint8_t* mantissa) {
  if (q >= 1120000u) {
    *exponent = *mantissa = 7;
    return;
  }
  uint32_t e = 0, m = 0;
  if (q > 4999u) {
    // s is the upper end of the current exponent's range and u one mantissa step; both double with
    // e. For q = 10000 (1 m) one doubling gives s = 18750 and u = 1250, so e = 1 and m = 7 - 8750
    // / 1250 = 0. The early return above keeps e from passing 7.
    uint32_t s = 9375, u = 625;
    while (q >= s) {
      ++e;
      s *= 2;
      u *= 2;
    }
    m = 7 - (s - q) / u;
  }
  *exponent = static_cast<uint8_t>(e);
  *mantissa = static_cast<uint8_t>(m);
}

int meas_report_build(int min_count, uint8_t* report) {
  if (report == nullptr) return 0;
  std::memset(report, 0, MEAS_REPORT_LEN);
  ruk_engine_ctx* c = Core_Get_Context();
  if (c == nullptr) return 0;
  const ruk_gps_time* t = c->gps_time;
  const ruk_sv_table* svt = c->sv_table;
  const ruk_fix_record* fix = c->fix;
  ruk_nav_filter_state* f = c->filter;
  const ruk_meas_block* mb = c->meas_block;
  const uint32_t now = Core_Get_TTick();
  const int sync_method = t->from_channel;
  const int use_sf_time = t->sf_time_mark != 0 ? 1 : 0;
  const bool first_fix = f->first_fix_tick != 0;

  // 1. Health and time state, for the log.
  for (int sv = 1; sv <= RUK_MAX_SV; ++sv)
    if (svt->usable[sv - 1] != 1) agps_debug_sentence("SV,%d,Unhealthy", sv);
  agps_debug_sentence("TimeSyncbyNewMethod,%d,fgUseSFTime,%d,TS,%d,WeekNo_Set,%d", sync_method, use_sf_time,
                      static_cast<int>(t->time_status), t->week_valid);
  // 2. Time gate.
  const uint32_t need_status = first_fix || (sync_method >= 2 && use_sf_time) ? 3 : 9;
  // Status 3 is enough after the first fix, or with a sync method of 2 or more and sf_time_mark
  // set; otherwise 9 is needed.
  if (!t->week_valid || t->time_status < need_status) return 0;
  // 3. Time tag at the time record's tick.
  const double bias = std::isfinite(t->clock_bias) ? t->clock_bias : 0.0;
  double tow = t->tow - bias;
  if (!(tow > -604800.0 && tow < 2 * 604800.0)) return 0;
  if (tow < 0) tow += 604800.0;
  const uint32_t tow_ms = wrap_add(0, std::llround(tow * 1000.0), kWeekMs);
  // 4. Work time.
  const uint32_t w = now - f->start_tick;
  if (w > 14000u) min_count = 4;

  entry_work e[MEAS_REPORT_MAX];
  int n = 0;
  for (int k = 0; k < MEAS_CHANNELS && n < MEAS_REPORT_MAX; ++k) {
    const chan_status_rec& st = mb->status[k];
    const chan_meas_rec& m = mb->meas[k];
    const int sv = st.sv;
    if (sv < 1 || sv > RUK_MAX_SV) continue;
    const uint32_t bit = 1u << (sv - 1);
    const uint16_t track = st.lock_ms_a;
    // Less than 1500 ms of tracking takes the good mark away; the channel has to earn it again
    // through the lock ratio below.
    if (track < 1500) f->pr_good_mask &= ~bit;
    // 5. Candidates by signal and tracking time.
    if (st.cn0 < 12 || track < 1500) continue;
    // Weak signals need longer tracking early on: 8000 ms in the first 12 s of work, 6000 ms up to
    // 14 s, then just the 1500 ms already checked. A C/N0 of 30 passes at once; after the first
    // fix 4000 ms is enough.
    const bool by_time = (first_fix && track >= 4000) || st.cn0 >= 30 || (w <= 12000u && track >= 8000) ||
                         (w > 12000u && w <= 14000u && track >= 6000) || w > 14000u;
    if (!by_time) continue;
    // 6. After the first fix an SV with ephemeris must have passed the fix.
    if (first_fix && svt->eph_state[sv - 1] != 0) {
      uint8_t bits = 0;
      float residual = 0.0f;
      const bool slot = fix_use_of(fix, sv, &bits, &residual);
      if (!slot || (bits & 3) != 3 || residual < -50.0f || residual > 50.0f) {
        agps_debug_sentence("UNUSED_MEAS,CH,%2d,SV,%2d,PRUsed,%d,DOUsed,%d", k, sv, bits & 1, (bits >> 1) & 1);
        continue;
      }
    }
    // 7. Entries: channels with at least code lock.
    if (meas_channel_class(st) <= 8) continue;
    entry_work& x = e[n];
    x = entry_work{};
    x.chan = k;
    x.sv = static_cast<uint8_t>(sv);
    x.cn0 = st.cn0;
    const int32_t code = ((m.code_chips % 1023 + 1023) % 1023) * 1024 + m.code_frac / 64;
    // The complement of the code phase within one 1 ms code period, less the clock bias at
    // 1.047552e9 units per second. 1000 chips without bias leave 1047552 - 1024000 = 23552 units,
    // reported as 23 whole chips and no fraction.
    double p = std::fmod(kCodeUnits - code - bias * 1.047552e9, static_cast<double>(kCodeUnits));
    if (p < 0) p += kCodeUnits;
    const int32_t pi = static_cast<int32_t>(p) % kCodeUnits;
    x.whole = static_cast<uint16_t>(pi / 1024);
    x.frac = static_cast<uint16_t>(pi % 1024);
    x.raw_doppler = m.doppler_q16;
    x.lock_a = c->meas->lock_ms_a[k];
    x.lock_b = c->meas->lock_ms_b[k];
    x.epochs = f->chan_epochs[k];
    double r = 0.0;
    if (f->chan_epochs[k] != 0) {
      // Three locked counts per epoch make 100 percent: 24 counts in 10 epochs give 80, 30 give
      // 100. A later lower ratio does not clear the good bit.
      r = f->chan_locked[k] / (3.0 * f->chan_epochs[k]) * 100.0;
      if (r >= 100.0) {
        f->pr_good_mask |= bit;
        r = 100.0;
      }
    }
    if ((f->pr_good_mask & bit) == 0) {
      x.bad = true;
      agps_debug_sentence("MEAS,BadPRSV,%d,u4PRGoodBM,%X,MAWorkTime,%d,Time_OK,%d", sv, f->pr_good_mask,
                          static_cast<int>(w), 1);
    }
    x.strong = f->chan_locked[k] >= 50 || (f->chan_locked[k] >= 30 && r == 100.0);
    ++n;
  }
  // 8. Geometry gate.
  if (n >= min_count) {
    double cov[4][4] = {};
    for (int i = 0; i < 4; ++i) cov[i][i] = 20000.0;
    for (int i = 0; i < n; ++i) {
      const int el = c->sky->elevation[e[i].sv - 1];
      if (el <= 0) continue;
      const double elr = el / 57.29577951308232, az = c->sky->azimuth[e[i].sv - 1] / 57.29577951308232;
      const double h[4] = {std::cos(elr) * std::cos(az), std::cos(elr) * std::sin(az), std::sin(elr), 1.0};
      dop_update_unit(cov, h);
    }
    const float hd = sqrt_capped(cov[0][0] + cov[1][1]), pd = sqrt_capped(cov[0][0] + cov[1][1] + cov[2][2]);
    if (w <= 12000u && (hd > 1.5f || pd > 1.5f)) n = 0;
  }
  // 9. Time tags at the measurement tick.
  const int64_t shift = static_cast<int64_t>(static_cast<int32_t>(mb->tick - t->tick));
  const uint32_t tag = wrap_add(tow_ms, shift, kWeekMs);
  // 10. Doppler, less the mean residual against the assistance predictions.
  int64_t sum = 0;
  int with_aa = 0;
  for (int i = 0; i < n; ++i) {
    const aa_entry* a = aa_entry_of(c->aa, e[i].sv);
    if (a == nullptr || !a->valid) continue;
    sum += static_cast<int64_t>(e[i].raw_doppler) - static_cast<int64_t>(a->doppler) * 65536;
    ++with_aa;
  }
  const int64_t mean = with_aa > 0 ? sum / with_aa : 0;
  const uint8_t source = c->nav_config->secondary_mode;
  for (int i = 0; i < n; ++i) {
    entry_work& x = e[i];
    const int64_t d = static_cast<int64_t>(x.raw_doppler) - mean;
    // 425984000 is 6500 Hz in 1/65536 Hz. Beyond it the entry stays, but the error model sees a
    // C/N0 of 0.
    if (d > 425984000 || d < -425984000) x.cn0 = 0;
    int64_t field = d * 5 / 65536;
    if (field > 32767) field = 32767;
    if (field < -32768) field = -32768;
    // 11. RMS error code.
    nav_err_in in{};
    in.source = source;
    in.a = x.cn0;
    in.l = x.cn0;
    in.r = x.lock_a;
    in.t = x.lock_b;
    in.u = x.epochs;
    in.w = 20;
    in.strong = x.strong;
    float base = 0.0f;
    const float v = pr_error_model(&in, &base);
    const uint32_t q = static_cast<uint32_t>(std::fmin(std::sqrt(std::fmax(v, 0.0f)) * 10000.0, 4e9));
    uint8_t ex = 0, ma = 0;
    meas_rms_code(q, &ex, &ma);
    // On the scale of meas_rms_code, 6 and 4 stand for 44 to 48 m; they replace the model's figure
    // for a channel without the good mark.
    if (x.bad) {
      ex = 6;
      ma = 4;
    }
    uint8_t* o = report + MEAS_RPT_ENTRY + 12 * i;
    o[0] = x.sv;
    o[1] = x.cn0;
    nvb::put16(o + 2, static_cast<uint16_t>(static_cast<int16_t>(field)));
    nvb::put16(o + 4, x.whole);
    nvb::put16(o + 6, x.frac);
    o[8] = 0;
    o[9] = ex;
    o[10] = ma;
  }
  // 12. The report's state, for the log.
  agps_debug_sentence("MEAS,WN,%d,TOW,%.3lf,Tick,%d,TTFF,%d,FixType,%d,HACC,%d,HDOP,%.1f,GDOP,%.1f,AGPS,%d,fgUseSFTime,%d",
                      t->week, t->tow, static_cast<int>(now), static_cast<int>(f->first_fix_tick),
                      static_cast<int>(fix->fix_type), as_int(fix->pos_acc[2]),
                      static_cast<double>(fix->dop[2]), static_cast<double>(fix->dop[0]),
                      static_cast<int>(Core_Get_Agps_Mode()), use_sf_time);
  // 13. Hot start: only a settled fix of good geometry.
  if (Core_Get_Restart_Condition(nullptr) == 0 &&
      !(first_fix && now - f->first_fix_tick >= 500u && fix->dop[2] <= 5.0f))
    n = 0;
  // The entries were encoded before the hot start gate, so dropping them needs this clearing. The
  // time fields are written afterwards, so an empty report still carries its time tags.
  if (n == 0) std::memset(report, 0, MEAS_RPT_ENTRY + 12 * MEAS_REPORT_MAX);
  report[MEAS_RPT_COUNT] = static_cast<uint8_t>(n);
  report[MEAS_RPT_VALID] = n > 0 ? 1 : 0;
  nvb::put32(report + MEAS_RPT_TOW_4H, tag % kFourHoursMs);
  nvb::put32(report + MEAS_RPT_TOW, tag);
  // Stricter than the valid flag, which needs one entry: 3 entries against a min_count of 4 give
  // flag 1 and result 0.
  return n >= min_count && n > 0 ? 1 : 0;
}
