// The navigation filter's per-epoch records: the position-velocity-time
// record `nav_pvt`, the per-channel geometry, the per-kind channel blocks
// (pseudorange, Doppler, delta range) and the epoch work record
// `nav_epoch_work` that carries the epoch's data between the filter stages.
// State vector (1-based): 1 clock bias (m), 2 clock drift (m/s), 3 time-tag
// error (ms), 4..6 ECEF position (m), 7..9 ECEF velocity (m/s). Residuals
// are predicted minus measured, so the state corrections the updates leave
// are subtracted from the solution. Engine thread only.
#pragma once

#include <cstdint>

constexpr int NAV_CH = 32;
constexpr int NAV_STATES = 9;
constexpr int NAV_UD = 45;      // packed U-D factors of the nine states
constexpr int NAV_UD_AUG = 55;  // factors, nine corrections and the last residual
constexpr float kNavMaxAcc = 9999000.0f;

// Accuracy outputs of the epoch (m, m/s, degrees), at most kNavMaxAcc.
enum nav_acc_index {
  ACC_N, ACC_E, ACC_H, ACC_D, ACC_3D, ACC_CLOCK, ACC_TIME, ACC_SPEED, ACC_HEADING, ACC_DRIFT,
  NAV_ACC_COUNT
};

struct nav_pvt {
  double tow;           // s of week
  uint32_t tick;        // ms
  float dt;             // s since the previous epoch
  double pos[3];        // ECEF m
  double vel[3];        // ECEF m/s
  double clock_bias;    // s
  double clock_drift;   // s/s
  double llh[3];        // lat, lon (rad), height above the ellipsoid (m)
  double geoid_sep;     // m
  double vel_ned[3];    // m/s
  float ned[9];         // ECEF to north-east-down, by rows
  float cos_lat;
  float speed3d;
  float speed_h;
  float heading;        // degrees 0..360
  uint32_t prev_tick;
  int16_t week;
  uint32_t time_class;  // 0..11
};

// Line of sight (receiver to SV, unit), the delta-range position partials and
// the range's partial with respect to the time-tag error (m per ms).
struct nav_geometry {
  float los[3];
  float dpos[3];
  float time_partial;
};

// One measurement kind's channels. Rejection codes: 0 none, 1 taken out after
// the post-fit test, 2 marked bad by it, 3 re-applied, 4 gated out, 6
// screened out, 7 residual out of range.
struct nav_kind_block {
  uint8_t corrections_in_use;
  uint8_t rows_built;
  uint8_t n_used;
  float gate;            // squared multiple of sigma
  float scale_out[3];    // mean normalised residual, smoothed scale, test statistic
  float stat_weight;
  uint8_t has_meas[NAV_CH];
  uint8_t row_built[NAV_CH];
  uint8_t in_use[NAV_CH];
  uint8_t code[NAV_CH];
  float base_var[NAV_CH];
  float added_var[NAV_CH];
  float model_var[NAV_CH];
  float resid[NAV_CH];
  float r[NAV_CH];       // measurement variance
  float s[NAV_CH];       // predicted innovation variance r + h'Ph
  float post[NAV_CH];    // post-fit residual
  float post_var[NAV_CH];
  float post_w[NAV_CH];  // normalised post-fit statistic
  uint8_t taken_out;     // measurements taken out by the post-fit test
  uint32_t screened;
};

// Channel values copied from the measurement set at the snapshot.
struct nav_channel_in {
  uint8_t sv;             // 1..32, other values empty
  uint8_t cn0;            // dB-Hz
  uint8_t ref_cn0;        // reference C/N0 level of the channel
  uint8_t lock_grade;     // 64 best, 49 the lowest strong grade
  uint8_t lock_byte;      // the chip's lock byte of the channel
  uint16_t state;         // channel tracking state word
  uint16_t track_flags;   // the chip's tracking flag word
  uint32_t signal;        // signal value (class)
  uint16_t lock_a;        // lock-time counters
  uint16_t lock_b;
  uint16_t cont;          // uninterrupted carrier tracking
  uint16_t track_count;   // epochs tracked
  uint16_t locked_count;  // of which locked
  uint8_t has_pr;
  uint8_t has_dopp;
  double pr;              // m
  float doppler;          // Hz
  double phase;           // cycles
};

// One pseudo-measurement of the epoch (a value known from elsewhere or
// assumed). The horizontal record holds latitude and longitude (rad) in
// value and north, east variances and their cross term in var.
struct nav_constraint {
  uint8_t active;
  uint32_t source;   // 1 host or stored clock value, 2 stored or default value
  uint32_t cls;      // 0..2, 2 the most trusted
  uint32_t tick;     // ms at which the value holds
  double value[2];
  float var[3];
  float saved_var[2];
  float gate;        // squared multiple of the innovation's sigma
  uint8_t applied;   // 1 applied, 2 applied with a reduced weight (rejected)
};

// Pseudo-measurement records of the epoch, in the order they are built.
enum nav_constraint_index { NC_TIME, NC_BIAS, NC_DRIFT, NC_HORIZ, NC_HEIGHT, NC_VHOLD, NC_COUNT };

struct nav_epoch_work {
  // Snapshot of the epoch.
  uint32_t tick;
  int32_t dt_ms;
  uint32_t time_class;
  uint8_t status_byte;    // copied to time_valid of the GPS time record
  int16_t week;
  double tow;
  int32_t clock_adjust_ms;
  uint8_t assisted;       // the engine runs in its assisted mode
  uint8_t free_time;      // the time-tag error is solved for
  nav_channel_in ch[NAV_CH];
  uint8_t lock_ratio[NAV_CH];
  uint8_t usable[NAV_CH];
  uint8_t strong_lock[NAV_CH];
  uint8_t long_lock[NAV_CH];
  uint8_t many_eph;
  uint8_t engine_flag;
  nav_pvt pvt;
  // Geometry and measurement blocks.
  nav_geometry geo[NAV_CH];
  uint8_t candidate[NAV_CH];
  uint32_t n_candidates, n_candidates_strong;
  float pr_model[NAV_CH][2];    // error model pairs (base, additional)
  float dr_model[NAV_CH][2];
  float fd_model[NAV_CH][2];
  nav_kind_block kind[3];       // pseudorange, Doppler, delta range
  float elevation[NAV_CH];      // degrees, -99 unknown
  float azimuth[NAV_CH];        // degrees
  float iono[NAV_CH];           // m
  float snap_resid[NAV_CH];
  uint8_t snap_valid[NAV_CH];
  uint8_t consistency;
  uint32_t verdict;             // 0 none, 1 outliers marked, 2 all marked
  uint8_t pr_code[NAV_CH];      // exclusion and trial codes per channel
  uint8_t dr_code[NAV_CH];
  uint8_t selection_result;
  uint32_t selection_value;
  // Fix quality.
  uint8_t pos_held;
  uint32_t solution_class;
  uint32_t fix_code;
  uint32_t vel_code;
  uint32_t sv_used;
  uint32_t dopp_used;
  uint8_t conv[NAV_STATES];
  uint32_t ms_since_good_fix;
  uint8_t bad_geometry;
  // Covariance figures (states 1..9, position and velocity north-east-down).
  float default_var[NAV_STATES];
  float factor_var[NAV_STATES];
  float noisy_var[NAV_STATES];
  float sigma[NAV_STATES];
  float ne_cov;
  float out_var[NAV_STATES];
  float proc_noise[NAV_STATES];
  float prior_var[NAV_STATES];  // variances before the measurement updates
  // Accuracy outputs.
  float acc[NAV_ACC_COUNT];     // by nav_acc_index
  float ellipse[3];             // semi-major, semi-minor (m), orientation (degrees)
  float acc_prev_h;             // horizontal accuracy carried from the previous fix
  float dop[5];                 // G, P, H, V, T
  uint8_t time_result;
  float pos_corr_norm;
  float vel_corr_norm;
  uint8_t reinitialised;
  float ud_before[NAV_UD_AUG];  // working factors before the measurement updates
  // Pseudo-measurements and the epoch's fault and clock screening.
  nav_constraint con[NC_COUNT];
  uint8_t has_eph_in_use;       // a channel's SV in use has a broadcast ephemeris
  float vert_extra;             // extra vertical variance of the height rule (m^2)
  uint8_t clock_jump_check;     // the drift-ring jump test may run
  uint8_t channel_mark[NAV_CH]; // channels marked by the snapshot's consistency test
  double clock_correction_m;    // clock correction found by the channel model (0: none)
  uint16_t clock_quality;       // receiver clock quality word (300 and above: poor)
};

// Sets the nine values of a measurement row of `kind` (1 pseudorange, 2
// Doppler, 3 delta range over the interval t; other kinds give zeros).
void nav_meas_row(int kind, const nav_geometry* g, float t, float row[NAV_STATES]);
