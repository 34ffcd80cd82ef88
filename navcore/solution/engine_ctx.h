// The engine context: one process-wide record holding the session run state
// and pointers to the engine's sub-records, and the accessor family through
// which the engine's modules read and set single fields.
//
// Engine thread only; nothing here takes a lock. Getters return 1 unless
// stated; setters return 1 when the value was accepted and stored, 0 when it
// was rejected (nothing changed). Per-SV operations take SV numbers 1..32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "satdata/orbit/sv_state.h"
#include "satdata/rtcm/rtcm_input.h"
#include "satdata/sbas/sbas_corr.h"
#include "satdata/sbas/sbas_geo.h"
#include "satdata/subframe/decoder_state.h"
#include "solution/fix_output.h"
#include "solution/nav/nav_epoch.h"

constexpr int RUK_MAX_SV = 32;
constexpr int RUK_NMEA_RATES = 12;

enum ruk_run_state {
  RUN_SESSION_START = 2, RUN_PIPELINE_START = 3, RUN_RUNNING = 5, RUN_REINIT = 8, RUN_HALTED = 9
};

// ---- sub-records (the fields the accessors use; their owners add the rest) ----

// The chip's clock report of the epoch's end-of-epoch record, as taken.
struct ruk_chip_clock {
  uint8_t invalid;      // the chip's invalid flag
  uint16_t year;        // two digits
  uint16_t fields[6];   // month, day, hour, minute, second, sub-second (1/32768 s)
  uint32_t tick;        // chip tick (ms) at which the clock was read
  uint16_t samples;     // and the samples (16.368 MHz) past that ms
};

struct ruk_tick_record {
  uint32_t word0;
  uint32_t tick;         // current epoch tick (ms)
  ruk_chip_clock clock;  // the last epoch's clock report (all 0 before one)
};



struct ruk_sky_table {
  int8_t elevation[RUK_MAX_SV];  // degrees, -99 unknown
  int16_t azimuth[RUK_MAX_SV];   // degrees
  uint8_t sky_valid;             // the elevations come from a position
};


struct ruk_gps_time {
  uint8_t time_set_count;
  uint8_t request;
  uint8_t week_valid;
  int16_t week;
  double tow;
  uint32_t time_status;
  double clock_term;  // relative clock rate of the receiver (s/s)
  // Receiver time kept by measurement processing.
  uint8_t time_valid;
  uint8_t from_channel;      // the time was set from a channel
  uint32_t tick;             // ms at which tow holds
  uint32_t last_fix_tick;
  double clock_bias;         // s, held in tow
  uint8_t restart_mark;      // 1..3 frame-time check, 16 restart asked, 32 restarted
  uint8_t sf_time_mark;
  uint8_t decoded_chan[RUK_MAX_SV];  // non-zero while the channel's subframes are decoded
};

struct ruk_sv_table {
  uint8_t usable[RUK_MAX_SV];
  uint8_t alm_flag[RUK_MAX_SV];
  uint8_t alm[RUK_MAX_SV][40];
  uint8_t eph_state[RUK_MAX_SV];
  uint8_t eph[RUK_MAX_SV][100];
  uint8_t aux_flag;                    // predicted orbits in use
  uint8_t short_lock_check;            // the three/four-range short-lock check runs
  uint8_t option_request;  // 1: the chip option word is to be sent once
  ruk_utc_params utc;      // page 18 UTC parameters
  // Orbit-source state of each SV (orbit step and subframe decoding).
  uint8_t eph_bcast_mark[RUK_MAX_SV];  // the held ephemeris came from the broadcast
  uint8_t alm_mark[RUK_MAX_SV];        // an almanac is held
  uint8_t eph_expired[RUK_MAX_SV];
  uint8_t alm_expired[RUK_MAX_SV];
  uint32_t ext_source_mask;            // bit n: SV n + 1's ephemeris came from the extension
  uint32_t ext_timing_mask;
  uint32_t alm_checked_mask;           // predicted ephemeris checked against the almanac
  uint32_t new_pred_mask;              // new predictions to check against the old state
  uint32_t update_request_mask;        // recomputations asked by the consistency checks
  uint32_t ext_ref[RUK_MAX_SV];        // reference word of an extension ephemeris
  uint8_t replaced[RUK_MAX_SV];        // extension ephemeris replaced by the broadcast
  uint8_t predicted[RUK_MAX_SV];
  uint8_t pred_verdict[RUK_MAX_SV];    // 0 none, 1 agrees with the broadcast, 2 disagrees
  uint8_t pred_age_index[RUK_MAX_SV];
  uint8_t pred_kind[RUK_MAX_SV];
  uint8_t pred_table_index[RUK_MAX_SV];
  uint8_t orbit_recompute_count;
  uint32_t eph_recorded_mask;          // the SV's broadcast subframes are recorded
  uint32_t alm_to_send_mask;           // almanacs still to hand on
  iono_params iono;                    // page 18 ionosphere coefficients
  int32_t iono_time, utc_time;         // GPS seconds they were taken
  uint8_t iono_held, utc_held;
};

struct ruk_filter_input {
  uint8_t request;
  uint8_t sv_count;
  uint32_t word;
  uint8_t sv_flags[RUK_MAX_SV];
};

struct ruk_nav_config {
  uint8_t nav_mode;
  uint8_t option1;
  uint8_t osc_mode;
  uint8_t mode_lock;
  uint8_t manoeuvre;
  uint8_t session_param;
  uint8_t high_dyn_request;
  uint8_t request_timer_flag;
  uint32_t request_tick;
  uint8_t high_dyn_count;
  uint8_t secondary_mode;
  uint16_t setting16;
  uint32_t dgps_mode;
  uint8_t sbas_active;
  uint8_t setting1;
  uint32_t setting4;
  uint32_t setting5;
  uint8_t sbas_prn;
  uint32_t sbas_flag;
  // Doppler window choices of the GEO tracking check.
  uint8_t cfg_wide_doppler;
  uint8_t cfg_mid_doppler_a;
  uint8_t cfg_mid_doppler_b;
  uint32_t option_level;
  uint32_t datum;
  uint8_t nmea_rates[RUK_NMEA_RATES];
  uint8_t sv_mask[RUK_MAX_SV];
  uint32_t fix_interval;
  uint32_t fix_interval2;
  uint32_t fix_interval3;
  float fix_threshold1;
  float fix_threshold2;
  double stored_drift;
  float drift_uncertainty;
  float static_speed_threshold;
  uint8_t doppler_mismatch;   // three channels disagree with the assistance Doppler
  uint8_t strong_count;       // code-locked channels at 33 dB-Hz or more
  uint8_t outlier_mode;       // 1: Doppler outliers against assistance are marked
  uint8_t keep_lock;          // 1: Doppler mismatches keep their code lock
  uint8_t final_byte;
  uint8_t cmd35_once;  // 1: send chip command 35 at the next epoch
  uint8_t channel_mode_option;  // 1: channel mode 2 with any fix of type 4 or more
};

struct ruk_fix_record {
  uint8_t epoch_done;
  uint32_t fix_type;          // 0 none ... 4 2-D, 5 3-D
  uint32_t vel_quality;
  uint32_t solution_class;
  uint32_t fix_time_status;
  double tow;
  uint32_t tick;
  double pos_ecef[3];
  double vel_ecef[3];
  double clock_bias;          // s
  double clock_drift;         // s/s
  double lat, lon;            // rad
  double height;              // m above the ellipsoid
  double geoid_sep;
  float speed3d;
  float speed_h;
  float heading;
  int16_t week;
  uint32_t time_class;
  float dop[7];
  float pos_acc[5];
  float clock_bias_unc, clock_drift_unc;
  float vel_acc;
  float vel_unc2;
  float clock_unc;
  float acc_more[3];
  uint8_t status_bytes[21];   // [0] a priori position flag, [1] stored fix type, ...
  uint32_t dop_acc_block[10];
  uint8_t slot_sv[RUK_MAX_SV];
  uint32_t slot_signal[RUK_MAX_SV];
  uint8_t sv_list_a[RUK_MAX_SV];
  uint8_t sv_list_b[RUK_MAX_SV];
  uint8_t sv_list_c[RUK_MAX_SV];
  uint32_t acc_words[8];
  uint8_t slot_use_bits[RUK_MAX_SV];
  uint8_t slot_used[RUK_MAX_SV];
  float slot_residual[RUK_MAX_SV];
  struct {
    float noise_scale[2];
    uint32_t screened;
  } screening[3];
  uint8_t slot_cn0[RUK_MAX_SV];
  uint16_t solution_status;
  uint16_t coarse_pos_count;
  uint8_t fix_status_a, fix_status_b;
  uint8_t epochs_per_second;
  uint8_t speed_source;
  float speed_h_smoothed;
  double lat_copy, lon_copy;
  float out_var[10];
  uint32_t disagree_mask, disagree_countdown;
  uint32_t fault_result;
  uint8_t dgps_in_use;             // differential corrections applied to the fix
  float dgps_age;                  // s
  uint16_t dgps_station;
  uint8_t slot_state[RUK_MAX_SV];  // channel tracking state of each slot
  uint32_t eph_request_mask;       // SVs whose ephemeris is still wanted
};



struct geo_nav_entry {
  uint8_t valid;
  uint8_t prn;
  uint8_t flag1, flag2;
  uint32_t rx_tick;
  double ref_time;
  double pos[3], vel[3], acc[3];
  double clock[2];
};
struct rtcm_ring {
  uint8_t* read;
  uint8_t* write;
  uint8_t* start;
  uint8_t* end;
  uint8_t buffer[1024];
};
struct ruk_correction_record {
  rtcm_ring rtcm;
  geo_nav_entry geo;
  // RTCM: the framer and the corrections decoded from the ring.
  rtcm_store rtcm_in;
  uint8_t excluded_geo;  // GEO never chosen automatically under SBAS option 1
  // SBAS: the store of the GEO's messages, the pierce points and the
  // per-SV corrections of the epoch.
  sbas_store sbas;
  sbas_ipp_record sbas_ipp;
  sbas_sv_out sbas_out[SBAS_SVS];
};

struct ruk_sbas_status {
  uint8_t geo_prn;
  uint8_t status;
  uint8_t geo_data[32];
  // The epoch's SBAS messages as the chip delivered them (SBAS slots).
  uint8_t msg_count;
  uint32_t msg_time;
  uint8_t msg[2][SBAS_SLOT_BYTES];
};

struct ruk_stored_time {
  int16_t week;
  uint8_t low_signal;         // low-signal mode of the chip (0 or 1)
  // Chip control of each epoch.
  uint8_t restart_log;        // log the restart's assistance time
  int16_t strong_countdown;   // epochs the low-signal mode stays blocked
  int16_t strong_score;
  uint8_t low_signal_count;   // weak epochs in a row, 0..10
  uint16_t channel_ctl;       // channel-control word
  uint32_t start3d_tick;      // first epoch of the 3-D fix (ms)
  uint8_t channel_mode;       // 0..2
  uint8_t restart_mode;       // 0 switches the restart-mode step off
  uint8_t low_cn0_ok;         // restart mode 2 allowed
  // No-fix hold of the measurement step.
  uint8_t hold_flag;
  uint8_t hold_stage;         // 0 off, 1 after 8 s, 2 after 20 s, 3 after 24 s
  uint32_t hold_threshold;    // ms
  uint32_t over_threshold;    // ms
  uint8_t exit_request;       // 0 none, 1 new SV state, 2 Doppler outside window
  uint8_t left_once;
  uint8_t no_reentry;
  // Start-up state from the stored records.
  int16_t st_week;            // stored navigation time (0 none)
  double st_tow;
  uint32_t st_valid;
  uint32_t st_second;
  double st_drift;
  uint8_t restart_class;      // 0, 1 or 2
  int16_t rank_week;          // stored SV ranking, largest value first
  double rank_tow;
  uint8_t rank_count;
  uint8_t rank_svs[RUK_MAX_SV];
  uint8_t rank_values[RUK_MAX_SV];
  int32_t clk_time;           // stored clock record (GPS seconds; 0 none)
  float clk_unc;
  double clk_terms[3];
  double clk_drift;
  uint8_t restart_type;       // 0, 1 or 2
  uint16_t plan_marker;
  uint8_t fresh_time;         // the stored time or clock is a few seconds old
  uint8_t spare_flag;
};

struct sfaid_store {
  uint8_t msg_complete[RUK_MAX_SV];
  uint8_t weak_aided[RUK_MAX_SV];
  // The newest words of each SV's subframes 1..3 (words 3..10, 24 data bits).
  int32_t last_time;
  uint16_t tlm;
  uint8_t how_flags;
  int32_t eph_time[RUK_MAX_SV];
  uint32_t eph_words[RUK_MAX_SV][3][8];
  uint8_t eph_flag[RUK_MAX_SV][3];
  uint8_t block[RUK_MAX_SV];  // 2-hour block of the subframes, 0xFF none
  uint8_t armed;              // aiding armed for the next subframe window
};

struct ruk_mgmt_record {
  uint8_t sv_flags[RUK_MAX_SV][3];
};

struct ruk_nav_filter_state {
  uint32_t first_fix_tick;  // 0 before the first fix
  uint32_t pr_good_mask;    // bit SV - 1: its pseudoranges proved good (measurement report)
  uint8_t status[6];        // [0] elevation mask (degrees), [3] the time-set copy
  uint32_t reset_reason;
  uint32_t reset_counter;
  // Read and written by the per-epoch control and the pipeline steps.
  uint8_t rate_byte;        // 1 after the filter start: the next running epoch asks for 500 ms
  uint8_t align_byte;       // 1: the next tick is aligned to the GPS second
  uint32_t clock_hold;      // non-zero while the clock is held
  uint8_t nav_mode_flag;    // 1: send the navigation mode to the chip after this epoch
  uint8_t epoch_hook_flag;  // 1: run the two epoch hooks
  uint8_t pipeline_mark;    // set at every pipeline start
  uint32_t cfg_words[2];    // copied from the navigation configuration at pipeline start
  float cfg_float;
  uint32_t clock_ref_tick;  // tick at which a stored clock reference was taken
  double clock_bias;        // accumulated clock bias (m); 0 = no clock value
  uint32_t fix_count;
  uint32_t epochs_since_fix;
  uint32_t time_set_tick;
  uint32_t start_tick;
  uint8_t started;
  uint8_t conv_flags[2];
  uint8_t model_sv[RUK_MAX_SV];
  uint8_t sv_bytes_a[RUK_MAX_SV];
  uint8_t sv_bytes_b[RUK_MAX_SV];
  // Read and written by measurement processing.
  uint8_t reset_request;        // 1: the filter restarts (reason in reset_reason)
  uint8_t low_signal_exit;      // set when the chip's low-signal mode ends
  uint8_t time_source;          // 1 time from measurements, 2 from a confirmed sync channel, 5 the chip RTC set by the host
  uint32_t time_source_tick;    // tick at which the host set the chip RTC
  uint8_t counter_hold;         // lock counters are not saturated
  uint8_t dyn_mode;             // dynamics mode; 5 and above is high dynamics
  uint8_t sv_list[RUK_MAX_SV];  // SVs of the filter
  uint8_t sv_use[RUK_MAX_SV];   // use flag of each entry
  // Static hold: while non-zero the output position and heading are held.
  uint32_t static_hold;
  double held_lat, held_lon, held_height;
  float held_heading;

  // ---- navigation filter (cleared and set by nav_filter_init) ----
  uint8_t chan_limit;
  uint8_t min_kind_sv;
  uint8_t cn0_mask;           // dB-Hz
  uint8_t noise_class;
  uint8_t static_count;       // static count of the epoch, 0 while moving
  uint8_t mode_flag;
  float noise_p[9];           // process-noise parameters of the mode
  uint32_t not_reset_counter;
  uint16_t outage_time_s;     // coast time before velocity damping
  uint8_t apriori_used;
  uint8_t coarse_pending;
  uint8_t snap_inhibit;
  uint8_t snap_countdown;     // 1..9 run the snapshot fix
  uint8_t snap_forced;
  uint8_t snap_check_mode;
  uint8_t snap_counter[2];
  uint8_t epochs_since_snap;
  uint8_t mode_changed;
  double last_llh[3];
  double height_ref;
  float height_ref_sigma;
  float hold_ref[2];
  uint32_t hold_ref_tick;
  float last_speed;
  float ud[NAV_UD];           // propagated U-D factors
  float work_ud[NAV_UD_AUG];  // working copy with the epoch's corrections
  float corr[NAV_STATES];     // corrections of the epoch
  int32_t elev_int[NAV_CH];   // per channel: whole degrees
  float elev_deg[NAV_CH];
  uint8_t elev_valid[NAV_CH];
  float az_sin[NAV_CH], az_cos[NAV_CH];
  float pr_var_held[NAV_CH];  // smoothed pseudorange variance and its tick
  uint32_t pr_var_tick[NAV_CH];
  double pos_corr_acc[3];
  float saved_vel[3];
  float noise_scale[3];       // pseudorange, Doppler, delta range
  float scale_q[3], scale_w[3], scale_sigma[3];
  uint16_t scale_counter[3];
  uint16_t rejections[14];
  uint8_t quality_flag;
  float heading_prev, heading_now;
  int8_t stored_height_valid;
  float stored_height;
  double stored_llh[3];
  uint32_t stored_time;       // GPS seconds, 0 when none
  double stored_drift;
  float drift_ring[10];       // snapshot clock drift, ppb
  float out_drift_ring[10];   // output clock drift, ppb
  uint8_t ring_index;
  uint32_t prev_tick;
  uint8_t epoch_counter;      // 0..9
  uint32_t exclusion_mask;
  uint32_t outage_count;
  uint32_t fix_run_count;
  uint32_t fix_epochs;        // epochs with a fix in this run of fixes
  uint8_t pos_held;
  uint8_t free_time;
  uint8_t retry[2];
  float variance_scale;       // scale of a covariance re-initialisation
  uint8_t jump_recorded;
  uint8_t code_memory;
  uint8_t promotion;
  uint16_t quality_counter;
  uint32_t last_good_fix_tick;
  uint32_t vel_good_count;
  // Per-channel tracking history: SV, epochs tracked and locked count (3 per
  // code-locked epoch).
  uint8_t chan_sv[NAV_CH];
  uint16_t chan_epochs[NAV_CH];
  uint16_t chan_locked[NAV_CH];
  // Motion state.
  uint8_t motion_static, motion_still, motion_hold;
  float smooth_vel[3];
  float smooth_speed2;
  float vel_state[3];
  // Hold reference.
  double hold_lat, hold_lon;
  uint32_t hold_pos_tick;
  float hold_speed;
  uint32_t hold_speed_tick;
  float hold_heading;
  uint32_t hold_heading_tick;
  float hold_h_limit, hold_speed_acc, hold_heading_acc;
  // Fix record output.
  float speed_hist[6];
  uint8_t speed_hist_n;
  float heading_hist[6];
  uint8_t heading_hist_n;
  float speed_out_prev, heading_out_prev;
  uint8_t static_nav_count;
  uint16_t static_hold_count;
  uint8_t speed_drop;
  float hspeed_prev, hspeed_now;
  uint32_t low_dev_tick;
  float low_dev_height;
  // Pseudo-measurements, fault detection and the three-range start.
  uint8_t autonomous;           // 1: assistance constraints off
  uint8_t cov_seeded;           // 1: the covariance was seeded from an assisted time and position
  int16_t pos_source;           // 3 after the three-range position
  uint8_t bias_held, height_held;
  uint32_t bias_held_tick, pos_held_tick, height_held_tick;
  float bias_held_var, pos_held_var, height_held_var;
  uint8_t stored_height_armed;
  uint8_t three_sv_success, three_sv_attempts, three_sv_bad_geometry, three_sv_bad_copy;
  uint8_t outage_byte;
  uint32_t coarse_tick;         // tick of the three-range position
  // Position sanity.
  uint8_t pos_ref_countdown;    // epochs left after a jump from the stored position
  uint8_t stored_pos_stale;     // the stored last position is old or distant
  uint8_t time_suspect;         // a large time residual with weak geometry
  // Clock events and the clock-noise option.
  uint8_t clk_event;            // clock event of the epoch
  uint8_t clk_flag_prev[2];     // flag counts of the two previous epochs
  uint8_t clk_hold;             // epochs an event is held, at most 5
  uint8_t clk_option;           // 0 quiet, 1 noisy
  uint8_t clk_event_count;
  uint16_t clk_option_epochs;
  uint8_t clk_late_quiet;
  uint8_t clk_quality_epochs;
  uint16_t moving_epochs;
  float jump_measure;
  // Static-mode rules and pseudorange offset tracking.
  uint32_t suspect_mask;        // bit SV - 1
  uint8_t pair_armed, pair_sv[3], pair_count;
  uint8_t list_a_sv[3], list_a_active[3], list_a_hits[3], list_a_n;
  uint8_t remembered_sv, remembered_count;
  uint8_t weak_counter[RUK_MAX_SV];
  uint8_t list_b_sv[5], list_b_count[5], list_b_n;
  uint8_t static_epochs, rearm_countdown, static_done;
  float offset_m[NAV_CH];
  int16_t offset_companion[NAV_CH];
  uint8_t offset_confirm[NAV_CH];
  uint32_t offset_state[NAV_CH];  // 0 none, 1 candidate, 2 tracking, 3 confirmed
  uint16_t offset_applied_mask;
  uint8_t sv_countdown[RUK_MAX_SV];
  uint32_t weak_sv_mask;
  uint32_t offset_epochs;
  uint8_t dopp_deweight, weak_list_flag, code51_switch, geom_check_off;
};


// 28 fields; pointers are pointer-sized words.
struct ruk_engine_ctx {
  uint32_t run_state;                       // 0
  uint32_t geo_select_state;                // 1
  ruk_tick_record* tick;                    // 2
  ruk_meas_block* meas_block;               // 3
  navmsg_decoder_state* decoder;            // 4
  ruk_sky_table* sky;                       // 5
  aa_table* aa;                             // 6
  ruk_gps_time* gps_time;                   // 7
  ruk_sv_table* sv_table;                   // 8
  ruk_filter_input* filter_input;           // 9
  ruk_nav_config* nav_config;               // 10
  ruk_fix_record* fix;                      // 11
  sv_state_table* sv_states;                // 12
  meas_set* meas;                           // 13
  ruk_correction_record* corrections;       // 14
  ruk_sbas_status* sbas_status;             // 15
  ruk_stored_time* stored_time;             // 16
  sfaid_store* sfaid;                       // 17
  void* spare;                              // 18, never bound
  ruk_mgmt_record* mgmt;                    // 19
  ruk_nav_filter_state* filter;             // 20
  void* mgmt_more[6];                       // 21..26 (22 orbit schedule, 25 power cycle)
  sbas_geo_state* sbas_geo;                 // 27
};

// Binds the context to the engine's static sub-records (all cleared), run
// state 2, and publishes it. Returns the context.
ruk_engine_ctx* Core_Context_Bind();

void Core_Set_Context(ruk_engine_ctx* ctx);
ruk_engine_ctx* Core_Get_Context();
uint32_t Core_Get_Run_State();
uint32_t Core_Get_TTick();

// Navigation configuration.
int Core_Set_Fix_Control(uint32_t interval, uint32_t interval2, uint32_t interval3, float t1, float t2);
int Core_Get_Fix_Control(uint32_t* interval, uint32_t* interval2, uint32_t* interval3, float* t1, float* t2);
int Core_Set_Nmea_Rates(uint32_t w0, uint32_t w1, uint32_t w2);
int Core_Set_Nav_Setting1(uint32_t v);
int Core_Set_Nav_Setting4(uint32_t v);
int Core_Set_Nav_Setting5(uint32_t v);
int Core_Set_Sbas_Prn(uint32_t prn);
int Core_Get_Sbas_Prn(uint8_t* prn);
int Core_Set_Sbas_Flag(uint32_t v);
int Core_Get_Sbas_Flag(uint32_t* v);
int Core_Set_Session_Param(uint32_t v);
int Core_Get_Static_Nav_Threshold(float* f);
int Core_Get_Nav_Mode(uint8_t* b);
int Core_Set_Option_Level(uint32_t level, uint32_t arg);
int Core_Set_Sbas_Active(uint32_t v);
int Core_Set_Dgps_Mode(uint32_t mode);
int Core_Set_Sv_Mask(const uint8_t mask[RUK_MAX_SV]);
int Core_Get_Sv_Mask(uint8_t buf[RUK_MAX_SV]);

// Fix and time.
uint32_t Core_Get_Data_Word8();
int32_t Core_Get_GPS_Seconds();
int Core_Get_Data_Fields(int16_t* week, double* tow, uint32_t* word);
int Core_Get_Time_And_Uncertainty(double* bias, double* drift, float* u1, float* u2, float* u3);
int Core_Get_Velocity(float third[3], float* acc);
int Core_Get_Motion(float* speed, float* heading, float* third, float* acc1, float* acc2);
// 0 when the fix must be withheld (speed above 515 m/s and height above
// 18270 m, both strict), else 1.
int Core_Check_Export_Limits();
int Core_Get_Coarse_Pos_Count(uint16_t* n);
int Core_Get_Fix_Status_A(uint8_t* b);
int Core_Get_Fix_Status_B(uint8_t* b);
// Optional outputs may be null.
int Core_Get_Fix_Time(int16_t* week, double* tow, float* drift, uint32_t* word);
int Core_Is_Fix_Settled(uint32_t n);

struct ruk_pos_report {
  uint32_t acc_words[8];
  uint32_t fix_type;
  uint32_t vel_quality;
  uint8_t status_bytes[9];
  uint8_t solution_status;
  uint32_t dop_acc_block[10];
};
int Core_Get_Pos_Record(ruk_pos_report* rec);

struct ruk_sv_lists {
  uint8_t status_byte;
  uint8_t slot_sv[RUK_MAX_SV];
  uint32_t slot_signal[RUK_MAX_SV];
  uint8_t slot_cn0[RUK_MAX_SV];
  uint8_t list_a[RUK_MAX_SV], list_b[RUK_MAX_SV], list_c[RUK_MAX_SV];
};
int Core_Get_Sv_Lists(ruk_sv_lists* rec);
int Core_Get_Used_Sv_Flags(uint8_t buf[RUK_MAX_SV]);
int Core_Get_Clock_Freq_Offset(int16_t* hz, float* unc);
// Restart condition 0, 1 or 2; *eph_count (may be null) gets the SVs with
// usable ephemeris.
int Core_Get_Restart_Condition(int* eph_count);

// SV table.
int Core_Get_Sv_Usable_List(uint8_t buf[RUK_MAX_SV]);
int Core_Get_Almanac(int sv, uint8_t buf[40]);
int Core_Get_Ephemeris(int sv, uint8_t buf[100]);
int Core_Get_Aux_Flag(uint8_t* b);
int Core_Get_Sv_Weights(float out[RUK_MAX_SV]);

// Measurement set.
int Core_Get_Chan_Doppler(int sv, float* hz);
int Core_Get_Chan_State(int sv);
int Core_Get_Chan_Index(int sv);

// Filter state.
int Core_Get_TTFF_Value(uint32_t* t);
int Core_Get_Filter_Status0(uint8_t* b);
int Core_Get_Filter_Status1(uint8_t* b);
int Core_Get_Filter_Status2(uint8_t* b);
int Core_Get_Filter_Status4(uint8_t* b);
int Core_Get_Filter_Status5(uint8_t* b);
int Core_Get_Time_Changed(uint8_t* b);
int Core_Ack_Time_Changed();
int Core_Get_Reset_Pending(uint8_t* b);

// SBAS GEO navigation message.
int Core_Set_Geo_Nav(uint32_t prn, uint32_t tick, uint8_t flag1, double ref_time, uint8_t flag2,
                     const double pos[3], const double vel[3], const double acc[3],
                     const double clock[2]);
// Sky report list: 128 bytes (SV numbers, elevations at +32, azimuths as
// 16-bit values at halfword j + 32).
int Core_Get_Sky_List(uint8_t buf[128]);

int ruk_epoch_hook_a(uint32_t* out);
int ruk_epoch_hook_b(uint32_t v);
