/*
 * Cuts a step into pieces where the satellite's velocity, seen along the Sun direction, swings
 * quickly, then integrates the pieces in sequence. The search samples the step polynomial and
 * returns a single segment when no cut is needed, in which case the step is left as it is.
 * Otherwise each piece starts from the end state and partials of the one before, and the original
 * polynomial is bent to meet the final result. A reset flag kept between calls lowers the sample
 * limit for the next search.
 */
#include "shadow_split.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "colloc.h"
#include "environment.h"
#include "poly_eval.h"
#include "twobody.h"
#include "vecmat.h"

namespace {

constexpr int kMaxSamples = 55;
bool g_reset = true;

}  // namespace

void hrz_shadow_split_reset() { g_reset = true; }

int hrz_shadow_split_search(int mode, double span_start, double span_end, double ref_epoch,
                            double origin, int n, int c, double h, const double (*coef)[12],
                            int max_segments, double threshold, hrz_split_segments* out,
                            const hrz_model_areas* md) {
  if (mode != 2) return 3;
  if (g_reset) {
    // Cleared before the test, so the limit of 10 applies to one call, even a refused one; later
    // calls accept up to 55.
    g_reset = false;
    if (n > 10) return 4;
  }
  if (n < 2 || n > kMaxSamples) return 4;
  out->count = 1;
  out->start[0] = span_start;
  out->end[0] = span_end;
  double q[kMaxSamples], t[kMaxSamples];
  for (int i = 0; i < n; ++i) {
    t[i] = span_start + i * (span_end - span_start) / (n - 1);
    double st[6];
    hrz_rows_state(coef, c, h, (t[i] - ref_epoch - origin) * 86400.0, st);
    const double r[3] = {st[0], st[2], st[4]}, v[3] = {st[1], st[3], st[5]};
    hrz_env_out env;
    const int rc = hrz_environment_at(t[i], HRZ_ENV_SUN, 0, 0, 0, &env, md->eop, md->header);
    if (rc != 0) return rc;
    const double* s = env.sun;
    // node and inc describe the plane normal to the Sun direction, so the rotated third axis lies
    // along the Sun.
    const double node = std::atan2(s[0], -s[1]);
    const double inc = std::atan2(std::sqrt(s[0] * s[0] + s[1] * s[1]), s[2]);
    double R1[9], R3[9], R[9], w[3], rr[3], vr[3], wr[3];
    hrz_rotation_matrix(1, inc, R1);
    hrz_rotation_matrix(3, node, R3);
    hrz_mat3_mul(R1, R3, R);
    hrz_cross3(r, s, w);
    hrz_mat3_apply(r, R, rr);
    hrz_mat3_apply(v, R, vr);
    hrz_mat3_apply(w, R, wr);
    if (i == 0) {
      double a, e, ie, nd, argp, tp, M;
      if (hrz_state_to_elements(0.0, rr, vr, &a, &e, &ie, &nd, &argp, &tp, &M) != 0) return 1;
      const double deg = ie * 180.0 / kHrzPi;
      // Decided at the first sample: the search goes on only when the orbit plane nearly contains
      // the Sun direction and the satellite is at least 2e7 m towards the Sun. Otherwise the
      // single segment set above stands.
      if (deg < 80.0 || deg > 100.0 || rr[2] < 2e7) return 0;
    }
    // The sine removes the jump of 2 pi that a difference of two atan2 values can have.
    q[i] = std::sin(std::atan2(vr[1], vr[0]) - std::atan2(wr[1], wr[0]));
  }
  int count = 0;
  for (int i = 1; i < n; ++i) {
    // Written as a negation so that a NaN difference makes no cut.
    if (!(std::fabs(q[i] - q[i - 1]) > threshold)) continue;
    if (++count > max_segments) return 5;
    // With five samples and jumps at i = 2 and 3 the pieces are start to t[2], t[2] to t[3] and,
    // added after the loop, t[3] to the end.
    out->start[count - 1] = count == 1 ? span_start : out->end[count - 2];
    out->end[count - 1] = t[i];
  }
  if (count == 0) {
    out->count = 1;
    return 0;
  }
  if (out->end[count - 1] != span_end) {
    if (++count > max_segments) return 5;
    out->start[count - 1] = out->end[count - 2];
    out->end[count - 1] = span_end;
  }
  out->count = count;
  return 0;
}

int hrz_integrate_split_step(int mode, double base, const double* epochs, int k, int c, int e,
                             const int32_t* param_kinds, const hrz_force_options* options,
                             const double state[6], const double* var_state, double h,
                             double (*coef)[12], double* var_coef, const hrz_model_areas* md) {
  if (e >= 16 || e < 0) return 6;
  hrz_split_segments seg;
  int rc = hrz_shadow_split_search(mode, base + epochs[k - 1], base + epochs[k], base,
                                   epochs[k - 1], c - 1, c, h, coef, kHrzMaxSplit, 0.6, &seg, md);
  if (rc != 0 || seg.count == 1) return rc;
  const int n3 = 3 * e;
  // The 90 values hold position and velocity partials for 15 columns, hence the limit on e.
  double s[6], var[2 * 45];
  std::memcpy(s, state, sizeof s);
  if (e > 0) std::memcpy(var, var_state, sizeof(double) * 2 * n3);
  std::unique_ptr<double[]> seg_var(new (std::nothrow) double[kHrzCollocVarSize]);
  if (!seg_var) return 58;
  double seg_coef[3][12], t_ref = 0, hs = 0, err;
  for (int i = 0; i < seg.count; ++i) {
    rc = hrz_colloc_integrate(0, seg.start[i] - base, seg.end[i] - base, s, c, e, param_kinds, var,
                              options, &t_ref, &hs, seg_coef, seg_var.get(), &err, md);
    if (rc != 0) return rc;
    if (t_ref == 0.0 && hs == 0.0) return 7;
    // The end of this piece, hs seconds after its origin, overwrites s and so starts the next one.
    hrz_rows_state(seg_coef, c, hs, hs, s);
    if (e > 0) hrz_var_state(seg_var.get(), c, e, hs, 1.0, var);
  }
  // The step's own rows end on the re-integrated state: a cubic correction
  // that adds nothing at the start.
  double old_state[6];
  hrz_rows_state(coef, c, h, h, old_state);
  for (int m = 0; m < 3; ++m) {
    const double dx = s[2 * m] - old_state[2 * m], dv = s[2 * m + 1] - old_state[2 * m + 1];
    // For dx = 0 and h dv = 2 the terms are -2 and 2: they cancel in position at t = h and add a
    // slope of -4 + 6 = 2 per h.
    coef[m][2] += 3.0 * dx - h * dv;
    coef[m][3] += -2.0 * dx + h * dv;
  }
  if (e > 0) {
    double old[2 * 45];
    hrz_var_state(var_coef, c, e, h, 1.0, old);
    for (int q = 0; q < n3; ++q) {
      const double dx = var[q] - old[q], dv = var[n3 + q] - old[n3 + q];
      var_coef[2 * n3 + q] += 3.0 * dx - h * dv;
      var_coef[3 * n3 + q] += -2.0 * dx + h * dv;
    }
  }
  return 0;
}
