// Pseudorange and Doppler residuals with their error variances for the
// navigation filter's measurement model, and the local earth radii that turn
// metres into latitude and longitude steps. No state of their own.
#pragma once

#include <cstdint>

#include "satdata/meas/meas_set.h"
#include "satdata/orbit/sv_state.h"
#include "solution/nav_math/local_frame.h"

// One kind's channel block (pseudoranges or Dopplers) of the filter epoch.
struct meas_kind_block {
  uint8_t corrections_in_use;          // differential corrections applied this epoch
  uint8_t rows_built;
  uint8_t n_in_use;
  uint8_t has_meas[MEAS_CHANNELS];     // the channel delivered this kind
  uint8_t row_built[MEAS_CHANNELS];
  uint8_t in_use[MEAS_CHANNELS];       // passed the range gate
  float base_var[MEAS_CHANNELS];       // the measurement's own variance
  float added_var[MEAS_CHANNELS];      // de-weighting added to it
  float model_var[MEAS_CHANNELS];      // variance of the prediction
  float residual[MEAS_CHANNELS];       // predicted minus measured (m or m/s)
  float r[MEAS_CHANNELS];              // total variance of the residual
};

// Differential corrections of the epoch, per channel.
struct dgps_chan_corr {
  uint8_t valid;        // 0 none, 1 full correction, 2 SBAS without the ionosphere
  uint8_t rate_valid;
  float rate_corr;      // m/s
  float rate_var;       // (m/s)^2
};

// The receiver's epoch state as the residuals use it.
struct meas_rx_state {
  double vel[3];       // m/s, ECEF
  double clock_bias;   // s
  double clock_drift;  // s/s
};

// The per-channel context of one residual.
struct meas_residual_in {
  int k;                       // channel 0..31
  const meas_rx_state* rx;
  const sv_state_ext* sv;      // SV state at the transmit time
  const dgps_chan_corr* corr;  // the channel's corrections
  uint8_t flag;                // the channel's flag byte
  uint8_t lock_byte;           // status byte 7 of the channel record
  uint8_t counter_hold;        // the filter's counter-hold byte
  uint32_t first_fix_tick;     // 0 before the first fix
};

// Pseudorange residual of channel in.k into blk. dgps_mode 2 is SBAS.
// tropo_zenith <= 0 means unknown. *corr_base gets -99999; *predicted (may be
// null) the predicted range with its troposphere.
void meas_pr_residual(const meas_residual_in& in, uint32_t dgps_mode, double measured,
                      double geo_range, float tropo_zenith, float iono_delay, float base_var,
                      const look_angle* el, double* corr_base, meas_kind_block* blk,
                      double* predicted);
// Doppler residual (m/s) of channel in.k into blk; los is the unit line of
// sight to the SV. Outputs (may be null): the predicted Doppler without the
// receiver's motion (Hz) and the predicted range rate (m/s).
void meas_dr_residual(const meas_residual_in& in, float measured_hz, const double los[3],
                      meas_kind_block* blk, float* predicted_hz, float* predicted_rate);

// out[0]: metres per radian of latitude; out[1]: of longitude (at least 1).
void earth_radii_approx(double lat, float out[2]);
