/*
 * Keeps a filter covariance as a packed U-D factor and changes it in place through two primitives,
 * the scalar measurement update and the rank-one update. Added state noise and forced variances
 * are built from these, while the constraint functions form a row h and pass it through
 * constraint_apply to the measurement update. That update works on the augmented layout, whose
 * last column carries the state corrections from one measurement to the next; ud_augment lays it
 * out with zero corrections. The closing drift functions are separate arithmetic on per-channel
 * values and do not touch the factor.
 */
#include "solution/filter/ud_kernels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "satdata/geodesy.h"

namespace {

// Element (i, j) of a packed factor, 1-based, i <= j.
inline float& at(float* u, unsigned i, unsigned j) { return u[ud_index(i, j)]; }
inline float at(const float* u, unsigned i, unsigned j) { return u[ud_index(i, j)]; }

// U(i, j) with the unit diagonal and the zero lower triangle.
inline float u_full(const float* u, unsigned i, unsigned j) {
  if (i == j) return 1.0f;
  if (i > j) return 0.0f;
  return at(u, i, j);
}

// Covariance P(a, b) (1-based) from the factor.
double cov_entry(const float* u, unsigned n, unsigned a, unsigned b) {
  // U is zero below its diagonal, so the terms D_j U(a, j) U(b, j) vanish until j reaches the
  // larger index. The diagonal slots hold D_j, which is why the U values come through u_full.
  const unsigned lo = a > b ? a : b;
  double s = 0.0;
  for (unsigned j = lo; j <= n; ++j) {
    s += static_cast<double>(at(u, j, j)) * u_full(u, a, j) * u_full(u, b, j);
  }
  return s;
}

}  // namespace

void ud_augment(const float* factor, unsigned n, float* out) {
  const unsigned sz = ud_size(n);
  std::memcpy(out, factor, sz * sizeof(float));
  for (unsigned i = 0; i <= n; ++i) out[sz + i] = 0.0f;
}

void ud_meas_update(float* aug, unsigned n, float r, const float* hz, float* f, float* g,
                    float* alpha, float threshold) {
  const float z = hz[n];
  float* x = aug + ud_size(n);  // column n + 1: x_1..x_n, then the residual
  float& resid = x[n];
  // A non-finite row, residual or variance never reaches the factor.
  bool finite = std::isfinite(r) && std::isfinite(z) && std::isfinite(threshold);
  for (unsigned i = 0; i < n && finite; ++i) finite = std::isfinite(hz[i]);
  if (!finite) {
    for (unsigned i = 0; i <= n; ++i) f[i] = g[i] = 0.0f;
    *alpha = -std::numeric_limits<float>::max();
    return;
  }
  // k is the first column with a non-zero h. f and g stay zero before it, so the columns under k
  // need no update.
  unsigned k = 0;
  for (unsigned j = 1; j <= n; ++j) {
    if (hz[j - 1] != 0.0f) {
      k = j;
      break;
    }
  }
  for (unsigned i = 0; i <= n; ++i) f[i] = g[i] = 0.0f;
  if (k == 0) {
    if (threshold >= 0.0f && std::fabs(r) > kUdTiny) resid = z / r;
    *alpha = r;
    return;
  }
  // Forms f = U^T h and g = D f from the factor as it stands on entry. Column 1 has no
  // off-diagonal terms and is done apart.
  for (unsigned j = n; j >= k && j >= 2; --j) {
    double s = hz[j - 1];
    for (unsigned i = 1; i < j; ++i) s += static_cast<double>(at(aug, i, j)) * hz[i - 1];
    f[j - 1] = static_cast<float>(s);
    g[j - 1] = at(aug, j, j) * f[j - 1];
  }
  if (k == 1) {
    f[0] = hz[0];
    g[0] = at(aug, 1, 1) * f[0];
  }
  float nu = 0.0f;
  if (threshold >= 0.0f) {
    // a0 is the full innovation variance, summed before the factor is touched, so a refusal
    // returns with covariance and corrections as they were; only the residual slot is written by
    // then. nu is z less the row applied to the corrections already in x, so successive updates
    // may share one linearisation point.
    double a0 = r;
    double y = 0.0;
    for (unsigned j = k; j <= n; ++j) {
      a0 += static_cast<double>(f[j - 1]) * g[j - 1];
      y += static_cast<double>(hz[j - 1]) * x[j - 1];
    }
    nu = static_cast<float>(z - y);
    resid = nu;
    if (nu * nu > threshold * static_cast<float>(a0)) {
      *alpha = -static_cast<float>(a0);
      return;
    }
  }
  // Sequential scalar update; g becomes the gain K built up column by column.
  float a_prev = r;
  for (unsigned j = k; j <= n; ++j) {
    // Earlier passes change g only below their own index, so g[j - 1] still holds D_j f_j here.
    const float fj = f[j - 1], gj = g[j - 1];
    const float a_j = static_cast<float>(static_cast<double>(a_prev) + static_cast<double>(fj) * gj);
    float& d = at(aug, j, j);
    // With n = 1, D = 4, h = 1, r = 1 and z = 3, a_j is 1 + 4 = 5 and D becomes 4 * 1 / 5 = 0.8.
    // If the gate lets it pass, the correction grows by 4 * 3 / 5 = 2.4.
    if (std::fabs(a_j) > kUdTiny) d = d * a_prev / a_j;
    const float lambda = std::fabs(a_prev) > kUdTiny ? fj / a_prev : 0.0f;
    for (unsigned i = 1; i < j; ++i) {
      float& u = at(aug, i, j);
      const float old = u;
      // The order matters: u needs g as it was before this column, and g then gains g_j times the
      // old element, not the new one.
      u = old - lambda * g[i - 1];
      g[i - 1] = g[i - 1] + gj * old;
    }
    // A column with D_j = 0 adds nothing to P, so its elements are cleared. Column k can get there
    // with r = 0, since a_prev then starts at zero.
    if (d == 0.0f) {
      for (unsigned i = 1; i < j; ++i) at(aug, i, j) = 0.0f;
    }
    a_prev = a_j;
  }
  *alpha = a_prev;
  // g is the gain times alpha, so dividing nu by alpha once scales the whole correction. A zero or
  // negative threshold updates the covariance alone.
  if (threshold > 0.0f && std::fabs(a_prev) > kUdTiny) {
    const float w = nu / a_prev;
    f[n] = w;
    for (unsigned i = 0; i < n; ++i) x[i] += g[i] * w;
  }
}

void ud_innov_var(const float* factor, const float* h, unsigned n, float r, float nu,
                  float threshold, float* alpha) {
  // Sums D_j f_j^2 with the same f = U^T h as ud_meas_update, but stores no vector and leaves the
  // factor alone, so a measurement can be tested first. The sign of alpha carries the verdict and
  // its magnitude the variance.
  double a = r;
  if (n >= 1) a += static_cast<double>(at(factor, 1, 1) * h[0] * h[0]);
  for (unsigned j = 2; j <= n; ++j) {
    double s = h[j - 1];
    for (unsigned i = 1; i < j; ++i) s += static_cast<double>(at(factor, i, j)) * h[i - 1];
    const float fj = static_cast<float>(s);
    a += static_cast<double>(at(factor, j, j) * fj * fj);
  }
  float av = static_cast<float>(a);
  if (nu * nu > threshold * av) av = -av;
  *alpha = av;
}

void ud_rank1_update(float* factor, unsigned n, float c, float* v, int* status) {
  *status = 0;
  // Written as a negation so that a NaN c is turned away along with zero and negative ones.
  if (!(c > 0.0f) || n == 0) return;
  for (unsigned j = n; j >= 2; --j) {
    const float s = v[j - 1];
    float& dj = at(factor, j, j);
    // Columns run from last to first, each passing a reduced c and v to those before it. With D_2
    // = 1, U(1, 2) = 0.5, c = 3 and v = (0, 1), D_2 becomes 4, beta 0.75, v_1 -0.5, U(1, 2) 0.125
    // and c 0.75, so D_1 gains 0.1875. P(1, 2) stays 0.125 * 4 = 0.5, as it should.
    const double dn = static_cast<double>(dj) + static_cast<double>(c) * s * s;
    if (dn <= kUdTiny) {
      if (dn < 0.0) {
        *status = static_cast<int>(j);
        return;
      }
      *status = -1;
      dj = static_cast<float>(dn);
      for (unsigned i = 1; i < j; ++i) at(factor, i, j) = 0.0f;
      break;
    }
    const float dnf = static_cast<float>(dn);
    const float beta = c * s / dnf;
    const float ratio = dj / dnf;
    dj = dnf;
    c = c * ratio;
    for (unsigned i = 1; i < j; ++i) {
      float& u = at(factor, i, j);
      // Both branches give the same U algebraically, because 1 - beta * s equals ratio. When D_j
      // grows more than sixteenfold the first form avoids subtracting nearly equal numbers. Each
      // form needs v at a different moment, so the statements cannot be reordered.
      if (ratio < 0.0625f) {
        const float old = u;
        u = old * ratio + beta * v[i - 1];
        v[i - 1] = v[i - 1] - s * old;
      } else {
        v[i - 1] = v[i - 1] - s * u;
        u = u + beta * v[i - 1];
      }
    }
  }
  at(factor, 1, 1) += c * v[0] * v[0];
}

void ud_apply_transition(float* factor, unsigned n, const float* values, const uint8_t* rows,
                         const uint8_t* counts, const uint8_t* columns, unsigned blocks) {
  unsigned p = 0;
  for (unsigned b = 0; b < blocks; ++b) {
    const unsigned c = columns[b];
    // p advances for skipped entries too, which keeps rows[] and values[] in step with counts[].
    for (unsigned e = 0; e < counts[b]; ++e, ++p) {
      const unsigned r = rows[p];
      const float q = values[p];
      // Row c of U gains q times row r; only c < r keeps U upper triangular.
      if (c < 1 || r <= c || r > n) continue;
      // U(r, r) is an implied 1, so element (c, r) gains q itself. D is unchanged. Entries act in
      // turn, and a later one sees rows already altered by earlier ones, so the list order is part
      // of the transition.
      at(factor, c, r) += q;
      for (unsigned j = r + 1; j <= n; ++j) at(factor, c, j) += q * at(factor, r, j);
    }
  }
}

void ud_variances(const float* factor, unsigned n, unsigned k, unsigned m, float* out) {
  for (unsigned i = 0; i < m; ++i) {
    const unsigned s = k + i + 1;
    double v = 0.0;
    for (unsigned j = s; j <= n; ++j) {
      const float u = u_full(factor, s, j);
      v += static_cast<double>(at(factor, j, j) * u * u);
    }
    out[i] = static_cast<float>(v);
  }
}

float ud_cov3_rotated(const float* factor, unsigned n, unsigned k, const float rot[3][3],
                      float out[3]) {
  double s[3][3];
  // The 3x3 covariance block is formed once in double; each output is then the product x^T S y for
  // two rows of rot.
  for (unsigned a = 0; a < 3; ++a) {
    for (unsigned b = 0; b < 3; ++b) s[a][b] = cov_entry(factor, n, k + a + 1, k + b + 1);
  }
  auto quad = [&](const float* x, const float* y) {
    double t = 0.0;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) t += static_cast<double>(x[a]) * s[a][b] * y[b];
    }
    return static_cast<float>(t);
  };
  for (int r = 0; r < 3; ++r) out[r] = quad(rot[r], rot[r]);
  return quad(rot[0], rot[1]);
}

void ud_add_state_noise(float q, unsigned k, unsigned m, float* factor, int* failures) {
  float v[64];
  for (unsigned i = 0; i < m; ++i) {
    // The unit vector is zero beyond state k + i, and a zero entry would leave its column as it
    // was, so updating the leading len states is enough.
    const unsigned len = k + i + 1;
    if (len > 64) return;
    for (unsigned t = 0; t < len; ++t) v[t] = 0.0f;
    v[len - 1] = 1.0f;
    int st = 0;
    ud_rank1_update(factor, len, q, v, &st);
    if (st != 0) ++*failures;
  }
}

void ud_set_variances(unsigned n, const float* targets, float* factor) {
  if (n > 63) return;
  float v[64], work_f[65], work_g[65];
  // The measurement kernel works on an augmented copy; only the factor part
  // is kept.
  float aug[64 * 65 / 2 + 65];
  for (unsigned i = 0; i < n; ++i) {
    const float t = targets[i];
    if (!(t > 0.0f)) continue;
    float var = 0.0f;
    ud_variances(factor, n, i, 1, &var);
    for (unsigned s = 0; s < n; ++s) v[s] = 0.0f;
    v[i] = 1.0f;
    int st = 0;
    // Here the present variance is negligible against the target and the difference is simply
    // added. The 1.01 margin also ensures s > t below, keeping the divisor s - t positive.
    if (var * 1e8f <= 1.01f * t) {
      ud_rank1_update(factor, n, t - var, v, &st);
      continue;
    }
    const float big = var * 1e8f;
    ud_rank1_update(factor, n, big, v, &st);
    const float s = big + var;
    ud_augment(factor, n, aug);
    float hz[65];
    for (unsigned c = 0; c <= n; ++c) hz[c] = 0.0f;
    hz[i] = 1.0f;
    float alpha = 0.0f;
    // Measuring a state of variance s with noise t * s / (s - t) leaves exactly t. For var = 1 and
    // t = 4, s is about 1e8 and the noise about 4. The inflation beforehand shrinks the state's
    // covariances with the others by about t / s. The threshold of -1 turns off the gate and the
    // state corrections.
    ud_meas_update(aug, n, t * s / (s - t), hz, work_f, work_g, &alpha, -1.0f);
    std::memcpy(factor, aug, ud_size(n) * sizeof(float));
  }
}

namespace {

// One scalar update of the constraint with row h over the n states.
bool constraint_apply(float* aug, unsigned n, const float* h, float z, float variance,
                      float threshold, float* alpha, float* gain_last) {
  float hz[65], f[65], g[65];
  if (n > 64) return false;
  for (unsigned i = 0; i < n; ++i) hz[i] = h[i];
  hz[n] = z;
  ud_meas_update(aug, n, variance, hz, f, g, alpha, threshold);
  *gain_last = f[n];
  return *alpha >= 0.0f;
}

void reject(ud_constraint* c, uint16_t* counter) {
  // Clearing active makes later updates of this constraint return early until it is set again.
  c->active = 0;
  c->status = 1;
  ++*counter;
}

}  // namespace

void ud_constrain_state(unsigned k, double value, double prediction, float variance, float* aug,
                        unsigned n, uint16_t* counter) {
  float h[64] = {};
  if (k >= n || n > 64) return;
  h[k] = 1.0f;
  float alpha = 0.0f, w = 0.0f;
  // The huge threshold leaves the gate practically open yet is positive, so the corrections are
  // still applied.
  if (!constraint_apply(aug, n, h, static_cast<float>(value - prediction), variance, 1e20f, &alpha,
                        &w)) {
    ++*counter;
  }
}

void ud_constraint_update(unsigned k, double value, ud_constraint* c, float* aug, unsigned n,
                          uint16_t* counter) {
  if (c->enabled) c->status = 0;
  if (!c->active || k >= n || n > 64) return;
  // Subtracted in double before narrowing, since two large, close values would lose their
  // difference in float.
  c->residual = static_cast<float>(value - c->reference);
  float h[64] = {};
  h[k] = 1.0f;
  float alpha = 0.0f, w = 0.0f;
  if (!constraint_apply(aug, n, h, c->residual, c->variance, c->threshold, &alpha, &w)) {
    reject(c, counter);
    c->output = alpha;
  } else {
    // w * alpha restores the innovation nu, so the output is nu times the variance; nu = 2 with
    // variance 0.5 gives 1.
    c->output = w * alpha * c->variance;
  }
}

void ud_constraint_update3(unsigned k, double value, ud_constraint* c, float* aug, unsigned n,
                           uint16_t* counter, const float dir[3]) {
  if (c->enabled) c->status = 0;
  if (!c->active || k + 3 > n || n > 64) return;
  c->residual = static_cast<float>(value - c->reference);
  float h[64] = {};
  for (int a = 0; a < 3; ++a) h[k + a] = -dir[a];
  float alpha = 0.0f, w = 0.0f;
  if (!constraint_apply(aug, n, h, c->residual, c->variance, c->threshold, &alpha, &w)) {
    reject(c, counter);
    c->output += alpha;
  } else {
    c->output = w * alpha * c->variance;
  }
}

void ud_constraint_update_horizontal(unsigned k, const double pos[2], double ref_lon,
                                     const float coeff[6], ud_constraint* c, float* aug,
                                     unsigned n, uint16_t* counter) {
  if (c->enabled) c->status = 0;
  if (!c->active || k + 3 > n || n > 64) return;
  float ca, sa;
  // The two axis-aligned directions get exact components. The cosine of 1.57 is about 0.0008,
  // which would mix a little north into the east row.
  if (c->angle == 0.0f) {
    ca = 1.0f;
    sa = 0.0f;
  } else if (c->angle == 1.57f) {
    ca = 0.0f;
    sa = 1.0f;
  } else {
    ca = static_cast<float>(std::cos(static_cast<double>(c->angle)));
    sa = static_cast<float>(std::sin(static_cast<double>(c->angle)));
  }
  double radii[2];
  local_radii(pos[0], radii);
  const float north = static_cast<float>((pos[0] - c->reference) * radii[1]);
  const float east = static_cast<float>((pos[1] - ref_lon) * radii[0]);
  const float dirs[2][2] = {{ca, sa}, {-sa, ca}};
  // The two perpendicular directions are applied as successive scalar updates, the second on the
  // factor and corrections left by the first. A refusal ends the pair, but a first direction
  // already applied stays in.
  for (const auto& d : dirs) {
    float h[64] = {};
    for (int a = 0; a < 3; ++a) h[k + a] = d[0] * coeff[a] + d[1] * coeff[3 + a];
    const float z = d[0] * north + d[1] * east;
    float alpha = 0.0f, w = 0.0f;
    if (!constraint_apply(aug, n, h, z, c->variance, c->threshold, &alpha, &w)) {
      reject(c, counter);
      return;
    }
  }
}

float variance_term(float a, float b, bool flag) {
  // With a = 7 and b = 2 the result is (49 - 2) / 2 = 23.5 when flag is set and (4 - 2) / 2 = 1
  // when it is not.
  const float s = flag ? 1.0f : 4.0f / 49.0f;
  return (s * a * a - b) / 2.0f;
}

float drift_scale_channel(const float g[3], float s, float x[3]) {
  const float t = x[0] * g[0] + x[1] * g[1] + x[2] * g[2];
  double y[3];
  for (int i = 0; i < 3; ++i) {
    // For a unit x this adds the part of g perpendicular to x, divided by s, so s must not be
    // zero. With x = (1, 0, 0), g = (0, 2, 0) and s = 10, y is (1, 0.2, 0) and the function
    // returns 0.2.
    y[i] = static_cast<double>(x[i]) - static_cast<double>(t * x[i] - g[i]) / s;
  }
  float r = 0.0f;
  for (int i = 0; i < 3; ++i) {
    r += static_cast<float>((x[i] + y[i]) * g[i]);
    x[i] = static_cast<float>(y[i]);
  }
  return r / 2.0f;
}

void drift_scale_apply(float a, float b, bool enable, double offset, bool apply, unsigned n,
                       const uint8_t* channel_flags, const float* channel_scales, float g[3],
                       float (*channel_vectors)[3], double* channel_values) {
  const float r = (b > 0.0f && b < 5.0f) ? a / b : 0.0f;
  double o = 0.0;
  // An offset beyond the limit, or enable unset, leaves o at zero; the drift projection is still
  // added to the channels.
  if (r != 0.0f && enable && std::fabs(offset) <= 5995849.16) o = r == 1.0f ? offset : offset * r;
  if (!apply) {
    g[0] = 0.0f;
    return;
  }
  if (r == 0.0f) {
    g[0] = 0.0f;
  } else if (r != 1.0f) {
    for (int i = 0; i < 3; ++i) g[i] *= r;
  }
  for (unsigned c = 0; c < n; ++c) {
    if (!channel_flags[c]) continue;
    // The call also replaces the channel's vector by the moved one, so running this twice projects
    // from a different starting vector.
    channel_values[c] = channel_values[c] - o +
                        drift_scale_channel(g, channel_scales[c], channel_vectors[c]);
  }
}
