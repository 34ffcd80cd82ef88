/*
 * Converts between calendar dates, MJD and GPS weeks, and computes sidereal angles and tidal
 * arguments from polynomials in Julian centuries from MJD 51544.5. The conversions are independent
 * closed formulas without stored state. The sidereal entry point picks one of the two angle models
 * under a lock and adds the caller's correction, so its result can leave the range that the models
 * themselves keep.
 */
#include "sidereal.h"

#include <cmath>

#include "port.h"
#include "vecmat.h"

namespace {

constexpr double kTwoPi = 6.2831853071796;

double wrap_positive(double a) {
  // fmod keeps the sign of a, so a negative remainder needs one more turn.
  a = std::fmod(a, kTwoPi);
  return a < 0.0 ? a + kTwoPi : a;
}

}  // namespace

double hrz_calendar_to_mjd(int32_t year, int32_t month, double day) {
  int32_t y = year, m = month + 1;
  // January and February count as months 13 and 14 of the previous year, which puts the leap day
  // last. For 2000-01-01: y = 1999, m = 14, B = -13, and 730134 + 428 + 1 - 13 - 679006 = 51544.
  if (month <= 2) {
    y = year - 1;
    m = month + 13;
  }
  const int32_t A = y / 100;
  const int32_t B = 2 - A + A / 4;
  return std::floor(365.25 * y) + std::trunc(30.6001 * m) + day + B - 679006.0;
}

void hrz_mjd_to_calendar(double mjd, int32_t* year, int32_t* month, double* day) {
  const double F = std::fmod(mjd, 1.0);
  const double Z = mjd + 1.0 - F + 2400000.0;
  // Undoes the Gregorian century correction. For mjd 51544: Z = 2451545, alpha = 15, B = 730563, Y
  // = 1999, E = 14, which gives day 1, month 1 and, since the month is below 3, year 2000.
  const double alpha = std::trunc((Z - 1867216.25) / 36524.25);
  const double A = Z + 1.0 + alpha - std::trunc(alpha / 4.0);
  const double B = A - 1720995.0;
  const double Y = std::trunc((B - 122.1) / 365.25);
  const double D = std::floor(365.25 * Y);
  const double E = std::trunc((B - D) / 30.6001);
  *day = B - D - std::trunc(30.6001 * E) + F;
  *month = static_cast<int32_t>(E > 13.0 ? E - 13.0 : E - 1.0);
  *year = static_cast<int32_t>(*month < 3 ? Y + 1.0 : Y);
}

void hrz_mjd_to_gps_week(double mjd, int32_t* seconds, int32_t* week) {
  const double d = mjd - 44244.0;
  int32_t w = static_cast<int32_t>(std::trunc(d / 7.0));
  int32_t s = static_cast<int32_t>(std::trunc((d - 7.0 * w) * 86400.0 + 0.5));
  // Rounding can reach the end of the week: d = 6.999999 gives 604800, stored as second 0 of week
  // 1.
  if (s == 604800) {
    s = 0;
    ++w;
  }
  *seconds = s;
  *week = w;
}

double hrz_deg_to_rad(double degrees) { return std::fmod(degrees, 360.0) * kHrzPi / 180.0; }

double hrz_gmst_iau2000(double t_ut1, double t_tt) {
  const double Du = t_ut1 - 51544.5;
  // The whole turn per day is taken from the day fraction alone, so large day counts cost less
  // precision. Rotation uses UT1, while the polynomial p, in arcseconds, uses TT.
  const double era =
      kTwoPi * std::fmod(0.779057273264 + 0.00273781191135448 * Du + std::fmod(Du, 1.0), 1.0);
  const double T = (t_tt - 51544.5) / 36525.0;
  const double p =
      0.014506 + T * (4612.15739966 + T * (1.39667721 + T * (-0.00009344 + T * 0.00001882)));
  return wrap_positive(era + p * kHrzPi / 648000.0);
}

double hrz_gmst_iau1982(double t_ut1) {
  const double T = (t_ut1 - 51544.5) / 36525.0;
  // S is in seconds of time, 43200 to a half turn. The last term is the UT1 time of day; the 43200
  // in it is there because T counts from noon.
  const double S = 24110.54841 + 8640184.812866 * T + 0.093104 * T * T - 6.2e-6 * T * T * T +
                   std::fmod(T * 3155760000.0 + 43200.0, 86400.0);
  return wrap_positive(S / 43200.0 * kHrzPi);
}

double hrz_sidereal_angle(int mode, double t_ut1, double t_tt, double addend_1982,
                          double addend_2000) {
  hrz_gen_lock lock(HRZ_LOCK_SIDEREAL);
  if (mode == 1) return hrz_gmst_iau1982(t_ut1) + addend_1982;
  return hrz_gmst_iau2000(t_ut1, t_tt) + addend_2000;
}

void hrz_delaunay_doodson(double t, double theta_g, double dl[5], double dd[6]) {
  const double T = (t - 51544.5) / 36525.0, T2 = T * T, T3 = T2 * T;
  const double l = 2.3555483935439407 + 8328.691422883896 * T + 0.00015179516355539571 * T2 +
                   3.1028075591010306e-07 * T3;
  const double lp = 6.240035939326023 + 628.3019560241842 * T - 4.84813681109536e-06 * T2 -
                    5.817764173314432e-08 * T3;
  const double F = 1.6279019339719611 + 8433.466158318453 * T - 6.427174970469119e-05 * T2 +
                   5.332950492204896e-08 * T3;
  const double D = 5.198469513579923 + 7771.377146170642 * T - 3.340851076525813e-05 * T2 +
                   9.211459941081184e-08 * T3;
  const double Om = 2.1824386243609943 - 33.75704593375351 * T + 3.614285992671591e-05 * T2 +
                    3.878509448876288e-08 * T3;
  dl[0] = l;
  dl[1] = lp;
  dl[2] = F;
  dl[3] = D;
  dl[4] = Om;
  // The sums are not reduced to one turn: at T = 0, s is about 3.810 and s - D about -1.388, so
  // negative values are normal.
  const double s = F + Om;
  dd[0] = s;
  dd[1] = s - D;
  dd[2] = s - l;
  dd[3] = -Om;
  dd[4] = s - D - lp;
  dd[5] = theta_g + kHrzPi - s;
}
