/*
 * Walks one integration step in n equal sub-steps, taking the satellite's state from the step's
 * own polynomials and the Sun and Moon from the environment model. At each sample the visible part
 * of the Sun gives a correcting acceleration, which is integrated into a displacement and a
 * velocity change. Shadow events are held in a local buffer meanwhile. List and polynomials are
 * written only after the loop, events first, so an error return inside it changes neither.
 */
#include "moon_shadow.h"

#include <cmath>
#include <cstring>

#include "environment.h"
#include "poly_eval.h"
#include "radiation.h"
#include "shadow.h"
#include "vecmat.h"

namespace {

constexpr int kMaxSub = 200;
constexpr double kNearStart = 1.0 / 32768.0;  // 2^-15 day

// Room for three events per sample at the largest n (603); add() drops what goes beyond that.
struct pending {
  int count = 0;
  int32_t codes[3 * (kMaxSub + 1)];
  double epochs[3 * (kMaxSub + 1)];
};

void add(pending& p, int code, double t) {
  if (p.count >= 3 * (kMaxSub + 1)) return;
  p.codes[p.count] = code;
  p.epochs[p.count] = t;
  ++p.count;
}

}  // namespace

int hrz_moon_shadow_correction(int sv, int logging, int mode, double base, const double* epochs,
                               int k, double origin, double h, int c, int e,
                               const hrz_force_options* options, int n, double (*coef)[12],
                               hrz_shadow_event_list* list, const hrz_model_areas* md) {
  if (mode != 2) return 10;
  if (e != 15) return 11;
  if (sv < 1 || sv > 32) return 12;
  if (n < 2) n = 2;
  if (n > kMaxSub) n = kMaxSub;
  const hrz_force_run* run = hrz_force_run_settings();
  const double t_start = epochs[k - 1], t_end = epochs[k];
  // Seconds per sub-step, while the epochs are in days: a step of 0.01 day with n = 20 gives 43.2
  // s.
  const double ds = (t_end - t_start) / n * 86400.0;
  double dr[3] = {0, 0, 0}, dv[3] = {0, 0, 0}, da_prev[3] = {0, 0, 0};
  double min_visible = 100.0;
  double hist[3][3] = {};  // last three samples of gap_outer, gap_inner, Earth distance
  pending ev;
  bool entry_on_sample = false;
  for (int i = 0; i <= n; ++i) {
    const double t = t_start + i * (t_end - t_start) / n;
    double st[6];
    hrz_rows_state(coef, c, h, (t - origin) * 86400.0, st);
    const double r[3] = {st[0], st[2], st[4]}, v[3] = {st[1], st[3], st[5]};
    hrz_env_out sun_out, moon_out;
    int rc = hrz_environment_at(base + t, HRZ_ENV_SUN, 0, 0, 0, &sun_out, md->eop, md->header);
    if (rc == 0)
      rc = hrz_environment_at(base + t, HRZ_ENV_MOON, 0, 0, 0, &moon_out, md->eop, md->header);
    if (rc != 0) return rc;
    const double* sun = sun_out.sun;
    const double* moon = moon_out.moon;
    // Cosine of the angle between Sun and Moon as seen from the Earth's centre; 0.99 is about 8.1
    // degrees. Tested at the first sample only, and a step given up here records no events, not
    // even for the Earth's shadow.
    if (i == 0 && hrz_dot3(sun, moon) / (sun[3] * moon[3]) < 0.99) return 0;  // too far apart
    int earth = 0;
    double dist;
    hrz_earth_shadow_flattened(r, sun, &earth, &dist);
    double visible, depth, go, gi;
    hrz_moon_shadow(r, moon, sun, &visible, &depth, &go, &gi);
    min_visible = std::fmin(min_visible, visible);
    const bool in_shadow = visible < 1.0 || earth == 1;

    if (logging) {
      const double vals[3] = {go, gi, dist};
      for (int kind = 0; kind < 3; ++kind) {
        hist[kind][0] = hist[kind][1];
        hist[kind][1] = hist[kind][2];
        hist[kind][2] = vals[kind];
      }
      // A step that begins in shadow has no crossing to find, so an entry is placed on its first
      // sample: -1 when the Sun is fully covered, -3 for every other shadow. The last sample gets
      // the matching exit below.
      if (i == 0 && in_shadow) {
        add(ev, visible == 0.0 ? -1 : -3, base + t);
        entry_on_sample = true;
      }
      // The quadratic needs three samples, oldest first in hist.
      if (i >= 2) {
        for (int kind = 0; kind < 3; ++kind) {
          int count, codes[3];
          double pos[3], ext;
          hrz_quad_roots(i == 2 ? 1 : 0, hist[kind], &count, codes, pos, &ext);
          for (int q = 0; q < count; ++q) {
            const int base_code = kind == 0 ? 2 : kind == 1 ? 1 : 3;
            int code = codes[q] == -1 ? -base_code : codes[q] == 1 ? base_code : 0;
            // Codes of -2 and 2 mark an extremum instead of a crossing. It is kept, as code 0,
            // only for the outer gap and only when the gap falls below zero there.
            if (codes[q] == -2 || codes[q] == 2) {
              if (kind != 0 || ext >= 0.0) continue;  // only a penumbra minimum with contact
              code = 0;
            }
            // Positions count sub-steps from the newest sample: with ds = 43.2 s, -0.5 lies 21.6 s
            // before t.
            add(ev, code, base + t + pos[q] * ds / 86400.0);
          }
        }
      }
      if (i == n && in_shadow) add(ev, visible == 0.0 ? 1 : 3, base + t);
    }

    // The acceleration the force model applied but the Moon takes away.
    double da[3] = {0, 0, 0};
    if (earth == 0 && visible < 1.0) {
      const double d[3] = {sun[0] - r[0], sun[1] - r[1], sun[2] - r[2]};
      const double nd = std::sqrt(hrz_dot3(d, d)), nr = std::sqrt(hrz_dot3(r, r));
      // Satellite-centred axes: eD points to the Sun, eY is normal to the plane of Sun direction
      // and radius, and eB completes the set.
      const double eD[3] = {d[0] / nd, d[1] / nd, d[2] / nd};
      const double rh[3] = {r[0] / nr, r[1] / nr, r[2] / nr};
      double eY[3], eB[3];
      hrz_cross3(eD, rh, eY);
      const double ny = std::sqrt(hrz_dot3(eY, eY));
      for (double& x : eY) x /= ny;
      hrz_cross3(eD, eY, eB);
      const double state[6] = {r[0], r[1], r[2], v[0], v[1], v[2]};
      double u, beta, u_sun, f = 0.0, srp[3] = {0, 0, 0};
      hrz_argument_of_latitude(state, &u);
      if (hrz_sun_orbit_angles(base + t, sun, state, &beta, &u_sun) != 0) return 1;
      rc = hrz_srp_apriori(base + t, run->sv, state, sun, eY, u, beta, u_sun, srp, &f,
                           md->radiation);
      if (rc != 0) return rc;
      if (options->ecom_off == 0) hrz_ecom_accel(run->ecom, u, f, eD, eY, eB, srp);
      // The scaling follows both radiation calls, so it acts on their combined result. With 0.7 of
      // the Sun visible, da is -0.3 of the full acceleration.
      for (int m = 0; m < 3; ++m) da[m] = (visible - 1.0) * srp[m];
    }
    // Linearised central attraction of the displacement so far.
    const double r2 = hrz_dot3(r, r), nr = std::sqrt(r2), r3 = r2 * nr, r5 = r3 * r2;
    const double rdr = hrz_dot3(r, dr);
    // First-order change of the central attraction when the satellite moves by dr; it is zero at
    // the first sample, where dr is still zero.
    for (int m = 0; m < 3; ++m) da[m] += -kHrzGm * (dr[m] / r3 - 3.0 * r[m] * rdr / r5);
    if (i > 0) {
      for (int m = 0; m < 3; ++m) {
        // Treats the acceleration as linear between samples. From rest, with da rising from 0 to
        // 6e-9 over 10 s, j is 6e-10, dr grows by 1e-7 and dv by 3e-8. dr must be advanced first
        // because it needs the old dv.
        const double j = (da[m] - da_prev[m]) / ds;
        dr[m] += dv[m] * ds + 0.5 * da_prev[m] * ds * ds + j * ds * ds * ds / 6.0;
        dv[m] += da_prev[m] * ds + 0.5 * j * ds * ds;
      }
    }
    for (int m = 0; m < 3; ++m) da_prev[m] = da[m];
  }

  if (logging && ev.count > 0) {
    hrz_shadow_event_list::sv_block& b = list->sv[sv - 1];
    list->used = 1;
    if (entry_on_sample) {
      // A shadow that goes on across the step boundary leaves no exit-entry pair.
      int w = 0;
      for (int q = 0; q < b.count; ++q) {
        // The previous step closed its shadow with an exit on the shared boundary. Such an exit
        // within 2^-15 day (about 2.6 s) of this step's start is removed, and the remaining events
        // move down in place.
        const bool exit_at_start = b.codes[q] >= 1 && b.codes[q] <= 3 &&
                                   std::fabs(b.epochs[q] - (base + t_start)) <= kNearStart;
        if (exit_at_start) continue;
        b.codes[w] = b.codes[q];
        b.epochs[w] = b.epochs[q];
        b.depths[w] = b.depths[q];
        ++w;
      }
      b.count = w;
    }
    // Tested before any event or polynomial is written; the removal above has already taken effect
    // by then.
    if (b.count + ev.count > kHrzShadowEvents) return 13;
    for (int q = 0; q < ev.count; ++q) {
      b.codes[b.count] = ev.codes[q];
      b.epochs[b.count] = ev.epochs[q];
      b.depths[b.count] = 1.0 - min_visible;
      ++b.count;
    }
  }
  // With tau = 1 at the end of the step, A tau^2 + B tau^3 must reach dr with slope h dv, hence A
  // = 3 dr - h dv and B = -2 dr + h dv. For dr = 1 and h dv = 2 that is A = 1, B = 0. The start
  // position and velocity stay as they were, since the two lowest terms are not touched.
  for (int m = 0; m < 3; ++m) {
    coef[m][2] += 3.0 * dr[m] - h * dv[m];
    coef[m][3] += -2.0 * dr[m] + h * dv[m];
  }
  return 0;
}
