// Measurement processing: once per epoch the chip's per-channel tracking
// records become the measurement set for the navigation filter (class,
// pseudorange, Doppler and carrier phase per channel, with the receiver
// time). On the way the receiver clock is propagated, the receiver time is
// set from a synchronised channel when no good time is held, cross-
// correlations, duplicates and implausible ranges are demoted, and the clock
// bias is steered by whole milliseconds. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"

struct ruk_engine_ctx;

// Kept between epochs (one instance in the engine).
struct meas_state {
  uint8_t carrier_aligned[MEAS_CHANNELS];
  int32_t carrier_offset[MEAS_CHANNELS];  // whole carrier cycles
  uint32_t prev_tick;                     // ms
  uint32_t time_state;                    // 0..6 time-setting state
  uint8_t clock_step_request;
  uint8_t clock_step_applied;
  int16_t clock_step;                     // ms
  int16_t clock_step_copy;
  uint8_t strong_lock_counter;            // 0, 1..4
  int8_t agreement;                       // 0, 1..3 agreeing, -1 failed
  uint8_t first_epoch;                    // 2 once the first epoch ran
};

// Built afresh every epoch.
struct meas_block {
  chan_status_rec status[MEAS_CHANNELS];
  chan_meas_rec meas[MEAS_CHANNELS];
  uint8_t data_source;
  aa_entry aa[MEAS_CHANNELS];             // the channel's SV entry, zero when none
  int32_t time_status;
  uint8_t time_valid;
  uint8_t week_valid;
  uint32_t tick;
  int16_t week;
  double tow;
  double clock_bias;
  int32_t aa_code_offset;                 // chips
  uint32_t chan_class[MEAS_CHANNELS];
  double pseudorange[MEAS_CHANNELS];      // m
  float doppler[MEAS_CHANNELS];           // Hz
  double carrier_phase[MEAS_CHANNELS];    // cycles
};

meas_state* meas_state_get();
void meas_state_reset();

// One epoch over the context's sub-records.
void meas_process_epoch(ruk_engine_ctx* ctx, meas_state* st, meas_block* blk);

// Largest C/N0 of a code-locked channel minus 20 when it is 33 or more, else 12.
uint8_t meas_cn0_threshold(const meas_block* blk, int n);
// Channel pickers: the strongest qualifying channel (ties to the higher
// channel) with SV 1..32, C/N0 at or above the threshold and a healthy SV;
// -1 when none.
int meas_best_framesync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n);
int meas_best_bitsync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n);
// Frame-synchronised with confirmed synchronisation; a find sets
// *time_source to 2.
int meas_best_sync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n,
                           uint8_t* time_source);
int meas_best_aa_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n);

// Aligns the measured code count's millisecond part on the entry; 1 when
// aligned. counter (may be null) is the assistance agreement counter.
int meas_align_to_aa(const aa_entry* e, uint8_t min_quality, uint8_t cn0, uint8_t flags,
                     int8_t* counter, chan_meas_rec* m);
// Receiver time of week from a channel's transmit time plus the travel
// time; *change_ms gets the change.
void meas_time_from_channel(const chan_meas_rec* m, const aa_entry* e, double* tow, int16_t* week,
                            int32_t* change_ms);
void meas_time_from_aa_channel(const chan_meas_rec* m, const aa_entry* e, uint8_t cn0, uint8_t flags,
                               double* tow, int16_t* week, int32_t* change_ms);

struct meas_clock_step {
  uint8_t* request;
  uint8_t* applied;
  int16_t* step;
  int16_t* step_copy;
};
// Steps (week, tow) and the bias by the bias in whole ms.
void meas_clock_ms_steer(double* bias, int16_t* week, double* tow, const meas_clock_step& s);
// Moves the aligned channels' carrier offsets by the applied step.
void meas_carrier_ms_jump(const meas_clock_step& s, int n, const uint8_t aligned[], int32_t offsets[]);
// Demotes all but the best-scoring channel on each SV to class 3.
void meas_resolve_duplicates(const meas_block* blk, int n, uint32_t classes[]);

// Every SV's elevation unknown (-99), azimuth -400, count 0.
struct ruk_sky_table;
void sv_elev_table_reset(ruk_sky_table* sky);
