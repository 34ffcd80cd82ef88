/*
 * Turns one broadcast ephemeris into a ring entry of sampled inertial positions and grades the
 * satellite's clock and stored orbit against it. Ingestion resolves the week, picks a ring slot on
 * local indices, fills a local entry and changes the record once nothing can refuse any more. The
 * clock check runs before the archived clock terms are replaced, the orbit check after the entry
 * is stored. Both checks write their class into the store's directory. The iterator later walks
 * the arc that arc selection marked in the same record.
 */
#include "arc_ingest.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "file_io.h"
#include "frame.h"
#include "gen_state.h"
#include "gps_time.h"
#include "le_bytes.h"
#include "model_data.h"
#include "port.h"
#include "sv_elements.h"

namespace {

// Process-wide mode of the next ingest; hrz_arc_insert sets it for its second pass and clears it
// afterwards.
std::atomic<bool> g_follow_on{false};

constexpr int32_t kWeek = 604800;

int16_t ring_next(int16_t i) { return static_cast<int16_t>(i == kHrzArcRing - 1 ? 0 : i + 1); }

// End (MJD) of the model image's Sun or Moon series.
double series_end(size_t start_off) {
  // The end is the start value plus the product of the two integers that follow it at offsets 8
  // and 12.
  const uint8_t* h = hrz_model_data_areas()->header;
  return hrz_get_f64(h + start_off) +
         static_cast<double>(hrz_get_i32(h + start_off + 8)) * hrz_get_i32(h + start_off + 12);
}

void put_entry(int sv, int32_t time, uint8_t orbit_class, uint8_t clock_class) {
  uint8_t e[8] = {};
  hrz_put_i32(e, time);
  e[4] = orbit_class;
  e[5] = clock_class;
  hrz_store_write_sv_entry(sv, e);
}

// Satellites with orbit class >= 3 and 0 <= ref - T + 14400 <= 446400.
int bad_orbits_near(const uint8_t dir[kHrzDirectorySize], int64_t ref) {
  int n = 0;
  for (int sv = 1; sv <= 32; ++sv) {
    const hrz_dir_entry d = hrz_directory_entry(dir, sv);
    // The 14400 s offset lets an entry lie up to four hours after ref; at the other end, one
    // exactly 432000 s before it gives x = 446400 and still counts.
    const int64_t x = ref - d.time + 14400;
    if (d.orbit_class >= 3 && x >= 0 && x <= 446400) ++n;
  }
  return n;
}

}  // namespace

void hrz_set_follow_on(bool on) { g_follow_on = on; }
bool hrz_follow_on() { return g_follow_on; }

int hrz_arc_ingest(int sv, hrz_broadcast_eph* eph, hrz_arc_record* rec) {
  if (eph == nullptr || rec == nullptr || !hrz_sv_ok(sv) || hrz_mode_get() == HRZ_MODE_OFF)
    return 0;
  const int32_t w0 = hrz_reference_week();
  // Extends the 10-bit week to the first matching week not before the reference. With reference
  // week 2300 (rollover 2, ref10 252), a broadcast 253 becomes 2301, while 251 becomes 3323.
  const int32_t rollover = w0 >> 10, ref10 = w0 & 1023;
  const int32_t w10 = eph->week & 1023;
  const int32_t week = w10 + 1024 * (w10 < ref10 ? rollover + 1 : rollover);
  eph->week = static_cast<int16_t>(week);
  if (eph->health != 0 || !hrz_broadcast_plausible(*eph)) return 0;

  const bool follow = g_follow_on;
  const int64_t toe_time = static_cast<int64_t>(week) * kWeek + eph->toe;
  int64_t T = static_cast<int64_t>(week) * kWeek + hrz_round_to_2h(eph->toe);
  // Tested before the two-hour shift below, so a regular slot may start up to 7200 s before the
  // reference time.
  if (T < hrz_reference_time()) return 0;
  if (toe_time + 7200 > INT32_MAX) return 0;  // GPS seconds are 32-bit
  if (T - hrz_reference_time() > 31536000) hrz_status_set(1);
  const double t_mjd = hrz_week_sow_to_mjd(week, hrz_round_to_2h(eph->toe));
  // The negated comparisons also refuse a NaN date.
  if (!(t_mjd < series_end(220)) || !(t_mjd < series_end(236))) {
    hrz_status_set(HRZ_STATUS_FAILED);
    return 0;
  }
  // A regular slot covers the two hours before the rounded toe, a follow-on the two hours after
  // it. For toe 7200 the samples run from 0 to 6300 s, then from 7200 to 13500 s.
  if (!follow) T -= 7200;

  // Slot choice on copies of the indices: a refusal leaves rec unchanged.
  int16_t oldest = rec->ring_oldest, newest = rec->ring_newest;
  if (oldest < 0 || newest < 0) {
    oldest = newest = 0;
  } else {
    // The follow-on pass must skip this test: the regular pass has just stored the same toe and
    // iodc, so the ephemeris would be refused as a repeat.
    if (!follow && (toe_time < rec->newest_time ||
                    (toe_time == rec->newest_time && eph->iodc == rec->iode)))
      return 0;
    const int64_t P = rec->ring[newest].time;
    // A later slot advances the ring, dropping the oldest entry when full. Otherwise the newest
    // slot is overwritten in place. After a gap of up to 36 hours, entries more than four days
    // older than T are trimmed; a longer gap restarts the ring with this entry alone.
    if (P < T) {
      newest = ring_next(newest);
      if (newest == oldest) oldest = ring_next(oldest);
      if (T - P <= 129600) {
        for (int16_t i = oldest; i != newest; i = ring_next(i)) {
          if (T - rec->ring[i].time <= 345600) break;
          oldest = ring_next(i);
        }
      } else {
        oldest = newest;
      }
    }
  }

  hrz_arc_entry entry{};
  entry.time = static_cast<int32_t>(T);
  for (int k = 0; k < kHrzArcSamples; ++k) {
    // Week and second are derived anew for each sample because a slot may cross the end of a week.
    const int64_t tk = T + 900 * k;
    const int32_t wk = static_cast<int32_t>(tk / kWeek);
    const int32_t sk = static_cast<int32_t>(tk % kWeek);
    double ef[3];
    hrz_broadcast_position(wk, sk, *eph, ef);
    double* out = entry.xyz + 3 * k;
    if (hrz_frame_convert(HRZ_TO_INTEGRATION, hrz_week_sow_to_mjd(wk, sk), ef,
                          hrz_model_data_areas(), out) != 0)
      return 0;
    if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2])) return 0;
  }

  // Must run before the assignments below, which replace the archived clock it compares with. A
  // newest_time of -1 means there is no earlier clock.
  if (rec->newest_time != -1)
    hrz_clock_check(sv, week, eph->toc, eph->af0, rec->newest_time, rec->af0, rec->af1);

  rec->ring_oldest = oldest;
  rec->ring_newest = newest;
  rec->ring[newest] = entry;
  // A follow-on moves the clock epoch on by two hours, so the bias is carried along the drift: af0
  // 1e-5 with af1 1e-11 becomes 1.0072e-5.
  rec->newest_time = static_cast<int32_t>(toe_time + (follow ? 7200 : 0));
  rec->af0 = follow ? static_cast<double>(eph->af0) + 7200.0 * eph->af1 : eph->af0;
  rec->af1 = eph->af1;
  rec->af2 = eph->af2;
  rec->iode = eph->iodc;

  // Becomes -7200 when a regular slot belongs to a toe rounded to 0; hrz_orbit_check then moves it
  // into the previous week.
  const int32_t start = static_cast<int32_t>(T - static_cast<int64_t>(week) * kWeek);
  // More than 20 badly graded satellites discredit the whole set of predictions, so all 32 headers
  // are zeroed.
  if (hrz_orbit_check(sv, week, start, entry.xyz) > 20)
    for (int n = 1; n <= 32; ++n) hrz_store_write_sv_header(n, 0, 0, 0);
  return 1;
}

int hrz_clock_check(int sv, int32_t week, int32_t toc, double af0_new, int32_t last_time,
                    double last_bias, double last_drift) {
  if (!hrz_sv_ok(sv) || last_time == 0) return 1;
  const int64_t b = static_cast<int64_t>(toc) + static_cast<int64_t>(week) * kWeek;
  if (b == 0 || last_time >= b) return 1;
  const double dt = static_cast<double>(b - last_time);
  // The prediction error is spread over the elapsed time. An error of 1e-8 s after 7200 s is about
  // 1.39e-12 per second, which gives class 3. dt is positive here because last_time < b.
  const double d = std::fabs(af0_new - (last_bias + last_drift * dt)) / dt;
  const uint8_t k = d > 2.54e-12 ? 4 : d > 1.27e-12 ? 3 : d > 7.63e-13 ? 2 : d > 5.45e-13 ? 1 : 0;
  uint8_t dir[kHrzDirectorySize];
  hrz_store_read_directory(dir);
  const hrz_dir_entry cur = hrz_directory_entry(dir, sv);
  if (k >= 1) {
    // An older measurement does not replace a clock class that is already set.
    if (b < cur.time && cur.clock_class != 0) return 1;
    put_entry(sv, static_cast<int32_t>(b), cur.orbit_class, k);
  } else {
    if (b < cur.time || cur.clock_class == 0 || cur.orbit_class == 1) return 1;
    put_entry(sv, -1, cur.orbit_class, 0);
  }
  return 1;
}

int hrz_orbit_check(int sv, int32_t week, int32_t start, const double position[3]) {
  if (!hrz_sv_ok(sv) || position == nullptr) return 0;
  if (start < 0) {
    start += kWeek;
    --week;
  }
  auto* ws = static_cast<hrz_sv_workspace*>(hrz_port_malloc(sizeof(hrz_sv_workspace)));
  if (ws == nullptr) return 0;
  hrz_store_read_sv(sv, ws);
  double state[6];
  const int ok = hrz_sv_state_at(week, start, ws, state);
  hrz_port_free(ws);
  if (ok == 0) return 0;
  double d2 = 0.0, rp = 0.0, ro = 0.0;
  for (int i = 0; i < 3; ++i) {
    d2 += (state[i] - position[i]) * (state[i] - position[i]);
    rp += state[i] * state[i];
    ro += position[i] * position[i];
  }
  const double d = std::sqrt(d2), dr = std::fabs(std::sqrt(rp) - std::sqrt(ro));
  // Both the distance and the difference in radius must exceed a class's limits. With d = 400 and
  // dr = 12 the result is class 1, since the radius difference fails the higher classes.
  const uint8_t k = (d > 500 && dr > 30)   ? 4
                    : (d > 300 && dr > 20) ? 3
                    : (d > 200 && dr > 15) ? 2
                    : (d > 100 && dr > 10) ? 1
                                           : 0;
  const int64_t tau = static_cast<int64_t>(start) + static_cast<int64_t>(week) * kWeek;
  uint8_t dir[kHrzDirectorySize];
  hrz_store_read_directory(dir);
  hrz_dir_entry cur = hrz_directory_entry(dir, sv);
  bool keep;
  if (k >= 1) {
    keep = tau < cur.time && cur.orbit_class >= k;
    if (!keep) cur = hrz_dir_entry{static_cast<int32_t>(tau), k, cur.clock_class};
  } else {
    keep = tau < cur.time || cur.orbit_class == 0;
    if (!keep) cur = hrz_dir_entry{-1, 0, cur.clock_class};
  }
  // The local directory copy is updated too, so the count returned below includes the new grade.
  uint8_t* p = dir + 8 * (sv - 1);
  hrz_put_i32(p, cur.time);
  p[4] = cur.orbit_class;
  p[5] = cur.clock_class;
  if (!keep) hrz_store_write_sv_entry(sv, p);
  if (cur.orbit_class >= 3) hrz_store_write_sv_header(sv, 0, 0, 0);
  return bad_orbits_near(dir, tau);
}

int hrz_recent_bad_orbit_count(const uint8_t dir[kHrzDirectorySize]) {
  // Finds the latest badly graded time first, then counts around it.
  int32_t newest = 0;
  bool any = false;
  for (int sv = 1; sv <= 32; ++sv) {
    const hrz_dir_entry d = hrz_directory_entry(dir, sv);
    if (d.orbit_class > 2 && (!any || d.time > newest)) {
      newest = d.time;
      any = true;
    }
  }
  return any ? bad_orbits_near(dir, newest) : 0;
}

void hrz_arc_samples_begin(hrz_arc_record* rec) {
  rec->it_last = rec->arc_newest;
  rec->it_slot = rec->arc_oldest;
  rec->it_sample = 0;
}

bool hrz_arc_next_sample(hrz_arc_record* rec, double* epoch_out, double position_out[3]) {
  auto ok = [](int16_t v, int hi) { return v >= 0 && v <= hi; };
  // The range checks double as the end test: after the last sample the slot and sample are -1, so
  // later calls return false.
  if (!ok(rec->it_last, 23) || !ok(rec->it_slot, 23) || !ok(rec->it_sample, 7)) return false;
  const hrz_arc_entry& e = rec->ring[rec->it_slot];
  const int64_t t = static_cast<int64_t>(e.time) + 900 * rec->it_sample;
  // Rounds towards minus infinity, so t = -1 gives week -1 and second 604799 instead of a negative
  // second.
  const int32_t w = static_cast<int32_t>(t >= 0 ? t / kWeek : (t - kWeek + 1) / kWeek);
  *epoch_out = hrz_week_sow_to_mjd(w, static_cast<double>(t - static_cast<int64_t>(w) * kWeek));
  std::memcpy(position_out, e.xyz + 3 * rec->it_sample, 3 * sizeof(double));
  if (rec->it_sample < 7) {
    ++rec->it_sample;
  } else if (rec->it_slot == rec->it_last) {
    rec->it_slot = rec->it_sample = -1;
  } else {
    rec->it_slot = ring_next(rec->it_slot);
    rec->it_sample = 0;
  }
  return true;
}
