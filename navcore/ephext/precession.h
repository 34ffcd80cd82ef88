// IAU 1976 precession from the mean equator and equinox of J2000.0 to those
// of date, directly or from a cached pair of matrices interpolated linearly
// over a window. Epochs are MJD of TT. The cache is guarded by generator
// lock 5; any thread.
#pragma once

// The matrix at t, stored column by column (element (i, j) at 3j + i).
void hrz_precession_iau1976(double t, double P[9]);
// Row-major P_out interpolated between the matrices at the ends of the
// window of window_hours that holds t; the window moves to t (in whole
// windows from the reference epoch) unless mode is 1, which leaves P_out
// unchanged for a t outside the current window.
void hrz_precession_cached(int mode, double window_hours, double t, double P_out[9]);
// Empties the cache at the next call, whose epoch becomes the reference.
void hrz_precession_cache_reset();
