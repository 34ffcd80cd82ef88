// The per-epoch orbit step: chooses each SV's orbit source (stored
// ephemeris, else almanac), computes its state a little ahead of time, ages
// the states and recomputes a few per epoch, and keeps the continuity marks
// the filter reads. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/orbit_model.h"
#include "satdata/orbit/sv_state.h"

struct ruk_engine_ctx;
struct ruk_sv_table;
struct ruk_nav_config;
struct ruk_sky_table;
struct ruk_gps_time;

struct sv_orbit_sched {
  int32_t last_tow;   // s of week of the last step
  int16_t last_week;
  int16_t age[32];    // s since each state's computation time (negative: ahead)
  uint8_t valid;      // set once any state exists
};

// Week and whole seconds of the step.
struct orbit_step_time {
  int16_t week;
  int32_t tow;
  uint32_t kind;  // set by sv_orbit_source: 0, 1 ephemeris, 2 almanac
};

// 1 with the current GPS week and whole seconds when a usable time is known;
// while the receiver's own time is coarse (status 2 or less, or no week) the
// assistance store's time replaces it when its class is better.
int Core_Get_GPS_Time(int16_t* week, double* tow);
// Accuracy class of a time variance (s^2): 4 below 2, 3 below 9, 2 below
// 400, 1 up to 40000, 0 beyond.
int gps_time_class_of_variance(float variance);

void sv_orbit_source(int i, orbit_step_time* st, const ruk_nav_config* cfg, ruk_sv_table* t,
                     orbit_params* out);
void sv_state_compute(int i, int eph_lead, int alm_lead, sv_state* out, orbit_step_time* st,
                      sv_orbit_sched* sched, const ruk_nav_config* cfg, ruk_sv_table* t);
void sv_state_mark_continuity(const sv_state* old_state, sv_state* new_state);
// 1 when a full update is needed; else ages the states by the elapsed time.
int sv_orbit_age_update(sv_orbit_sched* sched, const orbit_step_time* st, const ruk_nav_config* cfg,
                        ruk_sv_table* t, sv_state_table* states);
void sv_orbit_full_update_tables(sv_orbit_sched* sched, orbit_step_time* st,
                                 const ruk_nav_config* cfg, ruk_sv_table* t, sv_state_table* states);
// Marks (1) the SVs to recompute this epoch; elapsed in s.
void sv_orbit_select(int32_t elapsed, const sv_orbit_sched* sched, const ruk_sky_table* sky,
                     const ruk_nav_config* cfg, ruk_sv_table* t, const sv_state_table* states,
                     uint8_t marks[32]);
// The one SV to recompute when none was selected; -1 for none.
int sv_orbit_pick_one(const sv_orbit_sched* sched, const ruk_sky_table* sky,
                      const sv_state_table* states);
void sv_orbit_step(sv_orbit_sched* sched, const ruk_gps_time* gps, ruk_sv_table* t,
                   const ruk_sky_table* sky, const ruk_nav_config* cfg, sv_state_table* states);
// The schedule record of the engine (cleared with the state table).
sv_orbit_sched* sv_orbit_schedule();
