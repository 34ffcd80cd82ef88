// Measurement model of the navigation filter: each channel's predicted range
// and range rate against the epoch's solution, the pseudorange and Doppler
// residuals with their variances in the per-kind blocks, the local direction
// of every SV, and the application of the epoch's corrections.
// Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/sv_state.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav/nav_dgps.h"
#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_sv_table;
struct iono_params;

// One channel's prediction: the SV state at the transmit time, range with
// the earth-rotation term, line of sight, look angles, ionospheric delay and
// tropospheric slant delay.
struct nav_chan_pred {
  sv_state_ext sv;
  double range;
  double los[3];
  look_angle el;
  float elev_deg, az_deg;
  float el_sin, el_cos, az_sin, az_cos;
  float iono;     // m
  float tropo;    // slant delay, m
  float tropo_zenith;
};

// L1 group delay (s) of the SV's broadcast ephemeris held in the SV table;
// 0 for a state not from an ephemeris or without a held one.
float nav_sv_group_delay(const ruk_sv_table* sv, int prn, const sv_state* st);
// Predicts channel measurement pr (m) at receiver time tag (week, tow) from the
// SV state and the solution; tgd (s) is taken off the SV clock. iono may be
// null (no ionospheric term). Returns 0 when the SV state cannot be moved to
// the transmit time.
int nav_channel_predict(const sv_state* st, float tgd, const nav_pvt* pvt, int16_t week,
                        double tow, double pr, const iono_params* iono, nav_chan_pred* out);

// Fills the pseudorange and Doppler blocks and the geometry of every
// candidate channel; keeps each channel's direction in the filter state.
// dgps (may be null) marks the channels whose differential corrections
// replace the atmosphere models and gives their rate corrections.
void nav_measurement_model(const sv_state_table* orbits, const ruk_sv_table* sv,
                           ruk_nav_filter_state* f, nav_epoch_work* w,
                           const nav_dgps_record* dgps = nullptr);

// Applies the epoch's corrections (subtracted, as residuals are predicted
// minus measured) to the epoch's solution for the trusted states.
void nav_state_apply(const float corr[NAV_STATES], const uint8_t conv[NAV_STATES],
                     ruk_nav_filter_state* f, nav_epoch_work* w);

// Inflates the working covariance by the pseudorange and Doppler noise scales
// above 1.05 and writes the epoch's output variances.
void nav_noise_scale_inflate(ruk_nav_filter_state* f, nav_epoch_work* w);

// Dilution of precision of the used pseudorange channels: w->dop gets GDOP,
// PDOP, HDOP, VDOP, TDOP (each at most 99.99, 0 when not positive).
void nav_dop_compute(nav_epoch_work* w);
float sqrt_capped(double v);
// One unit-weight measurement with row h into the 4 x 4 covariance p.
void dop_update_unit(double p[4][4], const double h[4]);
