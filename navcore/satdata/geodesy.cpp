/*
 * Converts positions between ECEF and geodetic coordinates on a datum, and keeps GPS times as a
 * week and a time of week. The datum shift is added on the way to latitude and longitude and taken
 * off on the way back, so a round trip needs the same datum record in both calls. Angles are in
 * radians and lengths in metres.
 */
#include "satdata/geodesy.h"

#include <cmath>

namespace {

void mat3_mul_vec(const double m[9], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

}  // namespace

geo_datum geo_datum_wgs84() {
  geo_datum d{};
  d.a = 6378137.0;
  double f = 1.0 / 298.257223563;
  d.a2 = d.a * d.a;
  d.e2 = f * (2.0 - f);
  d.e4 = d.e2 * d.e2;
  d.one_minus_e2 = 1.0 - d.e2;
  return d;
}

void geo_ecef_to_llh(const double ecef[3], const geo_datum* d, double llh[3]) {
  double p[3] = {ecef[0], ecef[1], ecef[2]};
  if (d->index != 0) {
    p[0] += d->dx;
    p[1] += d->dy;
    p[2] += d->dz;
    if (d->rotation) {
      double r[3];
      // The product is added to the position, so m holds just the small departure from identity; a
      // full rotation matrix would roughly double the coordinates.
      mat3_mul_vec(d->m, ecef, r);
      for (int i = 0; i < 3; ++i) p[i] += r[i];
    }
  }
  const double x = p[0], y = p[1], z = p[2];
  const double rho2 = x * x + y * y;
  const double A = rho2 / d->a2;
  const double B = z * z / d->a2;
  const double r = B * d->one_minus_e2;
  const double e4 = d->e4;
  // k is defined by tan(lat) = (1 + k) z / rho and is the root of the quartic below. On the
  // ellipsoid's surface it equals e2 / (1 - e2), so e2 is a close start for the three Newton
  // steps.
  double k = d->e2;
  for (int i = 0; i < 3; ++i) {
    double f = r * k * k * k * k + 2 * r * k * k * k + (A + r - e4) * k * k - 2 * e4 * k - e4;
    double fp = 4 * r * k * k * k + 6 * r * k * k + 2 * (A + r - e4) * k - 2 * e4;
    if (fp == 0) break;
    k -= f / fp;
  }
  if (std::fabs(x) >= 0.001 || std::fabs(y) >= 0.001) {
    llh[1] = std::atan2(y, x);
    llh[0] = std::atan2((1 + k) * z, std::sqrt(rho2));
  } else {
    // Within 1 mm of the polar axis the longitude has no meaning and is set to 0; at the Earth's
    // centre the latitude is 0 too.
    llh[1] = 0;
    llh[0] = std::fabs(z) < 0.001 ? 0 : std::atan2((1 + k) * z, std::sqrt(rho2));
  }
  // The bracket vanishes on the surface, where k = e2 / (1 - e2). The division needs an ellipsoid
  // with e2 above zero.
  llh[2] = d->a * (1 - k * d->one_minus_e2 / d->e2) * std::sqrt(A / ((1 + k) * (1 + k)) + B);
}

void geo_llh_to_ecef(const double llh[3], const geo_datum* d, double ecef[3]) {
  const double s = std::sin(llh[0]), c = std::cos(llh[0]);
  const double n = d->a / std::sqrt(1 - d->e2 * s * s);
  ecef[0] = (n + llh[2]) * c * std::cos(llh[1]);
  ecef[1] = (n + llh[2]) * c * std::sin(llh[1]);
  ecef[2] = (n * d->one_minus_e2 + llh[2]) * s;
  if (d->index != 0) {
    ecef[0] -= d->dx;
    ecef[1] -= d->dy;
    ecef[2] -= d->dz;
    if (d->rotation) {
      double r[3];
      // Applies m to the position already shifted back, which undoes the rotation to first order
      // in m.
      mat3_mul_vec(d->m, ecef, r);
      for (int i = 0; i < 3; ++i) ecef[i] -= r[i];
    }
  }
}

void gps_time_add(double seconds, double* tow, int16_t* week) {
  double t = *tow + seconds;
  int w = *week;
  // Whole weeks at once, so a large offset does not loop for long.
  if (t >= 604800.0 || t < 0) {
    double weeks = std::floor(t / 604800.0);
    t -= weeks * 604800.0;
    w += static_cast<int>(weeks);
  }
  // Catches rounding: a t of -1e-12 plus one week rounds to exactly 604800, which must become 0 of
  // the next week.
  while (t >= 604800.0) {
    t -= 604800.0;
    ++w;
  }
  while (t < 0) {
    t += 604800.0;
    --w;
  }
  *tow = t;
  *week = static_cast<int16_t>(w);
}

void gps_time_from_calendar(int year, int month, int day, int hour, int minute, double seconds,
                            int16_t* week, double* tow) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // j counts years from 1980, so j % 100 == 20 marks the century years: 2000 (20) is a leap year,
  // 2100 (120) is not.
  auto leap = [](int j) { return j % 100 == 20 ? j % 400 == 20 : j % 4 == 0; };
  int y = year - 1980;
  int l = 0;
  for (int j = 0; j <= y; ++j)
    if (leap(j)) ++l;
  // The loop counted the current year's leap day, which has not yet come in January or February.
  if (y >= 0 && leap(y) && month <= 2) --l;
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  // Days since 6 January 1980. For 1 March 2000: 7300 + 1 + 59 - 6 + 6 = 7360, which is week 1051,
  // day 3.
  long d = 365L * y + day + kBefore[month - 1] - 6 + l;
  // Rounds down for dates before the GPS epoch: day -1 gives week -1 and day 6.
  long w = d >= 0 ? d / 7 : (d - 6) / 7;
  long rem = d - w * 7;
  *week = static_cast<int16_t>(w);
  *tow = rem * 86400.0 + hour * 3600.0 + minute * 60.0 + seconds;
}

void local_radii(double lat, double radii[2]) {
  const geo_datum d = geo_datum_wgs84();
  const double s = std::sin(lat);
  const double w2 = 1.0 - d.e2 * s * s;
  const double n = d.a / std::sqrt(w2);
  double east = n * std::cos(lat);
  // The parallel shrinks to nothing at the poles; the floor lets callers divide by this radius.
  if (east < 1.0) east = 1.0;
  radii[0] = east;
  radii[1] = d.a * d.one_minus_e2 / (w2 * std::sqrt(w2));
}
