// Shadow functions of the radiation-pressure model: the visible fraction of
// the solar disc past the Moon, and the Earth's cylindrical shadow.
// Positions in metres (integration frame); Sun and Moon carry their
// distances as a fourth value. Any thread.
#pragma once

// visible in [0, 1]; gap_outer = theta - (rho_m + rho_s) and gap_inner =
// theta - |rho_m - rho_s| (radians, negative when the discs overlap); depth
// the overlap depth.
void hrz_moon_shadow(const double sat[3], const double moon[4], const double sun[4],
                     double* visible, double* depth, double* gap_outer, double* gap_inner);
// *flag = 1 when sat is in the Earth's cylindrical shadow, else 0; returns it.
int hrz_earth_shadow_test(const double sat[3], const double sun[4], int* flag);
