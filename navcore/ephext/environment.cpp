/*
 * Tabulates slowly varying Earth, Sun and Moon quantities once per run and then interpolates in
 * them. A call of hrz_environment_at with t = 0 fills the single table g_table through build;
 * calls with any other epoch read it, so the build has to come first. Each new build replaces the
 * table of the previous run.
 */
#include "environment.h"

#include <cmath>
#include <cstring>

#include "earth_orientation.h"
#include "model_data.h"
#include "nutation.h"
#include "precession.h"
#include "sun_moon.h"

namespace {

constexpr double kMinute = 1.0 / 1440.0;
// 51.184 s in days, the constant difference between TT and GPS time.
constexpr double kTtMinusGps = 0.00059240740740740738;

struct table {
  double start = 0, end = 0, step = 0;
  int n = 0;
  double t[kHrzEnvMaxPoints];
  double P[kHrzEnvMaxPoints][9], N[kHrzEnvMaxPoints][9], eqeq[kHrzEnvMaxPoints];
  double sun[kHrzEnvMaxPoints][4], moon[kHrzEnvMaxPoints][4];
  double xp[kHrzEnvMaxPoints], yp[kHrzEnvMaxPoints];
  double ut1[kHrzEnvMaxPoints], leap[kHrzEnvMaxPoints];
};
table g_table;

int build(double start, double end, double step_hours, const uint8_t* model,
          const uint8_t* header) {
  table& tb = g_table;
  const double step = step_hours / 24.0;
  // Emptied first, so that after a rejected span a lookup returns 26 and not values of the
  // previous run.
  tb.n = 0;
  if (!(step > 0.0) || !(end >= start)) return 25;
  const double span = (end - start) / step;
  if (span >= kHrzEnvMaxPoints) return 25;
  // The cast rounds down, and the next line adds a point if more than a minute is left uncovered.
  // A 24-hour span at 2 hours gives 13 points; if the quotient comes out as 11.9999999, the cast
  // gives 12 and the remainder brings the 13th. A 25-hour span gets 14 points.
  int n = static_cast<int>(span) + 1;
  if (end - start - (n - 1) * step > kMinute) ++n;
  tb.start = start;
  tb.end = end;
  tb.step = step;
  tb.n = n;
  if (n > kHrzEnvMaxPoints) return 25;
  const uint8_t* context = hrz_model_data_areas()->context;
  for (int i = 0; i < n; ++i) {
    // Precession, nutation, Sun and Moon are evaluated in TT, but the earth orientation takes the
    // GPS epoch ti.
    const double ti = start + i * step, tt = ti + kTtMinusGps;
    tb.t[i] = ti;
    double Pc[9], Nt[9];
    hrz_precession_iau1976(tt, Pc);                     // column-major: its transpose is row-major
    hrz_nutation_matrix(tt, Nt, &tb.eqeq[i], context);  // transposed N
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        tb.P[i][3 * r + c] = Pc[3 * c + r];
        tb.N[i][3 * r + c] = Nt[3 * c + r];
      }
    int rc = hrz_sun_position(tt, tb.sun[i]);
    if (rc == 0) rc = hrz_moon_position(tt, tb.moon[i]);
    if (rc == 0) rc = hrz_eop_at(ti, &tb.xp[i], &tb.yp[i], &tb.ut1[i], &tb.leap[i], model, header);
    if (rc != 0) return rc;
  }
  return 0;
}

// x is the distance from the middle point in steps, -1 to 1 across the three points. For y = 1, 4,
// 9 and x = 0.5 it gives 4 + 2 + 0.25 = 6.25.
double quad(const double y[3], double x) {
  return y[1] + 0.5 * (y[2] - y[0]) * x + 0.5 * (y[2] - 2.0 * y[1] + y[0]) * x * x;
}

// Quadratic through the three points k-1, k, k+1 (0-based k) of count
// values stored stride apart.
void interp(const double* base, size_t stride, int count, int k, double x, double* out) {
  for (int e = 0; e < count; ++e) {
    const double y[3] = {base[(k - 1) * stride + e], base[k * stride + e],
                         base[(k + 1) * stride + e]};
    out[e] = quad(y, x);
  }
}

}  // namespace

int hrz_environment_at(double t, int mode, double start, double end, double step_hours,
                       hrz_env_out* out, const uint8_t* model, const uint8_t* header) {
  std::memset(out, 0, sizeof *out);
  if (t == 0.0) return build(start, end, step_hours, model, header);
  const table& tb = g_table;
  if (tb.n == 0) return 26;
  const double last = tb.start + (tb.n - 1) * tb.step;
  // The 1-based number of the last point at or before t. An epoch less than a minute before the
  // start would give 0 and is moved to 1.
  double kd = std::trunc((t - tb.start) / tb.step + 1.0);
  if (t < tb.start && t > tb.start - kMinute) kd = 1;
  if (t > last && t < last + kMinute) kd = tb.n;
  // The negated test also turns away a NaN epoch.
  if (!(kd >= 1.0 && kd <= tb.n)) return 27;
  if (tb.n < 3) return 0;
  int k = static_cast<int>(kd);
  // The end points have a neighbour on one side only, so the centre moves inward. In the first
  // interval x then runs from -1 to 0, and at the last point it is 1.
  if (k == 1) k = 2;
  if (k == tb.n) k = tb.n - 1;
  const int c = k - 1;  // 0-based central point
  const double x = (t - tb.t[c]) / tb.step;
  if (mode == HRZ_ENV_EARTH || mode == HRZ_ENV_ALL) {
    interp(&tb.xp[0], 1, 1, c, x, &out->xp);
    interp(&tb.yp[0], 1, 1, c, x, &out->yp);
    interp(&tb.P[0][0], 9, 9, c, x, out->P);
    interp(&tb.N[0][0], 9, 9, c, x, out->N);
    interp(&tb.eqeq[0], 1, 1, c, x, &out->eqeq);
    // Bring the later points to the leap-second count of the first, so that
    // UT1 - GPS stays continuous across a leap second.
    double L[3] = {tb.leap[c - 1], tb.leap[c], tb.leap[c + 1]};
    double U[3] = {tb.ut1[c - 1], tb.ut1[c], tb.ut1[c + 1]};
    // With leap counts of 17, 17, 18 s and UT1 - UTC of -0.6, -0.6, 0.4 s, the third point becomes
    // 17 and -0.6. Going in ascending order, each point is compared with one already adjusted, so
    // 17, 18, 18 becomes 17, 17, 17.
    for (int i = 1; i < 3; ++i) {
      const double d = std::round((L[i] - L[i - 1]) * 86400.0);
      if (d != 0.0) {
        L[i] -= d / 86400.0;
        U[i] -= d / 86400.0;
      }
    }
    out->ut1_utc = quad(U, x);
    out->gps_utc = quad(L, x);
  }
  if (mode == HRZ_ENV_SUN || mode == HRZ_ENV_ALL) interp(&tb.sun[0][0], 4, 4, c, x, out->sun);
  if (mode == HRZ_ENV_MOON || mode == HRZ_ENV_ALL) interp(&tb.moon[0][0], 4, 4, c, x, out->moon);
  return 0;
}
