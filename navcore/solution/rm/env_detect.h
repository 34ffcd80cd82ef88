// Environment detection: every fix is classed by speed into one of five
// motion classes, kept in a time-stamped history, and at the end of an
// on-phase the recent history decides whether the class changed; a change
// gives the duty cycle new on and off durations. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/rm/power_settings.h"

struct ruk_engine_ctx;

// Motion classes (and detector states): 0 no fix, 1 below 1 m/s, 2 below
// 5 m/s, 3 below 15 m/s, 4 at 15 m/s or more.
constexpr int ED_CLASSES = 5;
constexpr int ED_HISTORY = 255;

struct ed_record {
  uint32_t state;        // current state 0..4
  uint32_t detected;     // class of the last fix
  uint32_t next_state;
  uint8_t read_index, write_index;
  int32_t last_time;     // GPS seconds
  uint32_t class_hist[ED_HISTORY];
  int32_t time_hist[ED_HISTORY];
};

// On and off durations (s) of a state's duty cycle.
struct ed_pair {
  uint32_t on_s, off_s;
};
ed_pair ed_state_pair(uint32_t state);
// Motion class of a fix type and speed.
uint32_t ed_classify(uint32_t fix_type, float speed);

// Clears the record; current and next state 4. False for a null record.
bool ed_init(ed_record* r);
// Classes the context's current fix and adds it to the history; 1 when an
// entry was added (a new GPS second).
int ed_run(const ruk_engine_ctx* ctx, ed_record* r, const alc_settings* s);
void ed_history_push(int32_t t, ed_record* r);
// Counts (fixes, total) and weights (total, class) of the entries within the
// window of candidate class c; 0 when skipped or the history is bad. The
// class weight accumulates over one check's walk.
int ed_history_stats(const alc_settings* s, uint32_t state, uint32_t c, const ed_record* r, uint32_t counts[2],
                     float weights[2]);
// Decides the next state; 1 when it was changed.
int ed_history_check(const alc_settings* s, ed_record* r);
// Applies a decided change to the pending settings and empties the history.
void ed_state_update(uint8_t* pending_flag, alc_settings* pending, const alc_settings* s, ed_record* r);
