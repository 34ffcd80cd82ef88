/*
 * Holds one static record of outside assistance and serves it through readers that also do its
 * housekeeping: a reader may clear the marks of what has expired before it answers, so reading
 * changes the store. Time and position aids are aged by millisecond tick, stored records by GPS
 * seconds. Ephemerides take the longest path: assist_put_extension_eph packs a record and sets its
 * flag, and assist_get_ephemeris later unpacks it, or first copies in a fresh prediction slot,
 * then repairs the week and releases the record once.
 */
#include "satdata/assist/assist_store.h"

#include <cmath>
#include <cstring>

#include "satdata/assist/flash_eph.h"
#include "satdata/geodesy.h"
#include "shell/log/dbglog.h"
#include "shell/os/txtfmt.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/solution_hooks.h"

namespace {

assist_store g_store;

inline uint32_t bits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

int32_t packed_time(const uint8_t* p) {
  int32_t t;
  std::memcpy(&t, p, 4);
  return t;
}

// Clears an expired record's presence mark, dates an undated one once the
// time is known; 1 when the record may be handed out.
int dated_record(int32_t now, uint8_t* present, int32_t* stamp) {
  // An undated record must be dated before the age test, since a stamp of 0 would look far too old
  // and clear it at once. While the time is unknown it stays stored but is not handed out.
  if (*present && now > ASSIST_TIME_UNSET && *stamp == 0) *stamp = now - 900;
  if (now > ASSIST_TIME_UNSET && *present && static_cast<int64_t>(now) - *stamp > 1209600) *present = 0;
  return *present && *stamp > ASSIST_TIME_UNSET;
}

// The orbit-prediction slot (1 or 2) to copy into the SV's ephemeris record
// now, 0 when neither is fresh enough.
int fresh_slot(int s, int32_t now) {
  for (int k = 0; k < 2; ++k)
    if (g_store.pred_valid[s][k] && static_cast<int64_t>(now) - packed_time(g_store.pred[s][k]) <= 21600)
      return k + 1;
  return 0;
}

}  // namespace

assist_store* assist_store_get() { return &g_store; }
void assist_store_clear() { std::memset(&g_store, 0, sizeof g_store); }

int assist_get_time(uint32_t tick, int16_t* week, double* tow, float* variance, uint8_t* quality) {
  assist_store& s = g_store;
  // The signed difference survives a wrap of the tick counter: tick 0x10 against a time_tick of
  // 0xFFFFFFF0 gives 32 ms. A negative value, with the aid later than tick, does not expire the
  // aid and moves the time backwards.
  const int32_t since = static_cast<int32_t>(tick - s.time_tick);
  if (s.time_valid && since >= 0 && since > 3500) {
    s.time_valid = 0;
    s.time_second_mark = 0;
  }
  if (!s.time_valid) return 0;
  *week = s.time_week;
  *tow = s.time_tow;
  *variance = s.time_variance;
  *quality = s.time_quality;
  // The variance grows with the square of the elapsed time, using the calibrated drift if there is
  // one, then the second drift. With neither, a search range of 3000 over 2 s adds (2 * 3000e-9 /
  // 3)^2 = 4e-12.
  float c = static_cast<float>(since) * 0.001f;
  if (s.drift_calibrated) {
    c = c * static_cast<float>(1.0 - s.drift);
    *variance += c * c * s.drift_var_factor;
  } else if (s.drift_known) {
    c = c * static_cast<float>(1.0 - s.drift2);
    const float g = c * s.drift2_unc / 3.0f;
    *variance += g * g;
  } else {
    const float g = c * static_cast<float>(Core_Get_Tcxo_Search_Range()) * 1e-9f / 3.0f;
    *variance += g * g;
  }
  gps_time_add(c, tow, week);
  return 1;
}

int assist_get_time_scaled(uint32_t tick, int16_t* week, double* tow, float* variance, uint8_t* quality) {
  const int r = assist_get_time(tick, week, tow, variance, quality);
  if (r) *variance *= 1.44f;
  return r;
}

int stored_clock_drift(uint32_t tick, uint32_t* drift_tick, double* drift, float* var_factor,
                       uint8_t* status) {
  assist_store& s = g_store;
  if (s.drift_calibrated && static_cast<int32_t>(tick - s.drift_tick) > 60000) s.drift_calibrated = 0;
  if (!s.drift_calibrated) return 0;
  *drift_tick = s.drift_tick;
  *drift = s.drift;
  *var_factor = s.drift_var_factor + 1.1111111e-15f;
  *status = s.drift_status;
  return 1;
}

int assist_get_position(uint32_t tick, uint32_t* aid_tick, double pos[3], float var[3], float* vvar,
                        uint8_t* second_mark, uint8_t* kind) {
  assist_store& s = g_store;
  *second_mark = 0;
  *kind = 0;
  if (s.pos_valid || s.pos_second_mark) {
    const int32_t since = static_cast<int32_t>(tick - s.pos_tick);
    // Kinds above 2 keep allow at -1 and so do not age out.
    int32_t allow = -1;
    if (s.pos_kind == 2) allow = 60000;
    else if (s.pos_kind <= 1) allow = 120000;
    if (allow >= 0 && since >= 0 && since > allow) s.pos_valid = s.pos_second_mark = 0;
  }
  if (!s.pos_valid && !s.pos_second_mark) return 0;
  *aid_tick = s.pos_tick;
  std::memcpy(pos, s.pos, sizeof s.pos);
  *second_mark = s.pos_second_mark;
  *kind = s.pos_kind;
  // The floors equal 8000 squared horizontally and 500 squared vertically, so the aid is not
  // reported as tighter than that. var[2] stays 0, as the vertical variance travels in vvar.
  const float h = std::fmax(s.pos_hvar, 6.4e7f);
  var[0] = var[1] = h;
  var[2] = 0.0f;
  *vvar = std::fmax(s.pos_vvar, 250000.0f);
  return s.pos_valid ? 1 : 0;
}

int assist_get_iono(int32_t now, int32_t* stamp, uint8_t out[8]) {
  if (!dated_record(now, &g_store.iono_present, &g_store.iono_time)) return 0;
  *stamp = g_store.iono_time;
  std::memcpy(out, g_store.iono, 8);
  return 1;
}

int assist_get_utc(int32_t now, int32_t* stamp, uint8_t out[16]) {
  if (!dated_record(now, &g_store.utc_present, &g_store.utc_time)) return 0;
  *stamp = g_store.utc_time;
  std::memcpy(out, g_store.utc, 16);
  return 1;
}

int assist_get_almanac(int sv, int32_t now, alm_raw* out) {
  if (sv < 1 || sv > 32) return 0;
  const int s = sv - 1;
  // The limit is 182 days. The mark is cleared in the store itself, so later calls find no almanac
  // until one is stored again.
  if (g_store.alm_present[s] && now > ASSIST_TIME_UNSET &&
      static_cast<int64_t>(now) - g_store.alm_time[s] > 15724800)
    g_store.alm_present[s] = 0;
  if (!g_store.alm_present[s]) return 0;
  sf_unpack_words3(g_store.alm[s], out);
  out->time = g_store.alm_time[s];
  out->week = g_store.alm_week[s];
  return out->time > ASSIST_TIME_UNSET && (now == 0 || static_cast<int64_t>(now) + 49 >= out->time) ? 1 : 0;
}

int assist_get_ephemeris(int sv, int32_t now, eph_raw* out) {
  if (sv < 1 || sv > 32) return 0;
  const int s = sv - 1;
  uint8_t& f = g_store.eph_flags[s];
  uint8_t* e = g_store.eph[s];
  // 1. Expiry.
  if (f != 0 && now > ASSIST_TIME_UNSET) {
    if (f & (ASSIST_EPH_ASSIST | ASSIST_EPH_EXT)) {
      if (static_cast<int64_t>(now) - packed_time(e) > 612000) f = 0;
    } else if (f & ASSIST_EPH_PRED) {
      // When the slot in use passes its 6 hours, the handed-out flag is dropped so that a fresher
      // slot can be copied and served. If no slot is fresh, the prediction flag goes too and
      // nothing is left to offer.
      const uint8_t u = g_store.slot_in_use[s];
      if ((u == 1 || u == 2) && static_cast<int64_t>(now) - packed_time(g_store.pred[s][u - 1]) > 21599)
        f = static_cast<uint8_t>(f & ~ASSIST_EPH_GIVEN);
      if ((g_store.pred_valid[s][0] || g_store.pred_valid[s][1]) && !(f & ASSIST_EPH_GIVEN)) {
        g_store.slot_in_use[s] = 0;
        const int k = fresh_slot(s, now);
        if (k) {
          std::memcpy(e, g_store.pred[s][k - 1], 64);
          g_store.slot_in_use[s] = static_cast<uint8_t>(k);
        } else {
          f = static_cast<uint8_t>(f & ~ASSIST_EPH_PRED);
        }
      }
    }
  }
  // 2. Nothing stored, or already handed out.
  if (static_cast<int8_t>(f) <= 0) return 0;
  // 3. The toe time against the record time.
  eph_unpack_words3(e, out);
  const int64_t week10 = bits(out->words[0], 23, 14);
  const int64_t toe = 16 * static_cast<int64_t>(bits(out->words[8 + 7], 23, 8));
  int64_t l = (week10 + 1024) * 604800 + toe;
  const int64_t h = out->time;
  int64_t n = l - h;
  // The 10-bit week is brought to the record time's 1024-week cycle, from
  // either side (record times from week 2048 on lie cycles above it).
  if (h > ASSIST_TIME_UNSET && n > 618105600) n -= ((n - 618105600 - 1) / 619315200 + 1) * 619315200;
  // Worked case: a record time in week 2100 with broadcast week 52 puts l in week 1076, 1024 weeks
  // too low. The bracket rounds up to one cycle, and n returns to the small offset between toe and
  // record time.
  if (h > ASSIST_TIME_UNSET && n < -618105600) n += ((-618105600 - n - 1) / 619315200 + 1) * 619315200;
  l = h + n;
  // 4. Week roll-over repair.
  const bool pred = (f & ASSIST_EPH_PRED) && (g_store.slot_in_use[s] == 1 || g_store.slot_in_use[s] == 2);
  const int li = static_cast<int>(l), hi = static_cast<int>(h);
  if (pred) {
    // The toe may fall in the week after the one its week number names. A record at second 604000
    // with a toe of 7200 gives n = -596800, which becomes 8000; the next branch is the mirror
    // case.
    if (n < -21600 && toe <= 21599) {
      rir_log(DBG_GPS, DBG_WRN, "QaOvDu1", "%d,%d", li, hi);
      n += 604800;
    } else if (n > 21600 && toe > 583200) {
      rir_log(DBG_GPS, DBG_WRN, "QaOvDu2", "%d,%d", li, hi);
      n -= 604800;
    }
  } else if (n < -612000) {
    rir_log(DBG_GPS, DBG_WRN, "HrOvDu1", "%d,%d", li, hi);
    n += 604800;
  } else if (n > 612000) {
    rir_log(DBG_GPS, DBG_WRN, "HrOvDu2", "%d,%d", li, hi);
    n -= 604800;
  }
  // 7 (whatever follows): handed out once.
  const uint8_t flags = f;
  // Bit 7 makes the byte negative as an int8_t, which is what step 2 tests, so a record refused
  // below is spent as well.
  f = static_cast<uint8_t>(f | ASSIST_EPH_GIVEN);
  // 5. Refusals.
  if (h <= ASSIST_TIME_UNSET) return 0;
  if (now != 0 && (h > static_cast<int64_t>(now) + 21599 || h < static_cast<int64_t>(now) - 611999)) return 0;
  if (n < -611999 || n > 611999) return 0;
  // 6. By source.
  if (flags & ASSIST_EPH_ASSIST) return 1;
  if (flags & ASSIST_EPH_EXT) {
    // The unsigned cast folds both ends into one test: l must lie within 900 s of now. With l 1000
    // s ahead the sum is -100, which wraps to 4294967196 and is refused.
    if (now != 0 && static_cast<uint32_t>(static_cast<int64_t>(now) - l + 900) > 1800u) return 0;
    const int u = eph_apply_clock_correction(sv, out);
    if (pred_bad_recent(sv, static_cast<int32_t>(l))) return 0;
    ruk_engine_ctx* c = Core_Get_Context();
    if (c && c->sv_table) {
      c->sv_table->predicted[s] = static_cast<uint8_t>(u);
      if (u == 1) c->sv_table->pred_table_index[s] = 0;
    }
    return 2;
  }
  if (flags & ASSIST_EPH_PRED) return 4;
  return 1;
}

int assist_get_acq_input(assist_acq_input* out) {
  std::memset(out, 0, sizeof *out);
  const assist_acq_set& a = g_store.acq;
  if (a.count < 4 || a.source == 1) return 0;
  out->source = a.source;
  // The unset value is exactly 1024 weeks, so subtracting it keeps the time of week. A set started
  // at second 120030 of week 2100 with ref_tow 120000 folds to n = 30 and is used; above 60 it is
  // refused.
  if (a.start_seconds > static_cast<uint32_t>(ASSIST_TIME_UNSET)) {
    int64_t n = static_cast<int64_t>(a.start_seconds) - ASSIST_TIME_UNSET - static_cast<int64_t>(std::trunc(a.ref_tow));
    if (n > 302399) n -= ((n - 302399 - 1) / 604800 + 1) * 604800;
    if (n > 60) {
      agps_debug_sentence("ACQASS,time-out,age,%d", static_cast<int>(n));
      return 0;
    }
  }
  // Truncation to the 80 ms grid moves the reference back by less than 80 ms: 100.05 becomes
  // 100.00 and dt is -0.05.
  const double t80 = std::trunc(a.ref_tow * 12.5) * 0.08;
  const double dt = t80 - a.ref_tow;
  out->ref_tow = t80;
  out->sky_present = a.sky_present ? 1 : 0;
  for (int k = 0; k < ASSIST_ACQ_SLOTS; ++k) {
    const assist_acq_slot& sl = a.slot[k];
    if (sl.sv == 0) continue;
    out->sv[k] = sl.sv;
    ++out->count;
    if (a.sky_present) {
      out->azimuth[k] = sl.azimuth;
      out->elevation[k] = sl.elevation;
    }
    out->doppler[k] = sl.doppler;
    out->doppler_rate[k] = sl.doppler_rate;
    out->doppler_unc[k] = sl.doppler_unc;
    // Worked case with no Doppler, dt = -0.05 and code phase 100: chips is -51150 - 100 + 1023 =
    // -50227, q is -50 and r is 923, so the phase is 100 again. With int_code_phase 3 and
    // bit_number 1, o starts at -27, which modulo 80 is 53: bit 2 and 13 ms.
    int64_t chips = math_round_d((sl.doppler * 0.0006494664600626787 + 1023000.0) * dt);
    if (sl.code_phase > 0) chips = chips - sl.code_phase + 1023;
    int64_t q = chips / 1023;
    if (chips < 0) q -= 1;
    const int64_t r = chips - 1023 * q;
    out->code_phase[k] = static_cast<int16_t>(r > 0 ? 1023 - r : 0);
    if (sl.int_code_phase >= 0 && sl.bit_number >= 0) {
      int64_t o = q + sl.int_code_phase + 20 * sl.bit_number;
      if (o < 0) o += 604800000;
      out->bit_number[k] = static_cast<int8_t>((o % 80) / 20);
      out->int_code_phase[k] = static_cast<int8_t>((o % 80) % 20);
    } else {
      out->bit_number[k] = out->int_code_phase[k] = -1;
    }
    out->window[k] = sl.window;
  }
  return 1;
}

namespace {

// Going through int64_t keeps the two's complement bits of negative fields: -1.0 gives 0xFFFFFFFF,
// where a direct cast to uint32_t would be undefined.
uint32_t u32_of(double v) { return static_cast<uint32_t>(static_cast<int64_t>(v)); }

}  // namespace

int assist_put_extension_eph(const assist_ext_record* r) {
  // Written as a negation so that a NaN sv is refused too.
  if (!(r->sv >= 1 && r->sv <= 32)) return 0;
  const int sv = static_cast<int>(r->sv);
  const int s = sv - 1;
  eph_raw raw{};
  uint32_t* w = raw.words;  // subframe 1: w[0..7], 2: w[8..15], 3: w[16..23]
  const uint32_t week = u32_of(r->week) & 0x3FFu;
  const uint32_t toe16 = u32_of(r->toe16) & 0xFFFFu;
  const uint32_t iod = u32_of(r->issue) & 0xFFu;
  w[0] = week << 14 | (iod & 0xFu) << 8;
  w[5] = iod << 16 | toe16;
  w[8] = iod << 16;
  w[23] = iod << 16;
  w[15] = toe16 << 8;
  w[6] = u32_of(r->af1) & 0xFFFFu;
  w[7] = (u32_of(r->af0) << 2) & 0xFFFFFFu;
  // Top byte into bits 7..0 of the first word of each pair, the low 24 bits
  // into the second: M0, e, sqrt(A) in subframe 2, Omega0, i0, omega in 3.
  const double pairs[6] = {r->m0, r->ecc, r->sqrt_a, r->omega0, r->i0, r->omega};
  const int first[6] = {9, 11, 13, 16, 18, 20};
  for (int k = 0; k < 6; ++k) {
    const uint32_t v = u32_of(pairs[k]);
    w[first[k]] = v >> 24;
    w[first[k] + 1] = v & 0xFFFFFFu;
  }
  const int64_t toe = 16 * static_cast<int64_t>(toe16);
  int64_t stamp;
  // Without a held assistance time the record is dated by its own toe, and the engine's week is
  // seeded if it has none. That week moves by one when toe and tow lie on opposite sides of a week
  // boundary: toe 0 with tow 604000 means the engine is still in the week before.
  if (g_store.time_mark && g_store.assist_time > ASSIST_TIME_UNSET) {
    stamp = g_store.assist_time - 10;
  } else {
    stamp = (static_cast<int64_t>(week) + 1024) * 604800 + toe;
    ruk_engine_ctx* c = Core_Get_Context();
    ruk_gps_time* g = c ? c->gps_time : nullptr;
    if (g && !g->week_valid) {
      g->week = static_cast<int16_t>(week + 1024);
      g->week_valid = 1;
      if (g->time_status != 0) {
        if (toe <= 7199 && g->tow > 597600) --g->week;
        else if (toe > 597600 && g->tow < 7200) ++g->week;
      } else {
        g->tow = static_cast<double>(toe);
      }
    }
  }
  // A broadcast time from weeks 1024 to 3071 overrides both choices; a NaN fails the test and
  // changes nothing.
  if (r->time >= 619315200.0 && r->time <= 1857945599.0) stamp = static_cast<int64_t>(r->time);
  raw.time = static_cast<int32_t>(stamp);
  eph_pack_words3(&raw, g_store.eph[s]);
  // Plain assignment drops the handed-out and prediction flags, so the new record can be served.
  g_store.eph_flags[s] = ASSIST_EPH_EXT;
  ruk_engine_ctx* c = Core_Get_Context();
  if (c && c->sv_table) {
    const uint32_t last = u32_of(r->last);
    c->sv_table->pred_age_index[s] = static_cast<uint8_t>(u32_of(r->age_index));
    c->sv_table->pred_kind[s] = static_cast<uint8_t>(last);
    c->sv_table->pred_table_index[s] = static_cast<uint8_t>(last >> 8);
    c->sv_table->ext_timing_mask |= 1u << s;
  }
  return 1;
}
