// A stored prediction turned into a satellite state at a time, and into the
// broadcast-style Keplerian elements of the predicted-ephemeris record
// (node longitude at the start of the GPS week, Earth-fixed convention).
// Any thread; the workspace must not change during a call.
#pragma once

#include <cstdint>

#include "model_image.h"
#include "store_file.h"

struct hrz_sv_elements {
  int16_t week;
  uint32_t toe;                       // seconds of week, a multiple of 16
  double M0, a, omega0, i0, e, argp;  // radians, metres
};

// Position and velocity (integration frame, m and m/s) from one segment at
// time modulo 7200 s: 1, or 0 for a null argument or a failed evaluation.
int hrz_segment_state(int32_t time, const double seg[3][kHrzSegmentCoeffs], double state[6]);
// The state at week/tow from the workspace's prediction: 1, or 0 when the
// generator mode is 0, the workspace holds no prediction or the time lies
// outside it.
int hrz_sv_state_at(int32_t week, int32_t tow, const hrz_sv_workspace* ws, double state[6]);
// The elements at week/tow (toe = tow with the low 4 bits cleared) and the
// index of the segment used: 1, or 0 on any refusal (as above, or a failed
// earth orientation, nutation, frame conversion or element conversion).
int hrz_sv_elements_at(int32_t week, int32_t tow, const hrz_sv_workspace* ws,
                       const hrz_model_areas* md, hrz_sv_elements* out, int* segment_out);
