// The navigation filter's epoch run: the stages of one epoch in their fixed
// order on the filter state, from the channel snapshot to the fix record and
// the GPS time record, and the filter's initialisation. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_nav_config;
struct ruk_fix_record;
struct ruk_gps_time;
struct ruk_sv_table;
struct sv_state_table;
struct ruk_correction_record;

// The records one epoch reads and writes.
struct nav_run_io {
  ruk_nav_filter_state* filter;
  ruk_nav_config* config;
  ruk_fix_record* fix;
  ruk_gps_time* gps_time;
  const sv_state_table* orbits;
  const ruk_sv_table* sv;
  int32_t search_ppb;  // oscillator clock search range (ppb)
  const ruk_correction_record* corrections = nullptr;  // DGPS input (may be null)
};

// The whole seconds since the GPS epoch that the stored records keep, in
// secs; false, secs untouched, for a time without such a count (not
// finite, or beyond 32 bits, as hostile week numbers give).
bool nav_gps_seconds(double week, double tow, int32_t* secs);
// Clears the filter's own fields and sets their initial values; the
// epoch-control bytes of the state are set for the filter start.
void nav_filter_state_init(ruk_nav_filter_state* f, const ruk_fix_record* fix,
                           const ruk_nav_config* n, const ruk_gps_time* t);
// One epoch on the channel values, tick, week, time of week, time class and
// status already in `w` (the rest of `w` zero).
void nav_filter_run(const nav_run_io* io, nav_epoch_work* w);
