// Predictions of the acquisition-assistance table from the engine's own
// orbits: range, Doppler and Doppler rate of one SV with their
// uncertainties, the SV's elevation and azimuth, and the table entry built
// from a prediction.
#pragma once

#include <cstdint>

#include "satdata/meas/aa_table.h"

struct sv_state;

struct aa_prediction {
  uint8_t valid;
  uint8_t sv;
  uint8_t eph_kind;      // 0 none, 1 or 2: from an ephemeris of that kind
  uint32_t age_ms;       // age of the position and time the prediction rests on
  double range;          // m, with the clocks and a troposphere allowance
  double accuracy;       // range accuracy value (m) graded into the entry's quality
  double range_unc;      // m (three sigma)
  double doppler;        // Hz
  double doppler_unc;    // Hz
  double doppler_rate;   // Hz/s
  double extra;          // Doppler without the receiver's velocity, Hz
};

// Where the prediction is made from.
struct aa_receiver {
  double pos[3];         // m, ECEF
  double vel[3];         // m/s, ECEF
  double clock_bias;     // s
  double clock_drift;    // s/s
  double h_unc, v_unc;   // m
  double vel_unc;        // m/s
  double drift_unc;      // m/s: the clock drift's uncertainty as a range rate
  int time_class;        // 0..11
};

// Predicts SV state `st` at (week, tow) seen from `rx` at elevation `elev`
// (whole degrees); mode 1 treats the horizontal uncertainty as a bias.
// The prediction's valid byte is 0 when the state cannot be moved there.
void aa_predict_sv(int16_t week, double tow, const sv_state* st, const aa_receiver* rx, int elev, int mode,
                   aa_prediction* out);

// Elevation (degrees, -90..90) and azimuth (0..359) of the SV at `sv_pos`
// from the receiver at `rx_pos` (ECEF); 0 when either position is unusable.
int aa_sv_elevation(const double rx_pos[3], const double sv_pos[3], int8_t* elev, int16_t* azim);

// Entry settings of aa_entry_build.
struct aa_build_settings {
  uint16_t doppler_limit;   // Hz: the widest window
  int16_t doppler_centre;   // Hz: the window's centre when the prediction is too loose
  uint16_t extra_window;    // Hz added to the window
  uint8_t fixed_window;     // take the three-sigma table window
  float fixed_window_m;     // m/s of that table
  uint8_t speed_unknown;    // the speed source is unknown
  float speed;              // m/s
  uint8_t clock_option;     // clock window option
  uint8_t nav_mode;         // navigation mode (0x44 takes 100 Hz with the clock option)
  uint8_t wide_search;
  uint32_t reset_mask;      // SVs whose kind-1 ephemeris is not trusted
  uint32_t trusted_mask;    // SVs whose kind-2 ephemeris is trusted
  uint8_t trust_flag;       // apply the trusted mask
  uint8_t alm_weeks_old;    // weeks since the stored almanac (SVs without ephemeris)
};

// Fills `e` from `p` for `tick` at receiver time of week `tow`; returns the
// entry's valid byte.
uint8_t aa_entry_build(uint32_t tick, const aa_build_settings* s, const aa_prediction* p, double tow, aa_entry* e);
