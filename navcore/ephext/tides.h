// Solid-Earth and pole tides as corrections to the normalised geopotential
// coefficients up to degree 4 (nominal elastic Love numbers, the main
// diurnal degree-2 order-1 terms, the pole tide), evaluated on the geometry
// of the gravity field's last full evaluation. Generator thread only.
#pragma once

constexpr int kHrzTideCoeffs = 15;  // (n, m) for 0 <= m <= n <= 4 at n(n+1)/2 + m

// The corrections for the Earth-fixed Sun and Moon (metres), the epoch t
// (MJD of GPS time), the sidereal angle theta_g, polar motion xp, yp
// (radians) and the permanent-tide switch.
void hrz_tide_corrections(const double sun_ef[3], const double moon_ef[3], double t, double theta_g,
                          double xp, double yp, int permanent_tide, double dC[kHrzTideCoeffs],
                          double dS[kHrzTideCoeffs]);
// Adds the tidal acceleration at r_ef (Earth-fixed, m/s^2) to acc. Sun and
// Moon are in the integration frame and taken to the Earth-fixed one by
// WR N P (row-major). Returns the gravity field's status (2 on the polar
// axis, nothing added then).
int hrz_solid_tides(const double r_ef[3], const double sun[3], const double moon[3], double t,
                    double theta_g, const double P[9], const double N[9], const double WR[9],
                    double xp, double yp, int permanent_tide, double acc[3]);
