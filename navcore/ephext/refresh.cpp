/*
 * Searches for the offset pair (x, y) under which each satellite's older archived slot, propagated
 * forward, best meets its newest slot, then re-expresses the archive under the winner. Control
 * runs from the due test through selection and start to evaluation, which handles one satellite
 * per call. After each complete pass a candidate must be chosen before evaluation goes on, since
 * the next grid is built around the chosen centre. Blocks A and B and the search state are shared
 * by all these steps; lock 2 covers the switching of the offsets. Independently, orbital elements
 * are packed into ephemeris fields.
 */
#include "refresh.h"

#include <cmath>
#include <cstring>

#include "broadcast.h"
#include "drivers.h"
#include "earth_orientation.h"
#include "frame.h"
#include "gen_state.h"
#include "gps_time.h"
#include "model_data.h"
#include "port.h"
#include "service.h"
#include "store_file.h"

namespace {

hrz_arc_block_a g_a{};
hrz_arc_block_b g_b{};
hrz_pm_search g_s{};

// The ring is circular, so the slot before index 0 is the last one.
int16_t ring_prev(int i) { return static_cast<int16_t>(i == 0 ? kHrzArcRing - 1 : i - 1); }

// The applied offsets replaced by (x, y) for a scope, under generator lock 2.
class candidate_offsets {
 public:
  // lock_ is declared first, so the lock is held before the old offsets are read; the destructor
  // body restores them before lock_ is released. The mutex is a default one, which a thread must
  // not take twice, so these scopes must not nest.
  candidate_offsets(float x, float y)
      : lock_(HRZ_LOCK_INSERT), x_(hrz_get_pm_offset_x()), y_(hrz_get_pm_offset_y()) {
    hrz_set_pm_offsets(x, y);
  }
  ~candidate_offsets() { hrz_set_pm_offsets(x_, y_); }

 private:
  hrz_gen_lock lock_;
  float x_, y_;
};

bool convert(int mode, const hrz_arc_entry& slot, int k, double in[3], double out[3]) {
  // Samples of a slot are 900 s apart: k = 3 lies 2700 s after slot.time.
  const double t = hrz_gps_seconds_to_mjd(slot.time + 900 * k);
  // In both directions the third argument is the Earth-fixed vector and the fifth the integration
  // one; only the role of input and output changes.
  return mode == HRZ_TO_EARTH_FIXED
             ? hrz_frame_convert(HRZ_TO_EARTH_FIXED, t, out, hrz_model_data_areas(), in) == 0
             : hrz_frame_convert(HRZ_TO_INTEGRATION, t, in, hrz_model_data_areas(), out) == 0;
}

// The slot's positions in the Earth-fixed frame under the applied offsets.
bool to_earth_fixed(const hrz_arc_entry& slot, double ef[kHrzArcSamples][3]) {
  for (int k = 0; k < kHrzArcSamples; ++k) {
    double r[3] = {slot.xyz[3 * k], slot.xyz[3 * k + 1], slot.xyz[3 * k + 2]};
    if (!convert(HRZ_TO_EARTH_FIXED, slot, k, r, ef[k])) return false;
  }
  return true;
}
bool back_to_integration(hrz_arc_entry* slot, double ef[kHrzArcSamples][3]) {
  // Overwrites the slot sample by sample, so after a false return it can hold a mix of old and new
  // positions.
  for (int k = 0; k < kHrzArcSamples; ++k)
    if (!convert(HRZ_TO_INTEGRATION, *slot, k, ef[k], slot->xyz + 3 * k)) return false;
  return true;
}

// Hours from the previous slot to the newest (0 when the slots do not
// qualify).
int slot_hours(const hrz_arc_entry& prev, const hrz_arc_entry& newest) {
  // Only slots that start on a two-hour boundary qualify; the 0 returned otherwise fails the h < 2
  // test of both callers.
  if (prev.time % 7200 != 0 || newest.time % 7200 != 0) return 0;
  return hrz_round_to_2h(newest.time - prev.time) / 3600;
}

// Mean distance between the propagated slot and the newest slot's positions.
bool mean_distance(int sv, const hrz_arc_entry& prev, const hrz_arc_entry& newest, int h,
                   double* mean) {
  double seg[3][kHrzSegmentCoeffs];
  if (hrz_propagate_full(sv, prev, seg, h) != 1) return false;
  double sum = 0.0;
  for (int k = 0; k < kHrzArcSamples; ++k) {
    double s[6];
    if (hrz_segment_state(900 * k, seg, s) != 1) return false;
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) d2 += (s[c] - newest.xyz[3 * k + c]) * (s[c] - newest.xyz[3 * k + c]);
    sum += std::sqrt(d2);
  }
  *mean = sum / kHrzArcSamples;
  // A NaN let through here would enter the running sums and make every comparison in
  // hrz_refresh_choose false.
  return std::isfinite(*mean);
}

bool offsets_differ() {
  return g_s.centre_x != hrz_get_pm_offset_x() || g_s.centre_y != hrz_get_pm_offset_y();
}

int32_t to_semicircles(double angle) {
  // Wraps like the 32-bit semicircle field (an angle of pi or more included).
  return static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<int64_t>(angle * 683565275.5764301)));
}

}  // namespace

hrz_arc_block_a* hrz_block_a() { return &g_a; }
hrz_arc_block_b* hrz_block_b() { return &g_b; }
const hrz_pm_search& hrz_refresh_state() { return g_s; }

void hrz_refresh_reset() {
  g_a = hrz_arc_block_a{};
  g_b = hrz_arc_block_b{};
  g_s = hrz_pm_search{};
  // -1 means that the pass has not begun and its candidates are not yet built; 0 means begun with
  // no satellite done.
  g_s.evaluated = -1;
  std::memset(g_s.list.index, 0xFF, sizeof g_s.list.index);
}

bool hrz_refresh_due(hrz_refresh_list* list) {
  if (g_s.active != 0) return false;
  uint8_t flags[32];
  const int32_t N = hrz_arc_newest_time(flags);
  if (N == 0) return false;
  if (hrz_mode_get() == HRZ_MODE_REDUCED) {
    // In reduced mode a search is due when no offsets were ever stored, or when the newest data is
    // more than 7776000 s (90 days) later than the stored time. The 64-bit sum cannot overflow.
    const bool none = g_a.time == 0 && hrz_get_pm_offset_x() == 0.0f &&
                      hrz_get_pm_offset_y() == 0.0f;
    if (!none && !(static_cast<int64_t>(N) > static_cast<int64_t>(g_a.time) + 7776000)) return false;
  } else {
    // A nonzero low nibble in the flags marks an unfinished search and makes it due regardless of
    // quality. Otherwise class 4 needs none, and classes 2 and 3 need one only if the data is
    // newer than the stored offsets.
    const uint8_t q = hrz_quality_get().cls;
    if ((g_b.flags & 0x0F) == 0 && (q == 4 || ((q == 3 || q == 2) && !(N > g_a.time))))
      return false;
  }
  return hrz_arc_refresh_pairs(N, list);
}

bool hrz_refresh_select(hrz_refresh_list* list) {
  auto* rec = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  if (rec == nullptr) return false;
  for (int sv = 1; sv <= 32; ++sv) {
    if (list->state[sv - 1] != 1) continue;
    // A satellite that cannot be read or whose slots disagree is taken off the list and its
    // archived ring is emptied as well, so this call changes more than the list.
    const bool ok = hrz_arc_read_sv(sv, rec) == 1 &&
                    hrz_arc_consistent(sv, list->index[sv - 1], rec);
    if (ok) continue;
    list->state[sv - 1] = 0;
    list->index[sv - 1] = 0xFF;
    --list->count;
    hrz_arc_empty_ring(sv);
  }
  hrz_port_free(rec);
  // At least five satellites must remain, the same minimum that evaluation and choice demand.
  return list->count > 4;
}

void hrz_refresh_start(const hrz_refresh_list* list) {
  hrz_stamp_search_start();
  g_s.active = 1;
  g_s.accepted = 0;
  g_s.changed = 0;
  g_s.iterations = g_b.flags & 0x0F;
  g_s.evaluated = -1;
  g_s.best = 0;
  g_s.centre_x = hrz_get_pm_offset_x();
  g_s.centre_y = hrz_get_pm_offset_y();
  // Far above the limit of 1000 in hrz_refresh_accept, so nothing is accepted before a pass has
  // produced a real mean.
  g_s.mean_error = 1.0e10f;
  g_s.x_plus = 0.5f;
  g_s.x_minus = -0.5f;
  g_s.y_plus = 0.5f;
  g_s.y_minus = -0.5f;
  // Candidate 0 is the present centre and 1 to 4 are the corners (+,+), (+,-), (-,+), (-,-).
  // hrz_refresh_candidates depends on this order when it narrows the bounds.
  const float cx[5] = {g_s.centre_x, 0.5f, 0.5f, -0.5f, -0.5f};
  const float cy[5] = {g_s.centre_y, 0.5f, -0.5f, 0.5f, -0.5f};
  std::memcpy(g_s.cand_x, cx, sizeof cx);
  std::memcpy(g_s.cand_y, cy, sizeof cy);
  g_s.wide = hrz_mode_get() == HRZ_MODE_REDUCED ? 1 : 0;
  std::memset(g_s.sums, 0, sizeof g_s.sums);
  g_s.list = *list;
}

int hrz_refresh_evaluate_next() {
  if (g_s.list.count <= 4) return 0;
  // The previous pass is complete: satellites marked 2 (done) return to 1 (waiting) and are
  // counted again, so those dropped on the way stay out.
  if (g_s.evaluated >= g_s.list.count) {
    if (g_s.iterations > 6) return 0;
    ++g_s.iterations;
    int n = 0;
    for (uint8_t& st : g_s.list.state)
      if (st == 2) {
        st = 1;
        ++n;
      }
    g_s.list.count = static_cast<int8_t>(n);
    g_s.evaluated = -1;
  }
  int sv = 0;
  for (int i = 0; i < 32 && sv == 0; ++i)
    if (g_s.list.state[i] == 1) sv = i + 1;
  if (sv == 0) return 0;
  if (g_s.evaluated == -1) {
    g_s.evaluated = 0;
    std::memset(g_s.sums, 0, sizeof g_s.sums);
    // Runs once per pass, before its first satellite, so that all satellites of the pass are
    // measured against the same five candidates.
    if (hrz_refresh_candidates(g_s.wide, g_s.cand_x, g_s.cand_y) == 0) return 0;
  }
  auto* rec = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  if (rec == nullptr) return 0;
  double err[5];
  bool ok = hrz_arc_read_sv(sv, rec) == 1;
  for (int k = 0; k < 5 && ok; ++k)
    ok = hrz_arc_prediction_error(sv, g_s.list.index[sv - 1], rec, g_s.cand_x[k], g_s.cand_y[k],
                                  &err[k]);
  hrz_port_free(rec);
  // Any failed candidate drops the whole satellite before the sums are touched, so the five sums
  // always cover the same satellites and stay comparable. The result is still 1, because the
  // search can go on.
  if (!ok) {
    g_s.list.state[sv - 1] = 0;
    --g_s.list.count;
    return 1;
  }
  for (int k = 0; k < 5; ++k) g_s.sums[k] += static_cast<float>(std::fabs(err[k]));
  g_s.list.state[sv - 1] = 2;
  ++g_s.evaluated;
  return 1;
}

int hrz_refresh_candidates(int wide, float x[5], float y[5]) {
  if (g_s.best >= 5) return 0;
  const float cx = g_s.centre_x, cy = g_s.centre_y;
  float a, e, b, c;
  // The narrow grid steps 0.002 each way, cut so that no candidate leaves -0.5..0.5: at cx = 0.499
  // the upward step is 0.001.
  if (wide == 0) {
    a = e = b = c = 0.002f;
    if (cx + 0.002f > 0.5f) a = 0.5f - cx;
    if (cx - 0.002f < -0.5f) e = cx + 0.5f;
    if (cy + 0.002f > 0.5f) b = 0.5f - cy;
    if (cy - 0.002f < -0.5f) c = cy + 0.5f;
  } else {
    const int best = g_s.best;
    // The old centre x[0], y[0] becomes the bound on the side away from the winning corner. If
    // corner 1 at 0.25 beats a centre at 0, x_minus becomes 0, x_plus stays 0.5 and the next step
    // is 0.125. A very short move ends the search with 0.
    if (best >= 1) {
      const float dx = x[best] - x[0], dy = y[best] - y[0];
      if (std::sqrt(dx * dx + dy * dy) < 0.00283f) return 0;
      if (best == 1 || best == 2) g_s.x_minus = x[0];
      if (best == 3 || best == 4) g_s.x_plus = x[0];
      if (best == 1 || best == 3) g_s.y_minus = y[0];
      if (best == 2 || best == 4) g_s.y_plus = y[0];
    } else {
      // The centre won, so the old corners become the new bounds. On the first pass these are -0.5
      // and 0.5, and a centre at 0 gets corners at -0.25 and 0.25.
      g_s.x_plus = x[1];
      g_s.x_minus = x[3];
      g_s.y_plus = y[1];
      g_s.y_minus = y[2];
    }
    a = (g_s.x_plus - cx) / 2;
    e = (cx - g_s.x_minus) / 2;
    b = (g_s.y_plus - cy) / 2;
    c = (cy - g_s.y_minus) / 2;
  }
  const float nx[5] = {cx, cx + a, cx + a, cx - e, cx - e};
  const float ny[5] = {cy, cy + b, cy - c, cy + b, cy - c};
  std::memcpy(x, nx, sizeof nx);
  std::memcpy(y, ny, sizeof ny);
  return 1;
}

bool hrz_refresh_choose() {
  if (g_s.evaluated != g_s.list.count || g_s.list.count <= 4) return false;
  int best = 0;
  // The strict comparison lets the lowest index win a tie, so the centre is not left without a
  // real gain.
  for (int k = 1; k < 5; ++k)
    if (g_s.sums[k] < g_s.sums[best]) best = k;
  g_s.best = static_cast<uint8_t>(best);
  g_s.centre_x = g_s.cand_x[best];
  g_s.centre_y = g_s.cand_y[best];
  g_s.mean_error = g_s.sums[best] / g_s.evaluated;
  hrz_stamp_iteration();
  return offsets_differ() || g_s.wide != 0 || g_s.changed != 0;
}

void hrz_refresh_apply() {
  // Block B is written with state 1 before the archive is touched and with 0 only after everything
  // is stored, so an interruption in between leaves 1 in the last written block.
  g_b.state = 1;
  hrz_arc_write_block_b(&g_b);
  hrz_store_clear_params();
  {
    hrz_gen_lock lock(HRZ_LOCK_INSERT);
    // Must precede hrz_offsets_store: the old offsets are needed to take the positions to the
    // Earth-fixed frame. With the new ones already applied, both conversions would cancel out.
    hrz_archive_reexpress(g_s.centre_x, g_s.centre_y);
    hrz_offsets_store(g_s.centre_x, g_s.centre_y, g_s.list.time);
  }
  // A zero low nibble means finished. Otherwise 7 - iterations is stored, 5 after two iterations
  // for example; it is at least 1 here, so hrz_refresh_due sees a search still open.
  if (g_s.wide == 0 || g_s.iterations > 6)
    g_b.flags = static_cast<uint8_t>(g_b.flags & 0xF0);
  else
    g_b.flags = static_cast<uint8_t>(7 - g_s.iterations);
  hrz_arc_write_block_b(&g_b);
  g_b.state = 0;
  hrz_arc_write_block_b(&g_b);
}

bool hrz_refresh_accept() {
  if (g_s.mean_error > 1000.0f) return false;
  // After hrz_refresh_apply the offsets equal the centre, so only changed, set by
  // hrz_offsets_store, still tells that new values were stored.
  if (!offsets_differ() && g_s.wide == 0 && g_s.changed == 0) return false;
  g_s.changed = 0;
  g_s.accepted = 1;
  hrz_arc_clear_last_used();
  hrz_quality_set(hrz_quality{hrz_quality_get().cls, 0.0f, 0});
  hrz_stamp_accept();
  return true;
}

bool hrz_refresh_iteration_done() { return g_s.evaluated == g_s.list.count; }
bool hrz_refresh_finished() {
  // A narrow search needs a single pass, while a wide one goes on until the iteration count
  // exceeds 6.
  return hrz_refresh_iteration_done() && (g_s.wide == 0 || g_s.iterations > 6);
}
bool hrz_refresh_active() { return g_s.active != 0; }
void hrz_refresh_stop() { g_s.active = 0; }
void hrz_refreshed_set() {
  // Bit 0x80 is independent of the iteration nibble, and each change is written out at once.
  g_b.flags |= 0x80;
  hrz_arc_write_block_b(&g_b);
}
void hrz_refreshed_clear() {
  g_b.flags &= 0x7F;
  hrz_arc_write_block_b(&g_b);
}
bool hrz_refreshed_get() { return (g_b.flags & 0x80) != 0; }

bool hrz_arc_consistent(int sv, int newest_index, const hrz_arc_record* rec) {
  if (newest_index < 0 || newest_index >= kHrzArcRing || rec == nullptr) return false;
  const hrz_arc_entry& newest = rec->ring[newest_index];
  const hrz_arc_entry& prev = rec->ring[ring_prev(newest_index)];
  const int h = slot_hours(prev, newest);
  if (h < 2) return false;
  double mean;
  // Allows a mean distance of 100 for every two hours of propagation: 200 for h = 4.
  return mean_distance(sv, prev, newest, h, &mean) && mean <= (h / 2) * 100.0;
}

bool hrz_arc_prediction_error(int sv, int newest_index, const hrz_arc_record* rec, float x,
                              float y, double* error_out) {
  if (newest_index < 0 || newest_index >= kHrzArcRing || rec == nullptr) return false;
  // Works on copies, because the same record is used again for the next candidate.
  hrz_arc_entry newest = rec->ring[newest_index];
  hrz_arc_entry prev = rec->ring[ring_prev(newest_index)];
  const int h = slot_hours(prev, newest);
  if (h < 2) return false;
  // Both slots are converted before the scope below opens, since hrz_slot_reexpress takes lock 2
  // itself. The propagation then runs under the candidate offsets, matching the converted
  // positions.
  if (!hrz_slot_reexpress(&newest, x, y) || !hrz_slot_reexpress(&prev, x, y)) return false;
  candidate_offsets with(x, y);
  return mean_distance(sv, prev, newest, h, error_out);
}

bool hrz_slot_reexpress(hrz_arc_entry* slot, float x, float y) {
  double ef[kHrzArcSamples][3];
  // The Earth-fixed positions are the fixed quantity: they are formed under the applied offsets
  // and taken back under (x, y).
  if (!to_earth_fixed(*slot, ef)) return false;
  candidate_offsets with(x, y);
  return back_to_integration(slot, ef);
}

bool hrz_archive_reexpress(float x, float y) {
  auto* rec = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  if (rec == nullptr) return false;
  bool ok = true;
  const float x0 = hrz_get_pm_offset_x(), y0 = hrz_get_pm_offset_y();
  for (int sv = 1; sv <= 32; ++sv) {
    // A negative ring index marks a ring without slots; such a satellite is skipped.
    if (hrz_arc_read_sv(sv, rec) != 1 || rec->ring_oldest < 0 || rec->ring_newest < 0) continue;
    // Walks from oldest to newest across the wrap and tests for the end after the work, so a ring
    // with a single slot is handled once.
    for (int i = rec->ring_oldest;; i = (i + 1) % kHrzArcRing) {
      double ef[kHrzArcSamples][3];
      ok = to_earth_fixed(rec->ring[i], ef) && ok;
      // Sets the offsets directly, as hrz_refresh_apply already holds lock 2 and candidate_offsets
      // would take it again. They are put back after each slot because the next one must leave the
      // integration frame under the old values.
      hrz_set_pm_offsets(x, y);
      ok = back_to_integration(&rec->ring[i], ef) && ok;
      hrz_set_pm_offsets(x0, y0);
      if (i == rec->ring_newest) break;
    }
    ok = hrz_arc_write_sv(sv, rec) == 1 && ok;
  }
  hrz_port_free(rec);
  return ok;
}

void hrz_offsets_store(float x, float y, int32_t T) {
  g_a.pm_x = x;
  g_a.pm_y = y;
  g_a.time = T;
  g_s.changed = 1;
  hrz_set_pm_offsets(x, y);
  hrz_arc_write_block_a(&g_a);
}

void hrz_elements_to_fields(const hrz_sv_elements& el, const hrz_clock_terms& clock,
                            hrz_eph_fields* out) {
  *out = hrz_eph_fields{};
  // Adding 1024 before the second remainder keeps negative weeks in range: 2200 gives 152 and -1
  // gives 1023.
  out->week = static_cast<uint16_t>(((el.week % 1024) + 1024) % 1024);
  out->toe = static_cast<uint16_t>(el.toe / 16);
  const double toc_week = std::floor(clock.toc / 604800.0);
  // d is toe minus toc across week boundaries: toe 0 in week 10 and a toc 601200 s into week 9
  // give 3600 s.
  const double d = static_cast<double>(el.toe) + (el.week - toc_week) * 604800.0 -
                   (clock.toc - toc_week * 604800.0);
  // Scaled by 2^43 and masked to 16 bits, which keeps a negative value in two's complement.
  out->af1 = static_cast<uint16_t>(static_cast<int64_t>(clock.af1 * 8796093022208.0) & 0xFFFF);
  // The clock polynomial is evaluated at toe, then scaled by 2^31 and cut to 22 bits.
  const double af0 = clock.af0 + clock.af1 * d + clock.af2 * d * d;
  out->af0 = static_cast<uint32_t>(static_cast<int64_t>(af0 * 2147483648.0)) & 0x3FFFFFu;
  out->M0 = to_semicircles(el.M0);
  out->omega0 = to_semicircles(el.omega0);
  out->i0 = to_semicircles(el.i0);
  out->omega = to_semicircles(el.argp);
  // The scales are 2^33 and 2^19, so the unsigned 32-bit fields hold e below 0.5 and a root of a
  // below 8192.
  out->e = static_cast<uint32_t>(el.e * 8589934592.0);
  out->sqrt_a = static_cast<uint32_t>(std::sqrt(el.a) * 524288.0);
  out->toc = clock.toc;
}
