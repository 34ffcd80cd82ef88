/*
 * Builds the start-up state from stored records and the RTC. svtable_load_nv fills the SV table
 * with ephemerides, almanacs, masks and the UTC and ionosphere parameters. time_init_from_rtc
 * extends a stored time reference by the time the RTC has run since and grades the result with a
 * class from 0 to 11. stored_time_record_init measures the age of stored records against the week
 * and tow in the GPS time it is given, and derives the restart class, restart type and navigation
 * mode, so that time has to be set beforehand. Time, ranking and clock records that fail their
 * range tests count as absent.
 */
#include "satdata/startup_state.h"

#include <cmath>
#include <cstring>

#include "satdata/assist/hrz_exchange.h"
#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/pages.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Uncertainty by time class. The values have to fall as the index rises, because
// time_class_from_age compares with the midpoints between neighbours.
constexpr double kUnc[12] = {999, 600, 60, 10, 3, 1, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001};

bool week_ok(int week) { return week >= 1024 && week <= 3071; }
bool tow_ok(double tow) { return std::isfinite(tow) && tow >= 0.0 && tow < 604800.0; }

// First time minus second, in seconds, across week boundaries: week 2201, tow 100 against week
// 2200, tow 604700 gives 604800 - 604600 = 200.
double week_seconds(int16_t wa, double ta, int16_t wb, double tb) {
  return (static_cast<double>(wa) - wb) * 604800.0 + (ta - tb);
}

// The RTC reference: the calendar of the chip's clock at a GPS time, and the
// clock's drift against GPS time.
struct RtcRef {
  int year, month, day, hour, minute;
  double seconds;
  int16_t week;
  double tow;
  double drift;
};

// The fields are filled before they are tested, so r means something only when the result is true.
bool load_rtc_ref(RtcRef* r) {
  uint8_t rec[24];
  double offset = 0;
  if (nvrec_load_rtc_ref(rec, &r->week, &r->tow, &offset) != 1) return false;
  double ms = 0;
  // The milliseconds are a double inside a byte buffer; memcpy reads it without an alignment
  // requirement.
  std::memcpy(&ms, rec + 8, 8);
  r->year = 2000 + rec[1];
  r->month = rec[2];
  r->day = rec[3];
  r->hour = rec[5];
  r->minute = rec[6];
  r->seconds = rec[7] + ms / 1000.0;
  r->drift = offset;
  // One field out of range refuses the whole record. The drift limit of 1e-3 is 1 ms per second.
  return week_ok(r->week) && tow_ok(r->tow) && r->month >= 1 && r->month <= 12 && r->day >= 1 && r->day <= 31 &&
         r->hour <= 23 && r->minute <= 59 && rec[7] <= 59 && std::isfinite(ms) && ms >= 0 && ms < 1000 &&
         std::isfinite(offset) && std::fabs(offset) < 1e-3;
}

}  // namespace

double time_class_uncertainty(int cls) { return cls >= 0 && cls <= 11 ? kUnc[cls] : 999.0; }

// Adds 2e-5 per second of age to the uncertainty of the reference class and picks the best class
// whose midpoint to the next worse one still covers the sum. One hour from class 11 gives 0.072 +
// 0.001 = 0.073, above the 0.065 of class 8 and within the 0.2 of class 7.
int time_class_from_age(double age_s, int ref_class) {
  // The negated test also turns NaN into age 0.
  if (!(age_s >= 0)) age_s = 0;
  const double u = age_s * 2e-5 + time_class_uncertainty(ref_class);
  for (int k = 11; k >= 1; --k)
    if (u <= (kUnc[k] + kUnc[k - 1]) / 2.0) return k;
  return 0;
}

void nvrec_host_ref_promote() {
  double lat = 0, lon = 0;
  int32_t word = 0;
  if (nvrec_load_host_ref(&lat, &lon, &word) != 1) return;
  // The host reference keeps its height in the word (whole metres).
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) return;
  uint8_t type = 0;
  int32_t time = 0;
  double llh[3];
  // Only the coordinates are replaced: the type and time of the saved position are written back
  // with them, and without a saved position the type is 0.
  if (nvrec_load_position(&type, &time, llh) != 1) type = 0;
  // The host reference is in degrees, the saved position in radians.
  const double out[3] = {lat * kDegToRad, lon * kDegToRad, static_cast<double>(word)};
  nvrec_save_position(1, type, time, out);
}

// An SV without a usable ephemeris or almanac record keeps what the table already held for it, so
// the caller decides that starting content.
void svtable_load_nv(ruk_sv_table* t) {
  for (int s = 0; s < 32; ++s) {
    nvrec_raw_eph e;
    if (nvrec_load_sv_subframes(s + 1, &e) == 1 && e.time > 0) {
      eph_to_slot(e, t->eph[s]);
      t->eph_bcast_mark[s] = 1;
      t->eph_state[s] = 1;
    }
    t->replaced[s] = 0;
    t->predicted[s] = 0;
    t->pred_verdict[s] = 0;
    t->update_request_mask &= ~(1u << s);
    t->eph_recorded_mask |= 1u << s;
  }
  for (int s = 0; s < 32; ++s) {
    nvrec_raw_alm a;
    if (nvrec_load_sv_almanac(s + 1, &a) == 1 && a.time > 0) {
      alm_to_slot(a, t->alm[s]);
      t->alm_mark[s] = 1;
      t->alm_flag[s] = 1;
    }
  }
  uint8_t flags[32];
  if (nvrec_load_sv_mask(flags) == 1) {
    // Only a stored 1 counts as usable. Without the record all SVs start usable.
    for (int s = 0; s < 32; ++s) t->usable[s] = flags[s] == 1 ? 1 : 0;
  } else {
    std::memset(t->usable, 1, sizeof t->usable);
  }
  uint32_t masks[3];
  if (nvrec_load_ext_masks(masks) == 1) hrzx_masks_load(masks);
  t->ext_source_mask = 0;
  std::memset(t->ext_ref, 0, sizeof t->ext_ref);
  std::memset(t->pred_age_index, 0, sizeof t->pred_age_index);
  t->orbit_recompute_count = 0;
  // UTC and ionosphere: the page words they were kept from.
  uint32_t iono[3], utc[5];
  const bool have_iono = nvrec_load_iono(iono) == 1, have_utc = nvrec_load_utc(utc) == 1;
  if (have_iono || have_utc) {
    uint32_t words[10] = {};
    // The decoder takes a full page of ten words, with ionosphere in words 2 to 4 and UTC in 5 to
    // 9. A missing record is filled with zeros, and its decoded half is then left out below.
    for (int k = 0; k < 3; ++k) words[2 + k] = have_iono ? iono[k] : 0;
    for (int k = 0; k < 5; ++k) words[5 + k] = have_utc ? utc[k] : 0;
    iono_params io{};
    ruk_utc_params u{};
    iono_utc_page_decode(words, &io, &u);
    if (have_iono) {
      t->iono = io;
      t->iono_held = 1;
      t->iono_time = 0;
    }
    if (have_utc) {
      t->utc = u;
      t->utc_held = 1;
      t->utc_time = 0;
    }
  }
  t->aux_flag = 0;
}

void stored_time_record_init(const ruk_gps_time* g, ruk_stored_time* s, ruk_nav_config* n) {
  const int16_t week = g->week;
  const double tow = g->tow;
  s->fresh_time = 0;
  s->st_week = 0;
  s->st_tow = 0;
  s->st_valid = 0;
  s->st_second = 0;
  s->st_drift = 0;
  int16_t w = 0;
  double t = 0, drift = 0;
  int32_t words[3];
  // words[0] is the validity mark as well as the stored st_valid, so a 0 there means no stored
  // time.
  if (nvrec_load_time(&w, &t, words, &drift) == 1 && words[0] != 0 && week_ok(w) && tow_ok(t) &&
      std::isfinite(drift) && std::fabs(drift) < 1e-3) {
    s->st_week = w;
    s->st_tow = t;
    s->st_valid = static_cast<uint32_t>(words[0]);
    s->st_second = static_cast<uint32_t>(words[1]);
    s->st_drift = drift;
  }

  // SV ranking and the restart class.
  s->rank_week = 0;
  s->rank_tow = 0;
  s->rank_count = 0;
  std::memset(s->rank_svs, 0, sizeof s->rank_svs);
  std::memset(s->rank_values, 0, sizeof s->rank_values);
  uint8_t count = 0, svs[32], values[32];
  bool ranked = false;
  if (nvrec_load_sv_ranking(&w, &t, &count, svs, values) == 1 && count > 0 && count <= 32 && week_ok(w) &&
      tow_ok(t)) {
    bool ok = true;
    // A single SV number outside 1 to 32 refuses the whole ranking, not just that entry.
    for (int k = 0; k < count; ++k) ok = ok && svs[k] >= 1 && svs[k] <= 32;
    if (ok) {
      ranked = true;
      s->rank_week = w;
      s->rank_tow = t;
      s->rank_count = count;
      std::memcpy(s->rank_svs, svs, sizeof svs);
      std::memcpy(s->rank_values, values, sizeof values);
    }
  }
  int32_t commit_time = 0;
  uint8_t commit = 0;
  if (nvrec_load_eph_commit(&commit_time, &commit) != 1) commit = 0;
  // commit_time counts seconds from the start of week 0, so the current time is put on the same
  // scale.
  const double since_commit = std::floor(static_cast<double>(week) * 604800.0 + tow - commit_time);
  // A commit counts for 30 minutes; up to 30 s in the future is tolerated.
  if (since_commit < -30 || since_commit > 1800) commit = 0;
  const double a = ranked ? week_seconds(week, tow, s->rank_week, s->rank_tow) : 1e9;
  // Class 2 is the most recent. A ranking 40 minutes old (2400 s) with a valid commit gives 1.
  // Without a ranking, a is 1e9 and the class is 0.
  s->restart_class = (a > 7200 || a < -1800 || commit == 0) ? 0 : a > 1800 ? 1 : 2;

  // Clock record and the navigation mode its uncertainty sets.
  s->clk_time = 0;
  s->clk_unc = 0;
  std::memset(s->clk_terms, 0, sizeof s->clk_terms);
  s->clk_drift = 0;
  int32_t ctime = 0;
  uint32_t ubits = 0, dwords[2] = {};
  double terms[3];
  if (nvrec_load_clock(&ctime, &ubits, terms, dwords) == 1) {
    float u;
    std::memcpy(&u, &ubits, 4);
    double d;
    // The drift is stored as two 32-bit halves of a double, low half first.
    const uint64_t bits = static_cast<uint64_t>(dwords[1]) << 32 | dwords[0];
    std::memcpy(&d, &bits, 8);
    bool ok = std::isfinite(u) && u >= 0 && std::isfinite(d) && std::fabs(d) < 1e-3;
    for (double x : terms) ok = ok && std::isfinite(x);
    // A drift of exactly 0 is treated like a missing clock record.
    if (ok && d != 0.0) {
      s->clk_time = ctime;
      s->clk_unc = u;
      std::memcpy(s->clk_terms, terms, sizeof terms);
      s->clk_drift = d;
      // An uncertainty of 200 selects mode 6 and one of 40 selects mode 4; below 30 the mode
      // already in n stays.
      if (u > 300 && u < 515) n->nav_mode = 7;
      else if (u > 150) n->nav_mode = 6;
      else if (u > 50) n->nav_mode = 5;
      else if (u >= 30) n->nav_mode = 4;
      const double dt = static_cast<double>(week) * 604800.0 + tow - ctime;
      // First of two ways to set fresh_time: a clock record within 15 s of now with an uncertainty
      // below 1. The other is the stored time, tested at the end.
      if (dt >= -15 && dt <= 15 && u < 1.0) s->fresh_time = 1;
    }
  }

  // No-fix hold, restart type and the start values.
  s->hold_flag = 0;
  s->hold_stage = 0;
  s->hold_threshold = 0;
  s->over_threshold = 0;
  s->exit_request = 0;
  s->left_once = 0;
  s->no_reentry = 0;
  const double b = s->st_valid != 0 ? week_seconds(week, tow, s->st_week, s->st_tow) : 1e9;
  // Runs opposite to restart_class: here 0 is the most recent and 2 means older than two hours or
  // no stored time.
  s->restart_type = (s->st_valid == 0 || b > 7200) ? 2 : b > 1800 ? 1 : 0;
  s->plan_marker = 65535;
  // The chip control starts with the low-signal mode off, channel mode 0 in
  // the channel-control word 7518, and the restart-mode step on.
  s->low_signal = 0;
  s->strong_countdown = 0;
  s->strong_score = 0;
  s->low_signal_count = 0;
  s->channel_ctl = 7518;
  s->start3d_tick = 0;
  s->channel_mode = 0;
  s->restart_mode = 1;
  s->low_cn0_ok = 0;
  if (s->st_valid != 0 && b >= -30 && b <= 30) s->fresh_time = 1;
  s->spare_flag = 0;
}

// Both tick and rtc may be null. Without an RTC reading or an accepted reference cls stays 0, and
// only the tick fields are set.
void time_init_from_rtc(const ruk_tick_record* tick, const startup_rtc* rtc, ruk_sv_table* t, ruk_gps_time* g,
                        uint32_t* tick_copy) {
  const uint32_t now_tick = tick != nullptr ? tick->tick : 0;
  g->tick = now_tick;
  // A value already there is kept; 0 stands for not set.
  if (g->last_fix_tick == 0) g->last_fix_tick = now_tick;
  int cls = 0;
  int16_t week = 0;
  double tow = 0;
  double rtc_tick = now_tick;
  if (rtc != nullptr) {
    gps_time_from_calendar(rtc->year, rtc->month, rtc->day, rtc->hour, rtc->minute, rtc->seconds, &week, &tow);
    double off = 15.0;
    // The lookup wants GPS time, so the calendar time is first moved by the default of 15 s, which
    // also stays in use if off is not overwritten.
    utc_offset_at(t != nullptr && t->utc_held ? &t->utc : nullptr, week, tow + 15.0, &off);
    tow += off;
    rtc_tick = rtc->tick;
    RtcRef ref;
    if (load_rtc_ref(&ref)) {
      // The reference's calendar as GPS time, moved by the same offset:
      // the clock ran (1 + drift) seconds per GPS second since.
      int16_t rw = 0;
      double rt = 0;
      gps_time_from_calendar(ref.year, ref.month, ref.day, ref.hour, ref.minute, ref.seconds, &rw, &rt);
      // The same offset is on both times, so it cancels in elapsed.
      rt += off;
      const double elapsed = week_seconds(week, tow, rw, rt);
      // Takes out the clock's own drift: 1000 s at a drift of 2e-5 become 999.98 s.
      const double corrected = elapsed - elapsed * ref.drift;
      rir_log(DBG_TIM, DBG_IF2, "DtsAcRT", "AccRT,tow,%.9f,rtdft,%.3lf,", ref.tow, ref.drift * 1e6);
      if (corrected > -30.0 && std::isfinite(corrected)) {
        week = ref.week;
        // The new time is built on the reference's GPS time; the RTC calendar only supplies the
        // interval.
        tow = ref.tow + corrected;
        while (tow >= 604800.0) {
          tow -= 604800.0;
          ++week;
        }
        // Small negative intervals, down to -30 s, go through time_class_from_age as age 0 and
        // also get class 11. The 999.98 s above give 0.021 and class 8.
        cls = corrected > 0 && corrected < 30 ? 11 : time_class_from_age(corrected, 11);
        if (cls == 11) g->restart_mark = 1;
      }
    }
  }
  if (cls != 0 && week >= 1025 && week <= 3071) {
    g->week = week;
    g->week_valid = 1;
    g->time_status = static_cast<uint32_t>(cls);
    const double whole = std::floor(rtc_tick);
    g->tick = static_cast<uint32_t>(whole);
    // The time belongs to the fractional tick and is moved back to the whole one, with ticks in
    // ms. It is then rounded to a full millisecond, and the rounding step is kept as clock bias:
    // tick 5000.25 at 100.0004 s gives 100.00015, so tow is 100.000 and the bias -0.00015.
    double tw = tow - (rtc_tick - whole) / 1000.0;
    const double bias = std::round(tw * 1000.0) / 1000.0 - tw;
    g->clock_bias = bias;
    g->tow = tw + bias;
    rir_log(DBG_TIM, DBG_IF1, "IdtsAcT", "%.9f,%d,%.9f,%d,%.1f,", g->tow, g->week, bias, cls,
            time_class_uncertainty(cls));
  }
  // Copied last, because the tick may have been replaced by the RTC's.
  if (tick_copy != nullptr) *tick_copy = g->tick;
  rir_log(DBG_TIM, DBG_IF2, "IdtsEnd", "%s", "");
}
