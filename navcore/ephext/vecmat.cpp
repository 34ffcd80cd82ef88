/*
 * Computes vector and matrix products, rotations, interpolation, a general inverse and fixed-point
 * trigonometry on buffers the caller owns. Nothing is kept between calls, and results go straight
 * into the output arrays, so aliasing matters wherever a routine has not copied its input first.
 * The dot product underlies the norms and the row-pointer product, and one interval test guards
 * both interpolators. Only the Earth-rotation matrix takes a lock.
 */
#include "vecmat.h"

#include <cmath>

#include "port.h"

double hrz_dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void hrz_cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void hrz_dot_and_norms(const double a[3], const double b[3], double* dot_out, double* norm_a_out,
                       double* norm_b_out) {
  *dot_out = hrz_dot3(a, b);
  *norm_a_out = std::sqrt(hrz_dot3(a, a));
  *norm_b_out = std::sqrt(hrz_dot3(b, b));
}

void hrz_mat3_apply(const double v[3], const double M[9], double out[3]) {
  // Copying v before the loop lets out be the same array; otherwise out[0] would be overwritten
  // while the later rows still need the old x.
  const double x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) out[i] = M[3 * i] * x + M[3 * i + 1] * y + M[3 * i + 2] * z;
}

void hrz_mat3_apply_transposed(const double v[3], const double M[9], double out[3]) {
  const double x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) out[i] = M[i] * x + M[3 + i] * y + M[6 + i] * z;
}

void hrz_mat3_rows_apply(const double v[3], double* const rows[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = hrz_dot3(rows[i], v);
}

void hrz_mat3_mul(const double A[9], const double B[9], double out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}

void hrz_mat3_mul_tn(const double A[9], const double B[9], double* const rows[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rows[i][j] = A[i] * B[j] + A[3 + i] * B[3 + j] + A[6 + i] * B[6 + j];
}

int hrz_rotation_matrix(int axis, double angle, double M[9]) {
  // The signs turn the axes, not the vector: with axis 3 and a quarter turn, (1, 0, 0) becomes (0,
  // -1, 0).
  const double c = std::cos(angle), s = std::sin(angle);
  switch (axis) {
    case 1: {
      const double r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
      for (int k = 0; k < 9; ++k) M[k] = r[k];
      return 0;
    }
    case 2: {
      const double r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
      for (int k = 0; k < 9; ++k) M[k] = r[k];
      return 0;
    }
    case 3: {
      const double r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
      for (int k = 0; k < 9; ++k) M[k] = r[k];
      return 0;
    }
    default:
      return 1;
  }
}

void hrz_earth_rotation_matrix(double theta, double xp, double yp, double M[9]) {
  hrz_gen_lock lock(HRZ_LOCK_EARTH_ROT);
  const double c = std::cos(theta), s = std::sin(theta);
  M[0] = c;
  M[1] = s;
  M[2] = xp;
  M[3] = -s;
  M[4] = c;
  M[5] = -yp;
  // This row is the bottom row (-xp, yp, 1) of W times R3(theta). W is kept to first order in xp
  // and yp, so the product is orthogonal only to that order.
  M[6] = -c * xp - s * yp;
  M[7] = -s * xp + c * yp;
  M[8] = 1;
}

void hrz_earth_rotation_rate_matrix(double theta, double xp, double yp, double M[9]) {
  const double c = std::cos(theta), s = std::sin(theta);
  M[0] = -s;
  M[1] = c;
  M[2] = 0;
  M[3] = -c;
  M[4] = -s;
  M[5] = 0;
  M[6] = s * xp - c * yp;
  M[7] = -c * xp - s * yp;
  M[8] = 0;
}

namespace {

bool between(const double epochs[2], double t) {
  // Epochs may come in either order. Equal ones are refused because lerp divides by their
  // difference.
  const double lo = std::fmin(epochs[0], epochs[1]), hi = std::fmax(epochs[0], epochs[1]);
  return t >= lo && t <= hi && epochs[0] != epochs[1];
}

double lerp(const double epochs[2], double ya, double yb, double t) {
  return ya + (t - epochs[0]) / (epochs[1] - epochs[0]) * (yb - ya);
}

}  // namespace

void hrz_interp_scalar(const double epochs[2], const double values[2], double t, double* out) {
  if (between(epochs, t)) *out = lerp(epochs, values[0], values[1], t);
}

void hrz_interp_matrix_transposed(const double epochs[2], const double m[18], double t,
                                  double out[9]) {
  if (!between(epochs, t)) return;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * j + i] = lerp(epochs, m[3 * i + j], m[9 + 3 * i + j], t);
}

// Each step brings the largest remaining element to (k, k) and overwrites row and column k with
// terms of the inverse, so no second matrix is needed. For {4, 2, 1, 3} the pivots are 4 and 2.5,
// det is 10 and A ends as {0.3, -0.2, -0.1, 0.4}.
void hrz_matrix_invert(double* A, int n, double* det, int* work1, int* work2) {
  auto a = [A, n](int i, int j) -> double& { return A[i * n + j]; };
  *det = 1.0;
  for (int k = 0; k < n; ++k) {
    // Largest remaining element as the pivot.
    int pr = k, pc = k;
    double big = 0.0;
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j)
        if (std::fabs(a(i, j)) > std::fabs(big)) {
          big = a(i, j);
          pr = i;
          pc = j;
        }
    work1[k] = pr;
    work2[k] = pc;
    if (pr > k)
      for (int j = 0; j < n; ++j) {
        // One of the two exchanged rows changes sign, which keeps the determinant unchanged, so
        // det is the plain product of the pivots.
        const double h = -a(k, j);
        a(k, j) = a(pr, j);
        a(pr, j) = h;
      }
    if (pc > k)
      for (int i = 0; i < n; ++i) {
        const double h = -a(i, k);
        a(i, k) = a(i, pc);
        a(i, pc) = h;
      }
    if (big == 0.0) {
      *det = 0.0;
      return;
    }
    // Column k must be scaled first, as it supplies the multipliers below, and row k last, as the
    // update still needs its undivided values.
    for (int i = 0; i < n; ++i)
      if (i != k) a(i, k) /= -big;
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const double aik = a(i, k);
      for (int j = 0; j < n; ++j)
        if (j != k) a(i, j) += aik * a(k, j);
    }
    for (int j = 0; j < n; ++j)
      if (j != k) a(k, j) /= big;
    *det *= big;
    a(k, k) = 1.0 / big;
  }
  // Undo the interchanges: row swaps become column swaps and back.
  for (int k = n - 2; k >= 0; --k) {
    // Interchanges are undone from the last to the first; step n - 1 had a single candidate and so
    // made none.
    const int pr = work1[k];
    if (pr > k)
      for (int i = 0; i < n; ++i) {
        const double h = a(i, k);
        a(i, k) = -a(i, pr);
        a(i, pr) = h;
      }
    const int pc = work2[k];
    if (pc > k)
      for (int j = 0; j < n; ++j) {
        const double h = a(k, j);
        a(k, j) = -a(pc, j);
        a(pc, j) = h;
      }
  }
}

double hrz_round(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5); }

namespace {

constexpr double kTwo30 = 1073741824.0;

int32_t fixed_of(double v) {
  const double r = hrz_round(v * kTwo30);
  return r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
}

// a = 2^30 gives half of pi, and the full int32_t range covers one turn from -pi to just below pi.
double semicircles(int32_t a) { return static_cast<double>(a) / 2147483648.0 * kHrzPi; }

}  // namespace

int32_t hrz_fixed_cos(int32_t a) { return fixed_of(std::cos(semicircles(a))); }
int32_t hrz_fixed_sin(int32_t a) { return fixed_of(std::sin(semicircles(a))); }

uint32_t hrz_xor_words(const uint32_t* words, unsigned n) {
  uint32_t x = 0;
  for (unsigned k = 0; k < n; ++k) x ^= words[k];
  return x;
}
