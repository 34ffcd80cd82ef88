/*
 * Computes a fix from a single epoch without the running filter, and judges whether the satellites
 * are spread well enough for it. nav_snapshot_fix collects usable pseudoranges, iterates position
 * and clock on a private copy of w->pvt, then solves velocity and drift from the Dopplers and
 * checks the geometry before it stores the copy. The channels must already hold the usable flags
 * and exclusion bits from nav_epoch_snapshot. nav_mark_same_direction_svs stands apart: its marks
 * are by channel, whereas the fix reads marks by SV - 1, so the array cannot be passed straight
 * on.
 */
#include "solution/nav/nav_snapshot.h"

#include <cmath>
#include <cstring>

#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"
#include "solution/filter/ud_kernels.h"
#include "solution/nav/nav_model.h"
#include "solution/nav/nav_select.h"
#include "solution/nav/nav_setup.h"
#include "solution/nav_math/signal_models.h"

namespace {

constexpr double kShortRange = 329771.7038;    // 1.1 ms of light travel
constexpr double kAmbiguity = 22484434.35;     // 75 ms
constexpr int kMaxIter = 12;

struct snap_meas {
  int k;
  double pr;
  float var;
  float dvar;
  float tgd;
};

// Sequential least squares on n states with a diagonal prior; each row h
// (n values, then the residual) with variance r. Gate 0 takes every row;
// otherwise a row whose innovation exceeds the gate is refused and counted.
struct small_ls {
  unsigned n;
  // Room for five states: 15 factor elements, then six values for the solution column, which
  // starts at ud_size(n).
  float aug[15 + 6];
  float f[6], g[6];
  int refused = 0;
  small_ls(unsigned states, const float* prior) : n(states) {
    float ud[15] = {};
    for (unsigned j = 1; j <= n; ++j) ud[ud_index(j, j)] = prior[j - 1];
    ud_augment(ud, n, aug);
  }
  bool add(const float* hz, float r, float gate) {
    float alpha = 0.0f;
    // A gate of 0 becomes 1e30, which in practice accepts every row. A negative alpha reports that
    // the row was refused.
    ud_meas_update(aug, n, r, hz, f, g, &alpha, gate > 0.0f ? gate : 1e30f);
    if (alpha < 0.0f) {
      ++refused;
      return false;
    }
    return true;
  }
  float x(unsigned i) const { return aug[ud_size(n) + i]; }
  float var(unsigned i) const {
    float v[1];
    ud_variances(aug, n, i, 1, v);
    return v[0];
  }
};

}  // namespace

int nav_snapshot_fix(const sv_state_table* orbits, const ruk_sv_table* sv, const uint8_t* marks,
                     ruk_nav_filter_state* f, nav_epoch_work* w) {
  if (orbits == nullptr) return 0;
  snap_meas m[NAV_CH];
  int nm = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    w->snap_valid[k] = 0;
    const nav_channel_in& c = w->ch[k];
    if (c.sv < 1 || c.sv > 32 || c.signal < 12 || !w->usable[k] || !c.has_pr) continue;
    if (marks != nullptr && marks[c.sv - 1]) continue;
    if (f->exclusion_mask & (1u << k)) continue;
    if (orbits->sv[c.sv - 1].kind == 0 || !std::isfinite(c.pr)) continue;
    double pr = c.pr;
    // A pseudorange shorter than 1.1 ms of light travel is raised by 75 ms: 100000 m becomes
    // 22584434.35 m.
    if (pr < kShortRange) pr += kAmbiguity;
    const nav_err_in in = nav_channel_err_in(w, k, 0);
    float base = 0.0f;
    float dvar[2];
    dr_error_model(&in, dvar);
    const sv_state* st = &orbits->sv[c.sv - 1];
    m[nm++] = {k, pr, pr_error_model(&in, &base), dvar[0] + dvar[1], nav_sv_group_delay(sv, c.sv, st)};
  }
  // Position and clock are four unknowns, so fewer than four pseudoranges cannot fix them.
  if (nm < 4) return 0;
  const iono_params* iono = (sv != nullptr && sv->iono_held) ? &sv->iono : nullptr;
  // All work is done on this copy, which is what keeps w->pvt intact on each early return.
  nav_pvt p = w->pvt;
  nav_pvt_derive(&p);
  const bool solve_time = w->free_time != 0;
  nav_chan_pred pred[NAV_CH];
  bool ok[NAV_CH];
  // The huge start value leaves the first pass ungated, since residuals from a rough starting
  // point say little about a bad channel.
  float norm = 1e30f;
  for (int iter = 0; iter < kMaxIter; ++iter) {
    // The prior is rebuilt in each pass, so information is not counted twice over the iterations.
    // A zero variance pins the time state when it is not being solved.
    const float prior[5] = {solve_time ? 1e14f : 0.0f, 1e14f, 1e14f, 1e14f, 1e14f};
    small_ls ls(5, prior);
    int used = 0;
    for (int i = 0; i < nm; ++i) {
      ok[i] = nav_channel_predict(&orbits->sv[w->ch[m[i].k].sv - 1], m[i].tgd, &p, w->week, w->tow,
                                  m[i].pr, iono, &pred[i]) != 0;
      if (!ok[i]) continue;
      const nav_chan_pred& q = pred[i];
      const double predicted = q.range + q.tropo + q.iono + kLight * (p.clock_bias - q.sv.clk_bias);
      const float resid = static_cast<float>(m[i].pr - predicted);
      // Written as a negated comparison so that a NaN residual is rejected too.
      if (!(std::fabs(resid) < 6e10f)) {
        ok[i] = false;
        continue;
      }
      double rate = 0.0;
      for (int a = 0; a < 3; ++a) rate += q.sv.vel[a] * q.los[a];
      float var = m[i].var;
      // A converged solution also gates out the pseudoranges that disagree.
      const float gate = norm < 30.0f ? 25.0f : 0.0f;
      // The first column is metres per millisecond of time error, hence the 1e-3 here and again
      // when x(0) is added to tow. The clock column is in metres.
      const float hz[6] = {static_cast<float>(rate * 1e-3), static_cast<float>(-q.los[0]),
                           static_cast<float>(-q.los[1]), static_cast<float>(-q.los[2]), 1.0f, resid};
      if (ls.add(hz, var, gate)) {
        ++used;
      } else {
        ok[i] = false;
      }
    }
    // Gated rows may have left fewer than four, or a clock variance above 1e7 m^2 may show a weak
    // solution.
    if (used < 4 || ls.var(4) > 1e7f) return 0;
    const float dx[3] = {ls.x(1), ls.x(2), ls.x(3)};
    norm = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
    for (int a = 0; a < 3; ++a) p.pos[a] += dx[a];
    p.clock_bias += ls.x(4) / kLight;
    if (solve_time) p.tow += ls.x(0) * 1e-3;
    nav_pvt_derive(&p);
    if (norm < 0.5f) break;
  }
  // Twelve passes may end without reaching 0.5 m; a last step of up to 50 m is still accepted.
  if (norm > 50.0f) return 0;
  for (double c : p.pos) {
    if (!(std::fabs(c) <= 2.6e7)) return 0;
  }
  // Residuals against the common clock, and the Doppler solution.
  int nd = 0;
  {
    const float prior[4] = {1e8f, 1e8f, 1e8f, 1e12f};
    small_ls ls(4, prior);
    float az[4], el[4];
    int used = 0;
    for (int i = 0; i < nm; ++i) {
      // Repeats the prediction at the final position, leaving out the channels that the last pass
      // refused.
      if (!ok[i] || !nav_channel_predict(&orbits->sv[w->ch[m[i].k].sv - 1], m[i].tgd, &p, w->week,
                                         w->tow, m[i].pr, iono, &pred[i])) {
        continue;
      }
      const nav_chan_pred& q = pred[i];
      const int k = m[i].k;
      if (used < 4) {
        az[used] = q.az_deg;
        el[used] = q.elev_deg;
      }
      ++used;
      const double predicted = q.range + q.tropo + q.iono + kLight * (p.clock_bias - q.sv.clk_bias);
      // These residuals and the elevations below are written before the geometry check, so they
      // can change even when the fix then returns 0.
      w->snap_resid[k] = static_cast<float>(m[i].pr - predicted);
      w->snap_valid[k] = 1;
      f->elev_deg[k] = q.elev_deg;
      f->elev_valid[k] = 1;
      const nav_channel_in& c = w->ch[k];
      if (!c.has_dopp) continue;
      double rate = 0.0;
      for (int a = 0; a < 3; ++a) rate += q.sv.vel[a] * q.los[a];
      // The satellite's own clock drift is part of the measured rate and has to come off before
      // the residual is formed.
      rate -= kLight * q.sv.clk_drift;
      const float resid = static_cast<float>(-c.doppler * kL1WavelengthF - rate);
      const float hz[5] = {static_cast<float>(-q.los[0]), static_cast<float>(-q.los[1]),
                           static_cast<float>(-q.los[2]), 1.0f, resid};
      if (ls.add(hz, m[i].dvar, 0.0f)) ++nd;
    }
    // With five or more channels the check is skipped; up to four are tested for lying in a line.
    if (used <= 4 && !snap_geometry_check(az, el, used < 4 ? used : 4)) return 0;
    if (nd >= 6) {
      for (int a = 0; a < 3; ++a) p.vel[a] = ls.x(a);
      p.clock_drift = ls.x(3) / kLight;
    } else {
      // With fewer than six Dopplers the velocity is zeroed and the clock drift stays as it was in
      // w->pvt.
      for (double& v : p.vel) v = 0.0;
    }
  }
  nav_pvt_derive(&p);
  w->pvt = p;
  w->pos_held = 1;
  f->epochs_since_snap = 0;
  // Stored in parts per 1e9. The index is not advanced here.
  if (f->ring_index < 10) f->drift_ring[f->ring_index] = static_cast<float>(p.clock_drift * 1e9);
  return 1;
}

int geometry_cosines(const float dirs[][2], float* out, int n) {
  int c = 0;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float a = dirs[i][0] * dirs[j][0] + dirs[i][1] * dirs[j][1];
      const float la = std::sqrt(dirs[i][0] * dirs[i][0] + dirs[i][1] * dirs[i][1]);
      const float lb = std::sqrt(dirs[j][0] * dirs[j][0] + dirs[j][1] * dirs[j][1]);
      // The absolute value treats opposite directions as parallel, and a zero-length direction
      // counts as fully aligned.
      out[c++] = (la > 0.0f && lb > 0.0f) ? std::fabs(a / (la * lb)) : 1.0f;
    }
  }
  return c;
}

// Projects the SVs onto a flat sky view and tests whether they lie nearly on one line. n must not
// exceed 4, the size of the arrays; fewer than three pass.
int snap_geometry_check(const float* az_deg, const float* el_deg, int n) {
  if (n < 3) return 1;
  float dirs[4][2];
  for (int i = 0; i < n && i < 4; ++i) {
    // The zenith falls at the centre and the horizon at radius 1; 30 degrees of elevation gives
    // 0.667.
    const float wgt = 1.0f - el_deg[i] / 90.0f;
    const float a = az_deg[i] / 57.29578f;
    dirs[i][0] = std::cos(a) * wgt;
    dirs[i][1] = std::sin(a) * wgt;
  }
  // Differences of the weighted directions from the first.
  float diff[3][2];
  const int nd = n - 1;
  for (int i = 0; i < nd; ++i) {
    diff[i][0] = dirs[i + 1][0] - dirs[0][0];
    diff[i][1] = dirs[i + 1][1] - dirs[0][1];
  }
  float cosines[6];
  const int c = geometry_cosines(diff, cosines, nd);
  if (c == 0) return 1;
  float hi = 0.0f, lo = 1.0f;
  for (int i = 0; i < c; ++i) {
    hi = cosines[i] > hi ? cosines[i] : hi;
    lo = cosines[i] < lo ? cosines[i] : lo;
  }
  // Three SVs give one cosine, so hi equals lo and 0.98 decides. Four give three cosines, and all
  // must exceed 0.93 with the largest above 0.98.
  return (hi > 0.98f && lo > 0.93f) ? 0 : 1;
}

int wrap_deg_int(int a) {
  a %= 360;
  // 350 becomes -10, so directions on both sides of north compare as close.
  if (a > 180) a -= 360;
  if (a < -180) a += 360;
  return a;
}

int nav_mark_same_direction_svs(int mode, const float* az, const float* el, const uint8_t* listed,
                                uint8_t* marks) {
  int list[NAV_CH], n = 0;
  bool all_low = true;
  for (int k = 0; k < NAV_CH; ++k) {
    marks[k] = 0;
    if (!listed[k]) continue;
    if (mode == 1 && (el[k] < 1.0f || el[k] > 44.0f)) continue;
    list[n++] = k;
    if (el[k] >= 33.0f) all_low = false;
  }
  int cluster_of[NAV_CH];
  int heads[NAV_CH], nh = 0;
  for (int i = 0; i < n; ++i) {
    const int k = list[i];
    cluster_of[i] = -1;
    // A channel is compared with the first member of each cluster only, so the grouping depends on
    // channel order and two members may lie further apart than the limit.
    for (int c = 0; c < nh && cluster_of[i] < 0; ++c) {
      const int h = heads[c];
      const int daz = std::abs(wrap_deg_int(static_cast<int>(std::lround(az[k] - az[h]))));
      const int del = std::abs(wrap_deg_int(static_cast<int>(std::lround(el[k] - el[h]))));
      const bool near = mode == 1 ? (daz < 15 && del < 15)
                                  : ((daz < 10 && del < 10) || (all_low && daz < 20 && del < 15));
      if (near) cluster_of[i] = c;
    }
    if (cluster_of[i] < 0) {
      heads[nh] = k;
      cluster_of[i] = nh++;
    }
  }
  int marked = 0;
  for (int c = 0; c < nh; ++c) {
    int count = 0;
    for (int i = 0; i < n; ++i) count += cluster_of[i] == c;
    // Elevations 20, 25 and 30 in one cluster mark 20, then 25, and keep 30. On equal elevations
    // the lower channel is marked first.
    while (count > 1) {
      int low = -1;
      for (int i = 0; i < n; ++i) {
        const int k = list[i];
        if (cluster_of[i] == c && !marks[k] && (low < 0 || el[k] < el[low])) low = k;
      }
      marks[low] = 1;
      ++marked;
      --count;
    }
  }
  return marked;
}
