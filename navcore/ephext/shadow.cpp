#include "shadow.h"

#include <algorithm>
#include <cmath>

#include "vecmat.h"

namespace {

constexpr double kMoonRadius = 1738000.0;
constexpr double kSunRadius = 696000000.0;
constexpr double kShadowRadius = 6367395.1;

}  // namespace

void hrz_moon_shadow(const double sat[3], const double moon[4], const double sun[4],
                     double* visible, double* depth, double* gap_outer, double* gap_inner) {
  const double m[3] = {moon[0] - sat[0], moon[1] - sat[1], moon[2] - sat[2]};
  const double s[3] = {sun[0] - sat[0], sun[1] - sat[1], sun[2] - sat[2]};
  double dot, nm, ns;
  hrz_dot_and_norms(m, s, &dot, &nm, &ns);
  const double theta = std::acos(std::clamp(dot / (nm * ns), -1.0, 1.0));
  const double rm = kMoonRadius / nm, rs = kSunRadius / ns;
  *gap_outer = theta - (rm + rs);
  *gap_inner = theta - std::fabs(rm - rs);
  if (*gap_outer >= 0.0) {
    *visible = 1.0;
    *depth = 0.0;
  } else if (*gap_inner <= 0.0) {
    *visible = std::max(0.0, 1.0 - rm * rm / (rs * rs));
    *depth = std::min(rm / rs, 1.0);
  } else {
    const double x = std::clamp(0.5 * (theta - (rs * rs - rm * rm) / theta), -rm, rm);
    const double y = std::clamp(theta - x, -rs, rs);
    const double area = rm * rm * std::acos(x / rm) - x * std::sqrt(rm * rm - x * x) +
                        rs * rs * std::acos(y / rs) - y * std::sqrt(rs * rs - y * y);
    *visible = 1.0 - area / (kHrzPi * rs * rs);
    *depth = (rm + rs - theta) / (2.0 * rs);
  }
}

int hrz_earth_shadow_test(const double sat[3], const double sun[4], int* flag) {
  const double r = std::sqrt(hrz_dot3(sat, sat));
  const double c = hrz_dot3(sat, sun) / (r * sun[3]);
  *flag = (c < 0.0 && r * std::sqrt(std::max(0.0, 1.0 - c * c)) < kShadowRadius) ? 1 : 0;
  return *flag;
}
