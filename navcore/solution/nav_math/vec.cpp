/*
 * Supplies the elementwise, product, norm and angle helpers used by the geometry and signal code.
 * Norms and distances are built on the dot product and squared-distance loops, so the precision of
 * those loops decides theirs. Lengths come from the caller and are not checked against the arrays;
 * a length of 0 gives 0 for sums and norms and leaves outputs untouched.
 */
#include "solution/nav_math/vec.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

float vec_dot_f(const float* a, const float* b, unsigned n) {
  float s = 0.0f;
  for (unsigned i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double vec_dot(const double* a, const double* b, unsigned n) {
  double s = 0.0;
  for (unsigned i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Each element is read before its own slot is written, so out may be the same array as a or b.
void vec_sub_f(float* out, const float* a, const float* b, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void vec_sub(double* out, const double* a, const double* b, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

float vec_dist2_f(const double* a, const double* b, unsigned n) {
  float s = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    // The difference is taken in double and only then narrowed. Near 20000000 m floats lie 2 m
    // apart, so narrowing first would lose a 0.25 m separation.
    const float d = static_cast<float>(a[i] - b[i]);
    s += d * d;
  }
  return s;
}

double vec_dist2(const double* a, const double* b, unsigned n) {
  double s = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    const double d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

float vec_norm_f(const float* a, unsigned n) {
  // The sum is already rounded to float before the root, so taking the root in double does not
  // recover precision lost there.
  return static_cast<float>(std::sqrt(static_cast<double>(vec_dot_f(a, a, n))));
}

double vec_norm(const double* a, unsigned n) { return std::sqrt(vec_dot(a, a, n)); }

double vec_distance(const double* a, const double* b, unsigned n) {
  return std::sqrt(vec_dist2(a, b, n));
}

void vec_scale_f(float* a, float s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) a[i] *= s;
}

void vec_scale(double* a, double s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) a[i] *= s;
}

void vec_fill_i32(int32_t* a, int32_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) a[i] = value;
}

float vec_sum_f(const float* a, unsigned n) {
  float s = 0.0f;
  for (unsigned i = 0; i < n; ++i) s += a[i];
  return s;
}

double vec_sum(const double* a, unsigned n) {
  double s = 0.0;
  for (unsigned i = 0; i < n; ++i) s += a[i];
  return s;
}

void mat3f_mul_vec3f(const float v[3], const float m[9], float out[3]) {
  // The product is collected in r first, so out may be the same array as v; writing straight to
  // out would spoil the input for the later rows.
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void mat3f_mul_vec3(const double v[3], const float m[9], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) {
    // The matrix entries are widened before multiplying, so the products and sums keep double
    // precision, though m itself carries only float accuracy.
    r[i] = static_cast<double>(m[3 * i]) * v[0] + static_cast<double>(m[3 * i + 1]) * v[1] +
           static_cast<double>(m[3 * i + 2]) * v[2];
  }
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

void mat3_mul_vec(const double v[3], const double m[9], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// Takes the matrix first, the reverse of the mat3 functions' order.
void ned_rotate(const float m[9], const double v[3], double out[3]) { mat3f_mul_vec3(v, m, out); }

void wrap_deg180(float* deg) {
  // Both limits are left as they are, so 180 and -180 can each come out; 190 becomes -170.
  if (*deg > 180.0f) {
    *deg -= 360.0f;
  } else if (*deg < -180.0f) {
    *deg += 360.0f;
  }
}

void fold_latitude(double* rad) {
  // Reflects at the pole instead of wrapping: 100 degrees, in radians, becomes 80. Only the
  // latitude changes; any matching half turn of longitude is up to the caller.
  if (*rad > kPi / 2) {
    *rad = kPi - *rad;
  } else if (*rad < -kPi / 2) {
    *rad = -kPi - *rad;
  }
}

void wrap_rad_pi(double* rad) {
  if (*rad > kPi) {
    *rad -= 2 * kPi;
  } else if (*rad < -kPi) {
    *rad += 2 * kPi;
  }
}
