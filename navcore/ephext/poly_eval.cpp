/*
 * Evaluates polynomials in tau = t / h with their time derivatives, and hands out zeroed work
 * arrays. The two entries that take t share one template, which receives the coefficient layout as
 * a lambda and reads the powers from a small fixed table; the others take ready powers or use
 * Horner's scheme. Two- and three-dimensional arrays are pointer tables over one contiguous block,
 * which the matching free finds through the first pointers.
 */
#include "poly_eval.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "port.h"

namespace {

// p[0..n] = 1, tau, tau^2 ... with tau dropped to 0 once a power underflows.
void powers(int n, double tau, double* p) {
  p[0] = 1.0;
  double f = tau;
  for (int j = 1; j <= n; ++j) {
    // For tau = 1e-20 the powers run 1e-20, 1e-40, 1e-60; the last is below 1e-50, so the fourth
    // and later ones are exactly 0 rather than ever smaller products.
    if (std::fabs(p[j - 1]) < 1e-30 * std::fabs(tau)) f = 0.0;
    p[j] = p[j - 1] * f;
  }
}

template <typename Coef>
void eval(int rate, int n, int m, double h, double t, Coef c, double* out) {
  // Room for powers 0 to 15; both callers keep n below that, at 11 and 14.
  double p[16];
  powers(n, t / h, p);
  for (int i = 0; i < m; ++i) {
    double v = c(i, 0);
    for (int j = 1; j <= n; ++j) v += c(i, j) * p[j];
    out[i] = v;
    if (rate == 1) {
      // The derivative by tau starts from c(i, 1) and takes power j - 1 from the same table;
      // dividing by h turns it into a derivative by t. A constant (n = 0) gives 0.
      double d = n >= 1 ? c(i, 1) : 0.0;
      for (int j = 2; j <= n; ++j) d += j * c(i, j) * p[j - 1];
      out[m + i] = d / h;
    }
  }
}

// Bytes of a * b * c elements of elem bytes; 0 when a size is below 1 or the
// total does not fit the address space.
size_t bytes_of(int a, int b, int c, size_t elem) {
  if (a < 1 || b < 1 || c < 1) return 0;
  const uint64_t n = static_cast<uint64_t>(a) * static_cast<uint64_t>(b) * static_cast<uint64_t>(c);
  if (n > std::numeric_limits<size_t>::max() / elem / 2) return 0;  // a or b or c huge
  return static_cast<size_t>(n * elem);
}

void* zalloc(size_t n) {
  void* p = n ? hrz_port_malloc(n) : nullptr;
  if (p) std::memset(p, 0, n);
  return p;
}

template <typename T>
T** alloc2d(int rows, int cols) {
  const size_t table = bytes_of(rows, 1, 1, sizeof(T*));
  const size_t block = bytes_of(rows, cols, 1, sizeof(T));
  if (table == 0 || block == 0) return nullptr;
  T** r = static_cast<T**>(zalloc(table));
  T* b = static_cast<T*>(zalloc(block));
  if (r == nullptr || b == nullptr) {
    hrz_port_free(r);
    hrz_port_free(b);
    return nullptr;
  }
  // Row 0 starts the block, and free2d relies on that to release all elements through a[0].
  for (int i = 0; i < rows; ++i) r[i] = b + static_cast<size_t>(i) * cols;
  return r;
}

template <typename T>
void free2d(T** a) {
  if (a == nullptr) return;
  // The block goes first, since its address can only be read while the pointer table still exists.
  hrz_port_free(a[0]);
  hrz_port_free(a);
}

}  // namespace

int hrz_poly_eval(int rate, int n, int m, double h, double t, const double (*rows)[12],
                  double* out) {
  hrz_gen_lock lock(HRZ_LOCK_POLY);
  if (n >= 12 || n < 0) return 34;
  eval(
      rate, n, m, h, t, [rows](int i, int j) { return rows[i][j]; }, out);
  return 0;
}

void hrz_poly_eval_nolock(int rate, int n, int m, double h, double t, const double* flat,
                          double* out) {
  // Larger degrees are cut to 14, dropping the higher terms, so that the 16-entry power table is
  // not overrun.
  if (n > 14) n = 14;
  eval(
      rate, n, m, h, t, [flat, m](int i, int j) { return flat[j * m + i]; }, out);
}

void hrz_poly_eval_powers(int n, int m, const double* x, const double (*rows)[12], double* out) {
  for (int i = 0; i < m; ++i) {
    double v = 0.0;
    // The constant term is multiplied by x[0] too, so the caller's table must hold 1 there for an
    // ordinary polynomial.
    for (int j = 0; j <= n; ++j) v += x[j] * rows[i][j];
    out[i] = v;
  }
}

void hrz_poly_eval_flat_powers(int n, int m, const double* x, const double* c0, const double* flat,
                               double* out) {
  for (int i = 0; i < m; ++i) {
    // The constant comes from c0 unscaled; x[0] and row 0 of flat are not read.
    double v = c0[i];
    for (int j = 1; j <= n; ++j) v += x[j] * flat[j * m + i];
    out[i] = v;
  }
}

void hrz_rows_state(const double (*coef)[12], int c, double h, double t, double state[6]) {
  if (std::fabs(t) < 1e-4) t = 0.0;
  const double tau = t / h;
  for (int m = 0; m < 3; ++m) {
    double p = 0.0, d = 0.0;
    // Horner from the top coefficient: 1, 2, 3 at tau = 0.5 give p = 3, 3.5, 2.75 and d = 6, 5.
    for (int j = c; j >= 0; --j) p = p * tau + coef[m][j];
    for (int j = c; j >= 1; --j) d = d * tau + j * coef[m][j];
    state[2 * m] = p;
    state[2 * m + 1] = d / h;
  }
}

void hrz_var_state(const double* var, int c, int e, double h, double tau, double* out) {
  // Rows are n3 apart: with e = 6, coefficient j of component k is var[18 j + k], and the rates
  // start at out[18].
  const int n3 = 3 * e;
  for (int k = 0; k < n3; ++k) {
    double p = 0.0, d = 0.0;
    for (int j = c; j >= 0; --j) p = p * tau + var[j * n3 + k];
    for (int j = c; j >= 1; --j) d = d * tau + j * var[j * n3 + k];
    out[k] = p;
    out[n3 + k] = d / h;
  }
}

double* hrz_alloc_double1d(int n) {
  return static_cast<double*>(zalloc(bytes_of(n, 1, 1, sizeof(double))));
}

double** hrz_alloc_double2d(int rows, int cols) { return alloc2d<double>(rows, cols); }
int32_t** hrz_alloc_int2d(int rows, int cols) { return alloc2d<int32_t>(rows, cols); }

double*** hrz_alloc_double3d(int planes, int rows, int cols) {
  const size_t top = bytes_of(planes, 1, 1, sizeof(double**));
  const size_t tables = bytes_of(planes, rows, 1, sizeof(double*));
  const size_t block = bytes_of(planes, rows, cols, sizeof(double));
  if (top == 0 || tables == 0 || block == 0) return nullptr;
  double*** p = static_cast<double***>(zalloc(top));
  double** r = static_cast<double**>(zalloc(tables));
  double* b = static_cast<double*>(zalloc(block));
  if (p == nullptr || r == nullptr || b == nullptr) {
    hrz_port_free(p);
    hrz_port_free(r);
    hrz_port_free(b);
    return nullptr;
  }
  // p[0] is the start of the row table and p[0][0] the start of the block, the two addresses
  // hrz_free_double3d needs.
  for (int k = 0; k < planes; ++k) {
    p[k] = r + static_cast<size_t>(k) * rows;
    for (int i = 0; i < rows; ++i)
      p[k][i] = b + (static_cast<size_t>(k) * rows + i) * static_cast<size_t>(cols);
  }
  return p;
}

void hrz_free_double1d(double* a) { hrz_port_free(a); }
void hrz_free_double2d(double** a) { free2d(a); }
void hrz_free_int2d(int32_t** a) { free2d(a); }

void hrz_free_double3d(double*** a) {
  if (a == nullptr) return;
  hrz_port_free(a[0][0]);
  hrz_port_free(a[0]);
  hrz_port_free(a);
}
