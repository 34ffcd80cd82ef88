// The built-in image's gravity-field table, derived by tools/hrzimage from
// the EGM96 geoid grid of proj-data: the published low-degree coefficients,
// and the grid's degree 2..12 geoid resynthesised through the field
// evaluator against a separate analysis of the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ephext/gravity.h"
#include "ephext/model_image.h"
#include "ephext/vecmat.h"
#include "py_oracle.h"

namespace {

int idx(int n, int m) { return n * (n + 1) / 2 + m; }

hrz_gravity_field builtin_field() {
  hrz_model_image_override(nullptr);
  hrz_gravity_field f;
  hrz_gravity_field_load(hrz_model_image() + 67048, &f);
  return f;
}

TEST(HrzGravityTable, PublishedLowDegreeCoefficients) {
  const hrz_gravity_field f = builtin_field();
  EXPECT_EQ(f.degree, 12);
  EXPECT_EQ(f.word2, 2);
  EXPECT_EQ(f.permanent_tide, 1);
  EXPECT_EQ(f.word4, 0);
  // The published EGM96 values (fully normalised). The grid holds the
  // zeta-to-N correction besides the potential, which moves these terms by
  // up to about 7e-9; a wrong sign, index, normalisation or normal field
  // would miss by far more.
  struct Term {
    int n, m;
    double C, S;
  };
  const Term published[] = {
      {2, 0, -0.484165371736e-3, 0.0},          {2, 1, -0.186987635955e-9, 0.119528012031e-8},
      {2, 2, 0.243914352398e-5, -0.140016683654e-5}, {3, 0, 0.957254173792e-6, 0.0},
      {3, 1, 0.202998882184e-5, 0.248513158716e-6},  {3, 2, 0.904627768605e-6, -0.619025944205e-6},
      {3, 3, 0.721072657057e-6, 0.141435626958e-5},  {4, 0, 0.539873863789e-6, 0.0},
      {4, 1, -0.536321616971e-6, -0.473440265853e-6}, {4, 2, 0.350694105785e-6, 0.662671572540e-6},
      {4, 3, 0.990771803829e-6, -0.200928369177e-6}, {4, 4, -0.188560802735e-6, 0.308853169333e-6},
      {5, 0, 0.685323475630e-7, 0.0},           {6, 0, -0.149957994714e-6, 0.0},
  };
  for (const Term& t : published) {
    EXPECT_NEAR(f.C[idx(t.n, t.m)], t.C, 1e-8) << t.n << "," << t.m;
    EXPECT_NEAR(f.S[idx(t.n, t.m)], t.S, 1e-8) << t.n << "," << t.m;
  }
  EXPECT_NEAR(f.C[idx(2, 0)], -4.841653e-4, 1e-8);
  // Degrees 0 and 1 are empty, S of order 0 is 0, every other term is set.
  for (int k : {0, 1, 2}) EXPECT_EQ(f.C[k], 0.0);
  for (int n = 0; n <= 12; ++n) EXPECT_EQ(f.S[idx(n, 0)], 0.0) << n;
  for (int n = 2; n <= 12; ++n)
    for (int m = 0; m <= n; ++m) {
      EXPECT_NE(f.C[idx(n, m)], 0.0) << n << "," << m;
      if (m > 0) {
        EXPECT_NE(f.S[idx(n, m)], 0.0) << n << "," << m;
      }
    }
}

// Least squares per order over the whole grid to degree 36 (Legendre
// functions from scipy), degrees 2..12 kept and synthesised as geoid heights
// at points every 10 degrees; with the grid's value and each point's
// geocentric radius, geocentric latitude and normal gravity.
const char kLowPass[] = R"PY(
import struct, numpy as np
from scipy.special import lpmv, gammaln
A, F, GM = 6378137.0, 1 / 298.257223563, 3.986004418e14
E2, NFIT, NKEEP = F * (2 - F), 36, 12
raw = open('/usr/share/proj/egm96_15.gtx', 'rb').read()
lat0, lon0, dlat, dlon, rows, cols = struct.unpack('>4d2i', raw[:40])
grid = np.frombuffer(raw, dtype='>f4', offset=40).reshape(rows, cols).astype(float)
def geometry(lat):
    s, c = np.sin(lat), np.cos(lat)
    nu = A / np.sqrt(1 - E2 * s * s)
    x, z = nu * c, nu * (1 - E2) * s
    return np.hypot(x, z), np.arctan2(z, x), 9.7803253359 * (1 + 0.00193185265241 * s * s) / np.sqrt(1 - E2 * s * s)
def pbar(n, m, pc, r):
    k = np.sqrt((1 if m == 0 else 2) * (2 * n + 1) * np.exp(gammaln(n - m + 1) - gammaln(n + m + 1)))
    return (-1) ** m * lpmv(m, n, np.sin(pc)) * k * (A / r) ** (n + 1)
lat = np.radians(lat0 + dlat * np.arange(rows)); lon = np.radians(lon0 + dlon * np.arange(cols))
r, pc, g = geometry(lat)
y = grid * (g * A / GM)[:, None]
w = np.sqrt(np.clip(np.cos(lat), 0, None))
plat, plon = np.meshgrid(np.arange(-80, 81, 10.0), np.arange(-180, 180, 10.0), indexing='ij')
plat, plon = plat.ravel(), plon.ravel()
pr, ppc, pg = geometry(np.radians(plat))
low = np.zeros(len(plat))
for m in range(NKEEP + 1):
    fc = y @ np.cos(m * lon) * (2.0 / cols) / (2 if m == 0 else 1)
    fs = y @ np.sin(m * lon) * (2.0 / cols)
    D = np.column_stack([pbar(n, m, pc, r) for n in range(m, NFIT + 1)]) * w[:, None]
    c = np.linalg.lstsq(D, fc * w, rcond=None)[0]
    s = np.linalg.lstsq(D, fs * w, rcond=None)[0]
    for n in range(max(m, 2), NKEEP + 1):
        p = pbar(n, m, ppc, pr)
        low += p * (c[n - m] * np.cos(m * np.radians(plon)) + s[n - m] * np.sin(m * np.radians(plon)))
low *= GM / A / pg
gi = np.round((plat - lat0) / dlat).astype(int); gj = np.round((plon - lon0) / dlon).astype(int)
for row in zip(plat, plon, grid[gi, gj], low, pr, np.degrees(ppc), pg):
    print('%.1f %.1f %.6f %.6f %.4f %.12f %.10f' % row)
)PY";

TEST(HrzGravityTable, ReproducesTheGridsLowDegreeGeoid) {
  const auto rows = py_rows(kLowPass);
  ASSERT_EQ(rows.size(), 17u * 36u) << "scipy or the proj-data geoid grid missing";
  hrz_gravity_field f = builtin_field();
  // Take out the WGS84 normal field's even zonals (published for GM =
  // 3.986004418e14; the table is for the evaluator's GM).
  const double to_field = 3.986004418e14 / kHrzGm;
  const double normal[5] = {-0.484166774985e-3, 0.790303733511e-6, -0.168724961151e-8,
                            0.346052468394e-11, -0.265002225747e-14};
  for (int k = 0; k < 5; ++k) f.C[idx(2 * k + 2, 0)] -= normal[k] * to_field;

  const double deg = M_PI / 180.0;
  double worst = 0, sum_grid = 0, sum_rest = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    const double lon = row[1] * deg, r = row[4], phic = row[5] * deg, gamma = row[6];
    const double p[3] = {r * std::cos(phic) * std::cos(lon), r * std::cos(phic) * std::sin(lon),
                         r * std::sin(phic)};
    double U = 0, first[3], second[9];
    ASSERT_EQ(hrz_geopotential(12, f.C, f.S, p, 0, &U, first, second), 0);
    const double N = kHrzGm / r * U / gamma;  // Bruns
    worst = std::fmax(worst, std::fabs(N - row[3]));
    sum_grid += row[2] * row[2];
    sum_rest += (row[2] - N) * (row[2] - N);
  }
  // The two analyses agree to well under a millimetre of geoid.
  EXPECT_LT(worst, 1e-3);
  // Degrees 2..12 carry most of the geoid (RMS about 30 m): what they leave
  // is the offset of degree 0 and the short wavelengths, about 3.7 m RMS.
  const double n = double(rows.size());
  EXPECT_GT(std::sqrt(sum_grid / n), 25.0);
  EXPECT_LT(std::sqrt(sum_rest / n), 5.0);
}

}  // namespace
