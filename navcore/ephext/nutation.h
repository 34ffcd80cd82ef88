// IAU 2000A nutation of date (the first 1000 terms of the model context's
// 1365-term series) with the equation of the equinoxes, directly or cached
// on a grid of nodes and interpolated linearly. Epochs are MJD of TT;
// angles radians. The cache is guarded by generator lock 6; any thread.
#pragma once

#include <cstdint>

constexpr int kHrzNutationTerms = 1365;
constexpr int kHrzNutationSummed = 1000;

// The series at t from the model context block: dpsi and deps (radians,
// with the block's linear corrections) and the complementary terms of the
// equation of the equinoxes (radians).
void hrz_nutation_series(double t, const uint8_t* context, double results[3]);
// N = R1(-eps) R3(-dpsi) R1(eps0) at t, stored transposed (row i holds
// column i of N), and the equation of the equinoxes.
void hrz_nutation_matrix(double t, double Nt_out[9], double* eqeq_out, const uint8_t* context);
// Row-major N and the equation of the equinoxes at t, interpolated between
// nodes h hours apart: 0, or 24 when mode is not 2 (nothing written).
int hrz_nutation_cached(int mode, double h, double t, double N_out[9], double* eqeq_out,
                        const uint8_t* context);
// Empties the cache at the next call.
void hrz_nutation_cache_reset();
