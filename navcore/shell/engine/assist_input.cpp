/*
 * Takes assistance records from the host, dispatched by the command number in their first two
 * bytes, checks their fields and puts them into the assist store, the NV records or the engine
 * context. Orbit, ionosphere and UTC handlers end with refresh(), which lets navmsg_store_subframe
 * carry the stored data into the SV table. A handler returns 0 for a field out of range and 1
 * otherwise, also when the assist mask has switched its kind off. A host time is best sent first,
 * because the stamps of later records and the filling in of missing weeks depend on it.
 */
#include "shell/engine/assist_input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/geodesy.h"
#include "satdata/meas/acq_assist_compute.h"
#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/svtable.h"
#include "shell/engine/param.h"
#include "shell/log/dbglog.h"
#include "solution/agps/agps_hooks.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/host_time.h"
#include "solution/nav/nav_setup.h"

namespace {

// The values serve both as bit numbers in the assist mask and as indices into kBitName, so the two
// lists must keep the same order.
enum { BIT_ALM = 0, BIT_UCP, BIT_KLB, BIT_EPH, BIT_DGPS, BIT_LOC, BIT_TIME, BIT_ACQ, BIT_BSV };
const char* const kBitName[] = {"ALM", "UCP", "KLB", "EPH", "DGPS", "LOC", "TIME", "ACQ", "BSV"};

constexpr double kDeg = M_PI / 180.0;

// The input as a debug line (AGP, IF1), the record's fields in hex.
void input_line(uint16_t cmd, const uint8_t* r, size_t n) {
  if (!dbg_filter_pass(DBG_AGP, DBG_IF1)) return;
  char text[200];
  size_t at = static_cast<size_t>(std::snprintf(text, sizeof text, "#PKSN%03u", cmd));
  // Two digits and the closing NUL must still fit. After the 8-character head a 100-byte record is
  // therefore cut after 95 bytes.
  for (size_t i = 0; i < n && at + 3 < sizeof text; ++i)
    at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "%02X", r[4 + i]));
  pksn_debug_line(text);
}

// False (and the "disabled" debug sentence) when the kind's mask bit is clear.
bool enabled(int bit) {
  if (Core_Get_Assist_Mask() & (1u << bit)) return true;
  agps_debug_sentence("ASSIST_BIT_%s_DISABLED", kBitName[bit]);
  return false;
}

// A range error: the check's own text after "Err,<command>,"; returns 0.
int range_error(uint16_t cmd, const char* text) {
  agps_debug_sentence("Err,%03u,%s", cmd, text);
  return 0;
}

// In direct mode ionosphere and UTC records go to the assist store, otherwise to NV storage, and a
// host time is kept as the assistance time that stamp_or uses.
bool direct_mode() { return ruk_host_time_aid() == 0; }

// The time stamp of a stored record by the assistance-time rule; fallback
// when that rule does not apply.
int32_t stamp_or(int64_t fallback) {
  const assist_store* s = assist_store_get();
  // The stamp is set 10 s before the assistance time: 1391041000 gives 1391040990.
  if (s->assist_time > ASSIST_TIME_UNSET && direct_mode()) return s->assist_time - 10;
  return static_cast<int32_t>(fallback);
}

ruk_engine_ctx* ctx() { return Core_Get_Context(); }

// The isfinite test matters because now_seconds converts tow to an integer, which is undefined for
// a NaN or an infinity.
bool time_known(const ruk_gps_time* g) { return g && g->week_valid && g->time_status > 0 && std::isfinite(g->tow); }

// Returns 0 for an unknown time, which callers must treat as no time and not as a date. Week 2300
// with tow 1000.7 gives 1391041000.
int32_t now_seconds() {
  const ruk_gps_time* g = ctx() ? ctx()->gps_time : nullptr;
  if (!time_known(g)) return 0;
  return static_cast<int32_t>(g->week * 604800 + static_cast<int32_t>(g->tow));
}

// Needs a decoder and an SV table. The sky table may be null, in which case navmsg_store_subframe
// treats the SVs as visible.
void refresh() {
  ruk_engine_ctx* c = ctx();
  if (c && c->decoder && c->sv_table) navmsg_store_subframe(c->decoder, now_seconds(), c->sky, c->sv_table);
}

// A zero 10-bit week of subframe 1 word 3 taken from the engine's time by
// the toc rule: the week of toc nearest to now.
void fill_week(uint32_t* w3, uint32_t toc16) {
  if (((*w3 >> 14) & 0x3FFu) != 0) return;
  const ruk_gps_time* g = ctx() ? ctx()->gps_time : nullptr;
  if (!time_known(g)) return;
  int32_t week = g->week;
  // More than half a week between toc and now means that toc lies across a week boundary. At week
  // 2300, tow 604000, a toc of 7200 gives -596800, so the week becomes 2301, stored as 253 in ten
  // bits.
  const double d = static_cast<double>(toc16) * 16.0 - g->tow;
  if (d > 302400) --week;
  else if (d < -302400) ++week;
  *w3 = (*w3 & ~(0x3FFu << 14)) | (static_cast<uint32_t>(week) & 0x3FFu) << 14;
}

// A value for a debug line: whole, within the int range (0 for NaN).
int as_int(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
}

// The four bytes are assembled as an integer and their bit pattern copied, so the field needs no
// alignment.
float f32_at(const uint8_t* p) {
  const uint32_t v = nvb::get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

// The SV number is in byte 4, and the 24 words of four bytes follow from byte 8 to byte 103. They
// are words 3..10 of subframes 1..3 and keep only their 24 data bits.
int assist_in_eph(const uint8_t* r) {
  input_line(710, r, 100);
  const int sv = r[4];
  uint32_t w[24];
  for (int i = 0; i < 24; ++i) w[i] = nvb::get32(r + 8 + 4 * i) & 0xFFFFFFu;
  if (dbg_filter_pass(DBG_AGP, DBG_IF1)) {
    char text[240];
    size_t at = static_cast<size_t>(std::snprintf(text, sizeof text, "#DEPH %d %d", sv, now_seconds() - 500));
    for (int i = 0; i < 24 && at + 8 < sizeof text; ++i)
      at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, " %X", w[i]));
    rir_log(DBG_AGP, DBG_IF1, "AstEph", "%s", text);
  }
  if (!enabled(BIT_EPH)) return 1;
  char text[64];
  if (sv < 1 || sv > 32) {
    std::snprintf(text, sizeof text, "SatID=%d,Range[1-32]", sv);
    return range_error(710, text);
  }
  const uint32_t toc16 = w[5] & 0xFFFFu;
  fill_week(&w[0], toc16);
  // toc counts in units of 16 s. 37799 gives 604784, the last multiple inside a week; 37800 is
  // refused.
  if (toc16 * 16u > 604784u) {
    std::snprintf(text, sizeof text, "Toc=%u,Range[0-604784]", toc16 * 16u);
    return range_error(710, text);
  }
  const uint32_t toe16 = (w[15] >> 8) & 0xFFFFu;
  if (toe16 * 16u > 604784u) {
    std::snprintf(text, sizeof text, "Toe=%u,Range[0-604784]", toe16 * 16u);
    return range_error(710, text);
  }
  const int64_t week = (w[0] >> 14) & 0x3FFu;
  eph_raw raw{};
  std::memcpy(raw.words, w, sizeof w);
  // Without an assistance time the set is dated 7200 s before its toc.
  raw.time = stamp_or(static_cast<int64_t>(toc16) * 16 - 7200 + (week + 1024) * 604800);
  assist_store* s = assist_store_get();
  eph_pack_words3(&raw, s->eph[sv - 1]);
  // The flag is set once the packed words are in place, and refresh() follows last so that it
  // finds a complete record. apply_time later uses the same flag to find sets that still lack a
  // week.
  s->eph_flags[sv - 1] = ASSIST_EPH_ASSIST;
  agps_assist()->eph_flag[sv - 1] = 1;
  refresh();
  return 1;
}

int assist_in_alm(const uint8_t* r) {
  input_line(711, r, 36);
  if (!enabled(BIT_ALM)) return 1;
  const int sv = r[4];
  char text[64];
  if (sv < 1 || sv > 32) {
    std::snprintf(text, sizeof text, "SatID=%d,Range[1-32]", sv);
    return range_error(711, text);
  }
  int32_t week = static_cast<int16_t>(nvb::get16(r + 6));
  const ruk_gps_time* g = ctx() ? ctx()->gps_time : nullptr;
  // An 8-bit week is raised in steps of 256 until it is no more than 128 weeks behind the
  // engine's. With engine week 2300, a received 250 passes 2042 and stops at 2298. Without a known
  // engine week it stays as received.
  if (week < 256 && week >= 0 && g && g->week_valid && g->week > 1024) {
    while (week + 128 < g->week) week += 256;
  }
  alm_raw a{};
  for (int i = 0; i < 8; ++i) a.words[i] = nvb::get32(r + 8 + 4 * i) & 0xFFFFFFu;
  // The almanac's toa counts in units of 4096 s: 147 gives 602112, while 148 would pass the end of
  // the week.
  const uint32_t toa = (a.words[1] >> 16) & 0xFFu;
  if (toa >= 148) {
    std::snprintf(text, sizeof text, "Toa=%u,Range[0-602112]", toa * 4096u);
    return range_error(711, text);
  }
  a.week = static_cast<int16_t>(week);
  a.time = stamp_or(static_cast<int64_t>(week) * 604800 - 302400 + toa * 4096);
  // A record with all words zero is accepted but not stored, so it leaves an earlier almanac of
  // the SV in place.
  bool any = false;
  for (uint32_t x : a.words) any = any || x != 0;
  assist_store* s = assist_store_get();
  if (any) {
    sf_pack_words3(&a, s->alm[sv - 1]);
    s->alm_time[sv - 1] = a.time;
    s->alm_week[sv - 1] = a.week;
    s->alm_present[sv - 1] = 1;
  }
  refresh();
  return 1;
}

namespace {

// After an assisted time in AGPS mode 1 with assistance applied: a stored
// position younger than 91 s seeds the filter's covariance as a diagonal
// (bias, drift, time tag, position grown with the age, velocity), which the
// filter keeps until a reset.
void seed_covariance(ruk_engine_ctx* c) {
  ruk_nav_filter_state* f = c->filter;
  if (f == nullptr || c->nav_config == nullptr || agpsmgr_op_byte() <= 1 || Core_Get_Agps_Mode() != 1) return;
  // Only a filter that has had no fix and holds no position is seeded, so a running solution is
  // not overwritten.
  if (f->first_fix_tick != 0 || f->apriori_used != 0 || f->pos_held != 0) return;
  uint8_t type = 0;
  int32_t stored = 0;
  double llh[3];
  if (nvrec_load_position(&type, &stored, llh) != 1) return;
  const int32_t now = now_seconds();
  const int64_t age = static_cast<int64_t>(now) - stored;
  // An unknown time, a position dated in the future and one aged 91 s or more are all refused.
  if (now == 0 || age < 0 || age >= 91) return;
  // A position of this very second still gets a metre or so.
  const float a = static_cast<float>(age < 1 ? 1 : age);
  const float wd = c->nav_config->drift_uncertainty * 99930816.0f;
  const float vel = 1.5f * nav_mode_vel_var(f->dyn_mode);
  // The position variance is twice the square of the age: 200 per axis at 10 s, 16200 at the limit
  // of 90 s.
  const float diag[9] = {9.0e10f, wd * wd, 6400.0f, 2 * a * a, 2 * a * a, 2 * a * a, vel, vel, vel};
  // The old off-diagonal terms have to go first, since only the nine diagonal entries are written
  // afterwards. ud_index counts from 1.
  std::memset(f->ud, 0, sizeof f->ud);
  for (unsigned j = 1; j <= 9; ++j) f->ud[ud_index(j, j)] = diag[j - 1];
  // assist_in_location reads this flag and then leaves out its reset request, which would discard
  // the seeded values.
  f->cov_seeded = 1;
  f->autonomous = 0;
  agps_debug_sentence("TimeDiff,%d,HighCondCovMat,%d,Curr_Gps_secs,%d,GPS_secs,%d", static_cast<int>(age), 1,
                      static_cast<int>(now), static_cast<int>(stored));
}

// Applies a host time (712, and 719 with its own accuracy in ms).
int apply_time(uint16_t cmd, int week, double tow, double acc_ms) {
  char text[64];
  // Written as a negated range so that a NaN, for which each comparison is false, is refused as
  // well.
  if (!(tow >= 0 && tow < 604800)) {
    std::snprintf(text, sizeof text, "TOW=%.6f,Range[<604800]", std::isfinite(tow) ? tow : -1.0);
    return range_error(cmd, text);
  }
  if (!(acc_ms > 0)) {
    std::snprintf(text, sizeof text, "TOW_rms=%.3f(ms),Range[>0]", std::isfinite(acc_ms) ? acc_ms : -1.0);
    return range_error(cmd, text);
  }
  if (week < 1024) week += 1024;
  ruk_engine_ctx* c = ctx();
  // An engine time with status 11 is not replaced by the host's. The assistance time below is
  // stored all the same.
  if (c && c->gps_time && c->gps_time->time_status != 11) {
    const uint32_t tick = c->tick ? c->tick->tick : 0;
    // Milliseconds become microseconds, are held between 350000 and 1e12, and end as seconds. A
    // stated 10 ms is therefore applied as 0.35 s.
    const double acc_s = std::fmax(std::fmin(acc_ms * 1000.0, 1e12), 350000.0) * 1e-6;
    if (API_Set_GPS_Time(week, tow, acc_s, tick) == 1) {
      agps_debug_sentence("TimeSetOK,%d,WeekNO,%d,TOW,%f,RMS,%f,TTick,%d", 1, week, tow, acc_s,
                          static_cast<int>(tick));
      // Must follow the time setting, because the age of the stored position is measured against
      // the engine's new time.
      seed_covariance(c);
    }
  }
  if (direct_mode()) {
    assist_store* s = assist_store_get();
    s->assist_time = static_cast<int32_t>(static_cast<int64_t>(week) * 604800 + static_cast<int64_t>(tow));
    s->assist_tick = c && c->tick ? c->tick->tick : 0;
    s->assist_week = static_cast<int16_t>(week);
    s->assist_tow = tow;
    s->time_mark = 1;
  }
  // Stored ephemerides and the SV table's current broadcast records that
  // still lack their week get it now.
  const ruk_gps_time* g = c ? c->gps_time : nullptr;
  // g is non-null only when there is a context, so c is used below without another check.
  if (time_known(g)) {
    const int32_t stamp = static_cast<int32_t>(g->week * 604800 + static_cast<int32_t>(g->tow));
    // Returns false and changes nothing when a week is already present, so only records that were
    // completed are written back. A completed one is also dated with the current time.
    auto give_week = [stamp](eph_raw* e) {
      if (((e->words[0] >> 14) & 0x3FFu) != 0) return false;
      fill_week(&e->words[0], e->words[5] & 0xFFFFu);
      e->time = stamp;
      return true;
    };
    assist_store* s = assist_store_get();
    ruk_sv_table* t = c->sv_table;
    for (int k = 0; k < 32; ++k) {
      eph_raw e;
      if (s->eph_flags[k] & ASSIST_EPH_ASSIST) {
        eph_unpack_words3(s->eph[k], &e);
        if (give_week(&e)) eph_pack_words3(&e, s->eph[k]);
      }
      if (t && t->eph_state[k] != 0) {
        e = eph_from_slot(t->eph[k]);
        if (give_week(&e)) eph_to_slot(e, t->eph[k]);
      }
    }
  }
  return 1;
}

}  // namespace

int assist_in_time(const uint8_t* r) {
  input_line(712, r, 20);
  if (!enabled(BIT_TIME)) return 1;
  return apply_time(712, nvb::get16(r + 4), nvb::getf64(r + 8), nvb::getf64(r + 16));
}

// Time of week and frame time are checked with their accuracies before anything is applied, so a
// record with one bad field sets no time.
int assist_in_fine_time(const uint8_t* r) {
  input_line(719, r, 36);
  if (!enabled(BIT_TIME)) return 1;
  const double tow = nvb::getf64(r + 8), tow_acc = nvb::getf64(r + 16);
  const double ft = nvb::getf64(r + 24), ft_acc = nvb::getf64(r + 32);
  char text[64];
  if (!(tow_acc >= 0 && tow >= 0 && tow < 604800)) {
    std::snprintf(text, sizeof text, "TOW=%.9lf(sec)", std::isfinite(tow) ? tow : -1.0);
    return range_error(719, text);
  }
  // The accuracy is in milliseconds: the limit of 0.01 is 10 microseconds, and the error text
  // shows microseconds.
  if (!(tow_acc > 0 && tow_acc <= 0.01)) {
    std::snprintf(text, sizeof text, "TOW_rms=%.3f(us)", std::isfinite(tow_acc) ? tow_acc * 1000.0 : -1.0);
    return range_error(719, text);
  }
  if (!(ft >= 0 && ft < 12532715.52)) {
    std::snprintf(text, sizeof text, "FTime=%.9lf(sec)", std::isfinite(ft) ? ft : -1.0);
    return range_error(719, text);
  }
  if (!(ft_acc > 0 && ft_acc <= 0.01)) {
    std::snprintf(text, sizeof text, "FTime_rms=%.3f(us)", std::isfinite(ft_acc) ? ft_acc * 1000.0 : -1.0);
    return range_error(719, text);
  }
  // The engine is given a fixed accuracy of 3000 ms, which apply_time passes on as 3 s.
  return apply_time(719, nvb::get16(r + 4), tow, 3000.0);
}

// The checked position always goes to the assist store and the AGPS state. The fix record and the
// filter take it only while the engine has no position status yet.
int assist_in_location(const uint8_t* r) {
  input_line(713, r, 41);
  if (!enabled(BIT_LOC)) return 1;
  const double lat = nvb::getf64(r + 4), lon = nvb::getf64(r + 12), h = nvb::getf64(r + 20);
  const float smaj = f32_at(r + 28), smin = f32_at(r + 32), vacc = f32_at(r + 40);
  const int bearing = r[36], conf = r[44];
  char text[64];
  if (!(lat >= -90 && lat <= 90)) {
    std::snprintf(text, sizeof text, "Lat=%.6f,Range[-90-90]", std::isfinite(lat) ? lat : 999.0);
    return range_error(713, text);
  }
  if (!(lon >= -180 && lon <= 180)) {
    std::snprintf(text, sizeof text, "Lon=%.6f,Range[-180-180]", std::isfinite(lon) ? lon : 999.0);
    return range_error(713, text);
  }
  if (!std::isfinite(h)) return range_error(713, "Height");
  if (!(smaj >= 0)) return range_error(713, "Unc_SMaj,Range[>0]");
  if (!(smin >= 0)) return range_error(713, "Unc_SMin,Range[>0]");
  if (!(vacc >= 0)) return range_error(713, "fAcc_Vert,Range[>0]");
  if (bearing >= 180) {
    std::snprintf(text, sizeof text, "Maj_Bear=%d,Range[0-179]", bearing);
    return range_error(713, text);
  }
  if (conf > 100) {
    std::snprintf(text, sizeof text, "Conf=%d,Range[0-100]", conf);
    return range_error(713, text);
  }
  // The host sends degrees, while the fix record and the stores take radians.
  const double llh[3] = {lat * kDeg, lon * kDeg, h};
  ruk_engine_ctx* c = ctx();
  if (dbg_filter_pass(DBG_AGP, DBG_IF1))
    rir_log(DBG_AGP, DBG_IF1, "AstLoc", "#DBTP %d %d %d %d %d %d %d %d %d ", static_cast<int>(now_seconds()),
            static_cast<int>(std::lround(lat * 100000.0)), static_cast<int>(std::lround(lon * 100000.0)),
            as_int(h), as_int(smaj), as_int(smin), bearing, as_int(vacc), conf);
  if (c && c->fix && c->fix->status_bytes[0] == 0) {
    int32_t t = now_seconds();
    // The subtraction is at most 3600 s, so this test keeps the result above 0, the value for an
    // unknown time.
    if (t > 3600) {
      // The more uncertain the position, the older it is made to look: 5000 gives 600 s, held
      // within 1..3600. From about 760 the stamp is already 91 s back, beyond the age that
      // seed_covariance accepts.
      double back = std::fmax(smaj, smin) / 30000.0 * 3600.0;
      back = std::fmin(std::fmax(back, 1.0), 3600.0);
      t -= static_cast<int32_t>(back);
    }
    nvrec_save_position(1, 1, t, llh);
    // The fix record takes the host position; the filter starts again from it.
    ruk_fix_record* fix = c->fix;
    fix->lat = llh[0];
    fix->lon = llh[1];
    fix->height = llh[2];
    const geo_datum d = geo_datum_wgs84();
    geo_llh_to_ecef(llh, &d, fix->pos_ecef);
    for (double& v : fix->vel_ecef) v = 0.0;
    fix->status_bytes[0] = 1;
    if (ruk_nav_filter_state* f = c->filter) {
      // A filter seeded from a stored position keeps its covariance; another one is told to start
      // again.
      if (!f->cov_seeded) {
        f->reset_request = 1;
        f->reset_reason = 26;
      }
      f->first_fix_tick = 0;
      f->snap_inhibit = 0;
    }
  }
  assist_store* s = assist_store_get();
  std::memcpy(s->pos, llh, sizeof llh);
  // The store keeps variances, so the two uncertainties are squared.
  s->pos_hvar = smaj * smaj;
  s->pos_vvar = vacc * vacc;
  s->pos_tick = c && c->tick ? c->tick->tick : 0;
  s->pos_valid = 1;
  s->pos_kind = 0;
  s->location_present = 1;
  agps_assist()->pos_valid = 1;
  agps_assist()->lat = llh[0];
  agps_assist()->lon = llh[1];
  agps_assist()->height = llh[2];
  return 1;
}

// Has no mask bit of its own, and without a navigation configuration the record is only logged.
int assist_in_clock(const uint8_t* r) {
  input_line(714, r, 16);
  const double drift = nvb::getf64(r + 4);
  const int32_t dev = static_cast<int32_t>(nvb::get32(r + 12)), age = static_cast<int32_t>(nvb::get32(r + 16));
  agps_debug_sentence("AST,CLKD,Drift,%d,RMS,%d,age,%d", std::isfinite(drift) ? as_int(drift) : 0,
                      static_cast<int>(dev), static_cast<int>(age));
  ruk_engine_ctx* c = ctx();
  ruk_nav_config* n = c ? c->nav_config : nullptr;
  if (n == nullptr) return 1;
  agps_debug_sentence("CLK,NClkD,%.9f,NClkDdev,%.9f", n->stored_drift, static_cast<double>(n->drift_uncertainty));
  // The allowed deviation (ppb) grows with the drift's age.
  const double allowed = age <= 86399 ? 125.0 : age <= 604799 ? 175.0 : 500.0;
  // The host's drift is taken only while none is stored and the present uncertainty is the larger
  // one, so it never displaces a better value. Two days of age give 175 ppb, stored as 1.75e-7.
  if (std::isfinite(drift) && n->stored_drift == 0.0 && n->drift_uncertainty > allowed * 1e-9) {
    n->stored_drift = drift * 1e-9;
    n->drift_uncertainty = static_cast<float>(allowed * 1e-9);
    agps_debug_sentence("CLK,Apply_Drift,Dev,%.9f", allowed * 1e-9);
  }
  return 1;
}

int assist_in_iono(const uint8_t* r) {
  input_line(715, r, 8);
  if (!enabled(BIT_KLB)) return 1;
  assist_store* s = assist_store_get();
  // The eight bytes are four alpha and then four beta coefficients, the order in which
  // navmsg_store_subframe reads them. Without an assistance time they are stamped 0.
  if (direct_mode()) {
    std::memcpy(s->iono, r + 4, 8);
    s->iono_time = stamp_or(0);
    s->iono_present = 1;
  } else {
    const uint32_t words[3] = {nvb::get32(r + 4), nvb::get32(r + 8), 1u};
    nvrec_save_iono(words);
  }
  refresh();
  return 1;
}

int assist_in_utc(const uint8_t* r) {
  input_line(716, r, 14);
  if (!enabled(BIT_UCP)) return 1;
  char text[64];
  // The data starts at byte 4, so r[12] is byte 8 of the stored record and r[16] is byte 12, the
  // places from which navmsg_store_subframe takes tot and dn.
  if (r[12] >= 148) {
    std::snprintf(text, sizeof text, "Tot=%d,Range[0-602112]", r[12] * 4096);
    return range_error(716, text);
  }
  if (r[16] >= 8) {
    std::snprintf(text, sizeof text, "DN=%d,Range[0-7]", r[16]);
    return range_error(716, text);
  }
  assist_store* s = assist_store_get();
  if (direct_mode()) {
    std::memcpy(s->utc, r + 4, 14);
    s->utc_time = stamp_or(0);
    s->utc_present = 1;
  } else {
    // The four words cover 16 bytes, two more than the 14 bytes of the direct-mode copy.
    const uint32_t words[5] = {nvb::get32(r + 4), nvb::get32(r + 8), nvb::get32(r + 12), nvb::get32(r + 16), 1u};
    nvrec_save_utc(words);
  }
  refresh();
  return 1;
}

int assist_in_bad_sv(const uint8_t* r) {
  input_line(717, r, 33);
  char text[64];
  // The count is checked first because it bounds the loop over the record. This happens before the
  // mask test, so a bad count is an error even with the kind disabled.
  const int n = r[4];
  if (n > 32) {
    std::snprintf(text, sizeof text, "num_bad=%d,Range[0-32]", n);
    return range_error(717, text);
  }
  if (!enabled(BIT_BSV)) return 1;
  // The mask is built completely before it is handed over, so one bad number leaves the engine's
  // mask unchanged. A count of 0 hands over an all-zero mask.
  uint8_t mask[32] = {};
  for (int i = 0; i < n; ++i) {
    const int sv = r[5 + i];
    if (sv < 1 || sv > 32) {
      std::snprintf(text, sizeof text, "bad_SVid=%d,Range[1-32]", sv);
      return range_error(717, text);
    }
    mask[sv - 1] = 1;
  }
  if (ctx()) Core_Set_Sv_Mask(mask);
  return 1;
}

// Each record brings one SV. Records with the same reference time collect into one set, and the
// whole set is applied again after each accepted record.
int assist_in_acq(const uint8_t* r) {
  input_line(718, r, 19);
  if (!enabled(BIT_ACQ)) return 1;
  if (Core_Get_Agps_Mode() != 2) {
    agps_debug_sentence("Err,%03d,ACQ_NOT_IN_MA_MODE,mode=%d", 718, static_cast<int>(Core_Get_Agps_Mode()));
    return 1;
  }
  const int sv = r[4];
  const int32_t tow80 = static_cast<int32_t>(nvb::get32(r + 8));
  const int16_t d0 = static_cast<int16_t>(nvb::get16(r + 12));
  const int8_t d1 = static_cast<int8_t>(r[14]);
  const uint8_t unc = r[15], win = r[20], az = r[21], el = r[22];
  const uint16_t code = nvb::get16(r + 16);
  const int8_t icode = static_cast<int8_t>(r[18]), bit = static_cast<int8_t>(r[19]);
  char text[64];
  // 127 stands for a value not given, here and for the code window, azimuth and elevation.
  if (unc > 4 && unc != 127) {
    std::snprintf(text, sizeof text, "Dopp_SR=%d,Range[0-4]", unc);
    return range_error(718, text);
  }
  if (win > 15 && win != 127) {
    std::snprintf(text, sizeof text, "Code_SR=%d,Range[0-15]", win);
    return range_error(718, text);
  }
  if (sv < 1 || sv > 32) {
    std::snprintf(text, sizeof text, "SVID=%d,Range[1-32]", sv);
    return range_error(718, text);
  }
  // The time counts in units of 0.08 s, so the last valid count is 7559999, or 604799.92 s.
  const double tow = tow80 * 0.08;
  if (!(tow >= 0 && tow <= 604799.92)) {
    std::snprintf(text, sizeof text, "TOW=%.6f,Range[0-604799.92]", tow);
    return range_error(718, text);
  }
  // The Doppler counts in steps of 2.5, so the signed range -2048..2047 covers -5120..5117.5.
  if (d0 * 2.5 < -5120 || d0 * 2.5 > 5117.5) {
    std::snprintf(text, sizeof text, "Dopp0=%.1f,Range[-5120-5117.5]", d0 * 2.5);
    return range_error(718, text);
  }
  // Rescales the rate from steps of 1/42 to steps of 1/64: -42 becomes -64 and is accepted, -43
  // becomes -66 and is refused.
  const int d1_64 = static_cast<int>(std::lround(d1 / 42.0 * 64.0));
  if (d1_64 < -64) {
    std::snprintf(text, sizeof text, "Dopp1=%.3f,Range[-1.0-0.5]", d1 / 42.0);
    return range_error(718, text);
  }
  if (code > 1022) {
    std::snprintf(text, sizeof text, "Code_P=%d,Range[0-1022]", code);
    return range_error(718, text);
  }
  if (icode > 19) {
    std::snprintf(text, sizeof text, "Int_Code=%d,Range[0-19]", icode);
    return range_error(718, text);
  }
  if (bit > 3) {
    std::snprintf(text, sizeof text, "Bit=%d,Range[0-3]", bit);
    return range_error(718, text);
  }
  if (az > 31 && az != 127) {
    std::snprintf(text, sizeof text, "Azi=%.2f,Range[0-348.75]", az * 11.25);
    return range_error(718, text);
  }
  if (el > 7 && el != 127) {
    std::snprintf(text, sizeof text, "Elv=%.2f,Range[0-78.75]", el * 11.25);
    return range_error(718, text);
  }
  assist_acq_set& a = assist_store_get()->acq;
  // A different reference time starts a new set and wipes the old one. Exact comparison works
  // because equal counts times 0.08 give identical doubles.
  if (a.count == 0 || a.ref_tow != tow) {
    std::memset(&a, 0, sizeof a);
    a.ref_tow = tow;
    const int32_t now = now_seconds();
    a.start_seconds = now > 0 ? static_cast<uint32_t>(now) : 0;
    a.sky_present = az != 127 && el != 127;
    ruk_gps_time* g = ctx() ? ctx()->gps_time : nullptr;
    // An engine that knows less than this gets the time of week and status 2; the week is not
    // touched.
    if (g && g->time_status < 2) {
      g->time_status = 2;
      g->tow = tow;
    }
  }
  if (a.count >= ASSIST_ACQ_SLOTS) {
    std::snprintf(text, sizeof text, "NumSV>%d", ASSIST_ACQ_SLOTS);
    return range_error(718, text);
  }
  // Unused slots hold SV 0 after the wipe and cannot match, so searching all of them is harmless.
  for (const assist_acq_slot& sl : a.slot)
    if (sl.sv == sv) {
      std::snprintf(text, sizeof text, "SVID=%d,Duplicated", sv);
      return range_error(718, text);
    }
  static const int16_t kUnc[5] = {200, 100, 50, 25, 13};
  static const int16_t kWin[16] = {512, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192};
  assist_acq_slot& sl = a.slot[a.count++];
  sl.sv = static_cast<uint8_t>(sv);
  sl.doppler = d0;
  // Large rates are cut to what int8_t holds: 127 steps would become 194, and 127 is stored.
  sl.doppler_rate = static_cast<int8_t>(d1_64 > 127 ? 127 : d1_64);
  // An uncertainty that is not given counts as the widest, 200; likewise the window falls back to
  // 512.
  sl.doppler_unc = unc <= 4 ? kUnc[unc] : 200;
  sl.code_phase = static_cast<int16_t>(code);
  sl.int_code_phase = icode;
  sl.bit_number = bit;
  sl.window = win <= 15 ? kWin[win] : kWin[0];
  sl.azimuth = az;
  sl.elevation = el;
  // Apply the set: a coarse time from its reference time, then the table.
  ruk_engine_ctx* c = ctx();
  if (c == nullptr) return 1;
  const uint32_t tick = c->tick ? c->tick->tick : 0;
  acq_time_from_assist(c, tick);
  // Dividing by the speed of light turns the uncertainty from metres into seconds.
  if (c->gps_time)
    agps_debug_sentence("vApply_ACQ_ASS,TTick,%d,TOW_stat,%d,T_Acc,%f", static_cast<int>(tick),
                        static_cast<int>(c->gps_time->time_status),
                        acq_time_uncertainty(c->gps_time->time_status, c->fix ? c->fix->clock_unc : 0.0f) / 299792458.0);
  if (c->aa && acq_assist_compute(c, c->aa, c->sky) == 1) agps_assist()->acq_used = 1;
  return 1;
}

// Works in two passes: all entries are checked before the first is written, so a bad one leaves
// the correction record as it was.
int assist_in_dgps(const uint8_t* r) {
  input_line(720, r, 100);
  if (!enabled(BIT_DGPS)) return 1;
  const uint32_t tow = nvb::get32(r + 4);
  const int status = r[8], n = r[9];
  char text[64];
  if (tow >= 604800) {
    std::snprintf(text, sizeof text, "GPSTOW=%u,Range[0-604799]", tow);
    return range_error(720, text);
  }
  if (status >= 8) {
    std::snprintf(text, sizeof text, "Status=%d,Range[0-7]", status);
    return range_error(720, text);
  }
  if (n >= 12) {
    std::snprintf(text, sizeof text, "N_SAT=%d,Range[0-11]", n);
    return range_error(720, text);
  }
  for (int k = 0; k < n; ++k) {
    // Entries of 8 bytes start at byte 10. With at most 11 the last ends before byte 98, inside
    // the 104 bytes that assist_input_record demands.
    const uint8_t* e = r + 10 + 8 * k;
    if (e[0] < 1 || e[0] > 32) {
      std::snprintf(text, sizeof text, "index,%d,SatID=%d,Range[1-32]", k, e[0]);
      return range_error(720, text);
    }
    if (e[2] > 3) {
      std::snprintf(text, sizeof text, "index,%d,UDRE=%d,Range[0-3]", k, e[2]);
      return range_error(720, text);
    }
  }
  // The checked set goes into the correction record with the fields and
  // scales of RTCM message type 1.
  ruk_engine_ctx* c = ctx();
  if (c == nullptr || c->corrections == nullptr) return 1;
  static const float kUdre[4] = {1.0f, 4.0f, 8.0f, 32.0f};
  static const float kStatusScale[6] = {1.0f, 0.75f, 0.5f, 0.3f, 0.2f, 0.1f};
  for (int k = 0; k < n; ++k) {
    const uint8_t* e = r + 10 + 8 * k;
    rtcm_sv_corr& out = c->corrections->rtcm_in.corr[e[0] - 1];
    out.valid = 1;
    // Status 6 and 7 mark the correction as not usable. The test in the factor below also keeps
    // them from indexing past the six entries of kStatusScale.
    out.usable = status > 5 ? 0 : 1;
    out.sv = e[0];
    out.iod = e[1];
    out.scale_udre = static_cast<uint8_t>(e[2] << 5);
    // Status 2 with UDRE 1 gives 4.0 x 0.5 = 2.0.
    out.udre_factor = status <= 5 ? kUdre[e[2]] * kStatusScale[status] : 32.0f;
    // A raw value of 100 gives 32.0.
    out.prc = static_cast<float>(static_cast<int16_t>(nvb::get16(e + 4)) * 0.32);
    out.rrc = static_cast<float>(static_cast<int8_t>(e[6]) * 0.032);
    // Seconds within the hour: a time of week of 7205 gives 5.
    out.zcount = static_cast<double>(tow % 3600u);
  }
  return 1;
}

// Sends the location report when one can be built, otherwise asks the host with the current
// request mode.
int assist_report_ttff() {
  uint8_t report[AGPS_LOC_REPORT_LEN];
  if (agpsmgr_build_location_report(report) != 1) {
    pksn_report_733(agpsmgr_request_mode());
    return 1;
  }
  pksn_report_731(report);
  const ruk_engine_ctx* c = ctx();
  const ruk_fix_record* fix = c ? c->fix : nullptr;
  const ruk_nav_filter_state* f = c ? c->filter : nullptr;
  const uint32_t tick = c && c->tick ? c->tick->tick : 0;
  // The ticks are unsigned, so a first fix tick before the start, including 0 for no fix, would
  // wrap to a huge value; it is reported as 0.
  const uint32_t ttff = f && f->first_fix_tick >= f->start_tick ? f->first_fix_tick - f->start_tick : 0;
  agps_debug_sentence("Tick,%d,TTFF,%d,FixTime,%d,HACC,%d,HDOP,%.1f,GDOP,%.1f", static_cast<int>(tick),
                      static_cast<int>(ttff), fix ? static_cast<int>(fix->tick) : 0,
                      fix ? as_int(fix->pos_acc[2]) : 0, fix ? static_cast<double>(fix->dop[2]) : 0.0,
                      fix ? static_cast<double>(fix->dop[0]) : 0.0);
  return 1;
}

int assist_input_record(const uint8_t* r, size_t len) {
  // The handlers read fixed offsets without checking a length themselves. The furthest is the last
  // ephemeris word, bytes 100..103, so shorter records are refused here.
  if (r == nullptr || len < 104) return 0;
  switch (nvb::get16(r)) {
    case 710: return assist_in_eph(r);
    case 711: return assist_in_alm(r);
    case 712: return assist_in_time(r);
    case 713: return assist_in_location(r);
    case 714: return assist_in_clock(r);
    case 715: return assist_in_iono(r);
    case 716: return assist_in_utc(r);
    case 717: return assist_in_bad_sv(r);
    case 718: return assist_in_acq(r);
    case 719: return assist_in_fine_time(r);
    case 720: return assist_in_dgps(r);
    // An unknown command returns 0, just as a range error does.
    default: return 0;
  }
}
