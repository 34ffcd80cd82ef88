// Measurement selection and the error models of the three measurement kinds
// (pseudorange, Doppler, delta range): which channels may contribute, and the
// error variance each measurement carries. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct sv_state_table;

// Inputs of the error models for one channel.
struct nav_err_in {
  uint32_t source;  // configuration source index 0..5
  int a;            // C/N0 (dB-Hz)
  int b;            // trend value
  int c;            // reference level
  int r, t;         // lock-time counters
  int u;            // count
  int v;            // multipath counter
  int l;            // last C/N0
  int w;            // signal byte
  bool flag;
  bool strong;      // strong-signal table
  bool corr_flag;   // the SV table's correction flag
};

// Pseudorange variance (m^2); *base gets the table part.
float pr_error_model(const nav_err_in* in, float* base);
// Doppler variance pair ((m/s)^2): base and additional.
void dr_error_model(const nav_err_in* in, float pair[2]);
// Delta-range variance pair (m^2) from C/N0 a, reference c and lock count.
void fd_error_model(int a, int c, int lock, float pair[2]);

// The error-model inputs of channel k of the epoch.
nav_err_in nav_channel_err_in(const nav_epoch_work* w, int k, uint32_t source);
// Fills the per-channel model pairs of the three kinds for the candidates.
void pr_error_model_all(nav_epoch_work* w, uint32_t source);
void dr_error_model_all(nav_epoch_work* w, uint32_t source);
void fd_error_model_all(nav_epoch_work* w);

// Candidate test and per-kind choice: marks w->candidate, counts them, and
// sets has_meas of the pseudorange and Doppler blocks. flagged (may be null)
// lowers the C/N0 mask of its SVs to 9; high_mask raises it to 40. Returns the
// selection result byte.
uint8_t nav_select_measurements(const sv_state_table* orbits, const uint8_t* flagged,
                                bool high_mask, uint32_t excl_mask,
                                const ruk_nav_filter_state* f, nav_epoch_work* w);
