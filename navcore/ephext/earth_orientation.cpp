/*
 * Computes polar motion, UT1 - UTC and GPS - UTC by evaluating one of two records of the loaded
 * model data. hrz_eop_at chooses the record by epoch; both evaluators end in finish, which adds
 * the short-period and tidal terms and converts the units. The polar-motion offsets come last and
 * are added in hrz_eop_at alone, so direct calls of the two evaluators give values without them.
 * The values before and after the offsets are kept in g_last for hrz_eop_last_values.
 */
#include "earth_orientation.h"

#include <atomic>
#include <cmath>

#include "le_bytes.h"
#include "model_data.h"
#include "port.h"
#include "short_period.h"
#include "sidereal.h"

namespace {

constexpr double kArcsecPerRad = 206264.806;

// Zonal tides of UT1: multipliers of l, l', F, D, Omega and the amplitude in
// units of 0.001 ms.
struct zonal_term {
  int8_t l, lp, F, D, Om;
  int16_t amp;
};
const zonal_term kZonal[41] = {
    {1, 0, 0, 0, 0, -826}, {0, 0, 2, 0, 2, -776}, {0, 0, 2, 0, 1, -321}, {-1, 0, 0, 2, 0, -182},
    {1, 0, 2, 0, 2, -99},  {0, 0, 0, 2, 0, -73},  {1, 0, 0, 0, 1, 54},   {1, 0, 0, 0, -1, 53},
    {-1, 0, 2, 0, 2, 44},  {1, 0, 2, 0, 1, -41},  {2, 0, 0, 0, 0, -34},  {0, 0, 2, 0, 0, -30},
    {-1, 0, 2, 2, 2, -20}, {-1, 0, 2, 0, 1, 18},  {-1, 0, 0, 2, 1, 13},  {0, 0, 2, 2, 2, -12},
    {-1, 0, 0, 2, -1, 12}, {2, 0, 2, 0, 2, -10},  {1, 0, 2, -2, 2, 10},  {-1, -1, 0, 2, 0, -9},
    {-1, 0, 2, 2, 1, -8},  {1, 0, 0, 2, 0, -8},   {1, -1, 0, 0, 0, -6},  {0, 0, 2, 2, 1, -5},
    {0, 0, 0, 2, -1, 5},   {0, 0, 0, 2, 1, -5},   {0, -1, 0, 2, 0, -5},  {1, 0, 2, -2, 1, 5},
    {-1, 0, 2, 0, 0, 5},   {0, 0, 0, 1, 0, 5},    {2, 0, 2, 0, 1, -4},   {1, 0, 2, 0, 0, -4},
    {1, 1, 0, 0, 0, 4},    {0, 1, 2, 0, 2, 3},    {1, 0, 2, 2, 2, -2},   {3, 0, 0, 0, 0, -2},
    {2, 0, 2, -2, 2, 2},   {2, 0, 0, 0, -1, 2},   {2, 0, 0, 0, 1, 2},    {0, -1, 2, 0, 2, -2},
    {1, 0, -2, 2, -1, 2},
};

// Written by the offset refresh, read by every conversion: atomic cells.
std::atomic<float> g_offset_x{0.0f}, g_offset_y{0.0f};
hrz_eop_last g_last{};

// One 14-double series at byte offset off of the model record.
double series_at(double t, const uint8_t* p) {
  // A series takes 112 bytes: the constant, six cosine and six sine coefficients, then the
  // frequency at byte 104. The three series of the record therefore start at 20, 132 and 244.
  double a[6], b[6];
  for (int k = 0; k < 6; ++k) {
    a[k] = hrz_get_f64(p + 8 * (1 + k));
    b[k] = hrz_get_f64(p + 8 * (7 + k));
  }
  return hrz_eop_series_eval(t, hrz_get_f64(p), a, b, hrz_get_f64(p + 104));
}

// Shared tail of the model and prediction: short-period corrections, zonal
// tides and units. x, y in arcseconds and U in seconds on entry.
void finish(double t, double x, double y, double U, double leap_s, double* xo, double* yo,
            double* uo, double* lo) {
  double d[3] = {0, 0, 0}, rates[3];
  // Gives corrections in the units of x, y and U: arcseconds for the pole and seconds for UT1. The
  // tides are in milliseconds, hence their divisor of 86400000.
  hrz_short_period_cached(t, d, rates, hrz_model_data_areas()->short_period);
  *xo = x / kArcsecPerRad + d[0] / kArcsecPerRad;
  *yo = y / kArcsecPerRad + d[1] / kArcsecPerRad;
  *uo = U / 86400.0 + d[2] / 86400.0 + hrz_ut1_zonal_tides(t) / 86400000.0;
  *lo = leap_s / 86400.0;
}

}  // namespace

double hrz_ut1_zonal_tides(double t) {
  // Days from J2000. The five arguments are linear in it, in degrees: l gains 13.064993 a day, one
  // turn in about 27.55 days.
  const double d = t - 51544.5;
  const double l = hrz_deg_to_rad(134.96 + 13.064993 * d);
  const double lp = hrz_deg_to_rad(357.53 + 0.9856 * d);
  const double F = hrz_deg_to_rad(93.27 + 13.22935 * d);
  const double D = hrz_deg_to_rad(297.85 + 12.190749 * d);
  const double Om = hrz_deg_to_rad(125.04 - 0.052954 * d);
  double sum = 0.0;  // units of 0.1 ms
  // An amplitude of -826 becomes -8.26 in units of 0.1 ms, and the final division by 10 makes it
  // -0.826 ms.
  for (const zonal_term& z : kZonal)
    sum += z.amp * 0.01 * std::sin(z.l * l + z.lp * lp + z.F * F + z.D * D + z.Om * Om);
  return sum / 10.0;
}

double hrz_eop_series_eval(double t, double c0, const double a[6], const double b[6], double w) {
  // w is the base frequency in radians per day, and the k-th pair of terms runs at k times that
  // frequency.
  const double th = t * w;
  double v = c0;
  for (int k = 1; k <= 6; ++k) v += a[k - 1] * std::cos(k * th) + b[k - 1] * std::sin(k * th);
  return v;
}

int hrz_eop_from_model(double t, double* x, double* y, double* ut1_utc, double* leap,
                       const uint8_t* model) {
  // The leap-second count is an integer at byte 16, just before the first series.
  finish(t, series_at(t, model + 20), series_at(t, model + 132), series_at(t, model + 244),
         hrz_get_i32(model + 16), x, y, ut1_utc, leap);
  return 0;
}

int hrz_eop_predict(double t, double* x, double* y, double* ut1_utc, double* leap,
                    const uint8_t* p) {
  double c[13];
  for (int i = 0; i < 13; ++i) c[i] = hrz_get_f64(p + 8 * i);
  // Polar motion and UT1 have reference days of their own, two integers after the 13 doubles.
  const int32_t m_ac = hrz_get_i32(p + 104), m_u = hrz_get_i32(p + 108);
  // Angles of the annual term and of the 435-day Chandler term, both counted from m_ac.
  const double A = 6.2831853 * (t - m_ac) / 365.25, H = 6.2831853 * (t - m_ac) / 435.0;
  const double xp =
      c[0] + c[1] * std::cos(A) + c[2] * std::sin(A) + c[3] * std::cos(H) + c[4] * std::sin(H);
  const double yp =
      c[5] + c[6] * std::cos(A) + c[7] * std::sin(A) + c[8] * std::cos(H) + c[9] * std::sin(H);
  // The epoch in Besselian years, whose fraction drives the annual and semiannual terms of UT2 -
  // UT1.
  const double T = 2000.0 + (t + 2400000.5 - 2451544.53) / 365.242189;
  const double ut2_ut1 = 0.022 * std::sin(6.2831853 * T) - 0.012 * std::cos(6.2831853 * T) -
                         0.006 * std::sin(12.5663706 * T) + 0.007 * std::cos(12.5663706 * T);
  // The linear part predicts UT2 - UTC, so UT2 - UT1 is subtracted to leave UT1 - UTC.
  finish(t, xp, yp, c[10] + c[11] * (t - m_u) - ut2_ut1, c[12], x, y, ut1_utc, leap);
  return 0;
}

int hrz_eop_at(double t, double* x, double* y, double* ut1_utc, double* leap, const uint8_t* model,
               const uint8_t* header) {
  hrz_gen_lock lock(HRZ_LOCK_EOP);
  const bool have_model = hrz_get_u32(header + 16) != 0;
  const bool have_prediction = hrz_get_u32(header + 20) != 0;
  // The model's end belongs to the prediction: with an end of 60000, t = 60000 uses the prediction
  // and 59999.99 the model. Without a prediction the model is evaluated past its end as well.
  // Without the model flag the end counts as 0.
  const double end = have_model ? hrz_get_f64(model + 8) : 0.0;
  // Returns before anything is stored, so g_last keeps the values of the previous successful call.
  if (t < hrz_get_f64(model)) return 49;
  const int rc = t >= end && have_prediction
                     ? hrz_eop_predict(t, x, y, ut1_utc, leap, hrz_model_data_areas()->prediction)
                     : hrz_eop_from_model(t, x, y, ut1_utc, leap, model);
  // Must be taken before the offsets are added below, or the model and final values would be the
  // same.
  g_last.model_x = *x * kArcsecPerRad;
  g_last.model_y = *y * kArcsecPerRad;
  *x += g_offset_x / kArcsecPerRad;
  *y += g_offset_y / kArcsecPerRad;
  g_last.final_x = *x * kArcsecPerRad;
  g_last.final_y = *y * kArcsecPerRad;
  return rc;
}

void hrz_set_pm_offsets(float x, float y) {
  g_offset_x = x;
  g_offset_y = y;
}
float hrz_get_pm_offset_x() { return g_offset_x; }
float hrz_get_pm_offset_y() { return g_offset_y; }
hrz_eop_last hrz_eop_last_values() { return g_last; }
