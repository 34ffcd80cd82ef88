/*
 * Turns positions, velocities and lines of sight into local-frame quantities. For a satellite
 * direction, look_sincos must run first, because look_angles reads only the sine and cosine pairs
 * it leaves and derives radians, degrees and whole degrees from them. The remaining functions
 * stand alone and give heading, distance and error figures from plain arguments. Much of the
 * arithmetic is narrowed to float, which is why several results are clamped before a square root
 * or a division.
 */
#include "solution/nav_math/local_frame.h"

#include <cmath>

#include "solution/nav_math/vec.h"

void ned_matrix(double lat, double lon, float m[9]) {
  const float sp = static_cast<float>(std::sin(lat)), cp = static_cast<float>(std::cos(lat));
  const float sl = static_cast<float>(std::sin(lon)), cl = static_cast<float>(std::cos(lon));
  m[0] = -sp * cl;
  m[1] = -sp * sl;
  m[2] = cp;
  m[3] = -sl;
  m[4] = cl;
  m[5] = 0.0f;
  m[6] = -cp * cl;
  m[7] = -cp * sl;
  m[8] = -sp;
}

namespace {

// Clamps a sine/cosine member that reached +-1 and zeroes its partner.
bool clamp_unit(float* x, float* partner) {
  if (*x >= 1.0f || *x <= -1.0f) {
    *x = *x > 0 ? 1.0f : -1.0f;
    *partner = 0.0f;
    return true;
  }
  return false;
}

int16_t round_deg(float deg) {
  // The cast truncates toward zero, so negative values need the extra step: -2.6 becomes -2.1,
  // then -2, then -3.
  int v = static_cast<int>(deg + 0.5f);
  if (deg < -0.5f) v -= 1;
  return static_cast<int16_t>(v);
}

}  // namespace

void look_sincos(const double los_ned[3], look_angle* az, look_angle* el) {
  el->sin = static_cast<float>(-los_ned[2]);
  // Rounding to float can push the sine to 1 or past it; clamping here keeps the square root below
  // real.
  if (el->sin >= 1.0f || el->sin <= -1.0f) {
    el->sin = el->sin > 0 ? 1.0f : -1.0f;
    el->cos = 0.0f;
  } else {
    el->cos = static_cast<float>(std::sqrt(static_cast<double>(1.0f - el->sin * el->sin)));
  }
  // Straight up or down has no azimuth. North is chosen, which also avoids dividing by zero.
  if (el->cos == 0.0f) {
    az->sin = 0.0f;
    az->cos = 1.0f;
    return;
  }
  az->sin = static_cast<float>(los_ned[1] / el->cos);
  az->cos = static_cast<float>(los_ned[0] / el->cos);
  if (!clamp_unit(&az->sin, &az->cos)) clamp_unit(&az->cos, &az->sin);
}

void look_angles(look_angle* az, look_angle* el) {
  el->rad = static_cast<float>(std::asin(static_cast<double>(el->sin)));
  el->deg = el->rad * kRadToDeg;
  el->deg_int = round_deg(el->deg);
  if (std::fabs(az->sin) <= 1e-5f && std::fabs(az->cos) <= 1e-5f) {
    az->rad = 0.0f;
    az->deg = 0.0f;
    az->deg_int = 0;
    return;
  }
  az->rad = static_cast<float>(std::atan2(static_cast<double>(az->sin), static_cast<double>(az->cos)));
  az->deg = az->rad * kRadToDeg;
  if (az->deg < 0.0f) az->deg += 360.0f;
  int v = static_cast<int>(az->deg + 0.5f);
  // 359.7 rounds up to 360, which is the same direction as 0; the result stays within 0..359.
  if (v == 360) v = 0;
  az->deg_int = static_cast<int16_t>(v);
}

void vec3_hnorm_norm(const double v[3], float* horizontal, float* total) {
  const float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]), z = static_cast<float>(v[2]);
  const float h2 = x * x + y * y;
  *horizontal = static_cast<float>(std::sqrt(static_cast<double>(h2)));
  *total = static_cast<float>(std::sqrt(static_cast<double>(h2 + z * z)));
}

float heading_from_ne(double north, double east) {
  if (std::fabs(north) <= 0.0005 && std::fabs(east) <= 0.0005) return 0.0f;
  float h = static_cast<float>(std::atan2(east, north)) * kRadToDeg;
  if (h < 0.0f) h += 360.0f;
  return h;
}

float heading_variance(double vn, double ve, float var_n, float var_e) {
  float n2 = static_cast<float>(vn) * static_cast<float>(vn);
  float e2 = static_cast<float>(ve) * static_cast<float>(ve);
  // Near standstill both squares are raised to a floor, so the variance becomes large but finite
  // instead of dividing by zero.
  if (n2 < 1e-4f && e2 < 1e-4f) {
    n2 = 1e-4f;
    e2 = 1e-4f;
  }
  const float k = kRadToDeg / (n2 + e2);
  // First-order propagation of atan2(ve, vn) with no north-east covariance. With vn 10, ve 0 and
  // var_e 0.01, n2 * var_e is 1 and k is 0.573, giving 0.328 degrees squared.
  return (n2 * var_e + e2 * var_n) * (k * k);
}

float llh_hdist2(const double a[2], const double b[2], float cos_lat) {
  // Subtracting in double before narrowing keeps small separations that float radians would lose.
  const float dn = static_cast<float>(a[0] - b[0]) * 6378137.0f;
  const float de = static_cast<float>(a[1] - b[1]) * 6378137.0f * cos_lat;
  return dn * dn + de * de;
}

void error_ellipse(float va, float vb, float cov, float* major, float* minor, float* angle_deg) {
  const float d = va - vb;
  // Equal variances with negligible covariance form a circle, which has no preferred direction, so
  // the angle is set to 0.
  if (d == 0.0f && std::fabs(cov) <= va * 0.0001f) {
    *angle_deg = 0.0f;
    *major = *minor = static_cast<float>(std::sqrt(static_cast<double>(va)));
    return;
  }
  const float th = static_cast<float>(std::atan2(static_cast<double>(2.0f * cov), static_cast<double>(d))) / 2.0f;
  float angle = th * kRadToDeg;
  const float c = static_cast<float>(std::cos(static_cast<double>(th)));
  const float s = static_cast<float>(std::sin(static_cast<double>(th)));
  const float p = c * c * d;
  const float q = 2.0f * c * s * cov;
  // l1 is the variance along the direction th and l2 the variance across it; together they add up
  // to va + vb. For va 1, vb 4 and cov 0, th is 90 degrees, l1 is 4 and l2 is 1.
  float l1 = p + vb + q;
  float l2 = va - p - q;
  // Rounding can make the variance of a very thin ellipse slightly negative, and the square roots
  // need a non-negative value.
  if (l1 < 0.0f) l1 = 1e-6f;
  if (l2 < 0.0f) l2 = 1e-6f;
  if (l1 > l2) {
    *major = static_cast<float>(std::sqrt(static_cast<double>(l1)));
    *minor = static_cast<float>(std::sqrt(static_cast<double>(l2)));
  } else {
    angle += 90.0f;
    *major = static_cast<float>(std::sqrt(static_cast<double>(l2)));
    *minor = static_cast<float>(std::sqrt(static_cast<double>(l1)));
  }
  if (angle > 180.0f) angle -= 180.0f;
  // An axis has no sign, so half a turn changes nothing: va 2, vb 2 and cov -1 give -45, reported
  // as 135.
  if (angle < 0.0f) angle += 180.0f;
  *angle_deg = angle;
}
