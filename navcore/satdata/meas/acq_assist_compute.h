// Acquisition assistance from outside (host or SUPL peer): the store's
// acquisition-assistance set, moved to the 80 ms grid, becomes the table's
// entries and SV lists, with the clock window from the receiver clock and
// the Dopplers of channels already tracking. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/assist/assist_store.h"

struct ruk_engine_ctx;
struct aa_table;
struct ruk_sky_table;

constexpr double ACQ_REF_NONE = -99.9;

struct acq_assist_state {
  double ref_tow;           // s of week of the set in use, ACQ_REF_NONE when none
  assist_acq_input input;   // the set in use
  double doppler_mean;      // Hz: mean Doppler residual of tracked channels
  uint8_t matched;          // channels behind doppler_mean
  uint8_t consistent;       // the residuals agree
};

acq_assist_state* acq_assist_state_get();
void acq_assist_state_clear();

// Time uncertainty (m) of a time status 0..11; status 11 (fine time) takes
// the fix's own time uncertainty (m) when it has one.
double acq_time_uncertainty(uint32_t time_status, float fix_time_unc);

// Builds the table from the store's set; 1 when applied. Only before the
// first fix of a cold start; assistance of 61 s or more is dropped.
int acq_assist_compute(ruk_engine_ctx* ctx, aa_table* t, ruk_sky_table* sky);

// A coarse receiver time (status 2 or less) is moved to the store's set:
// its 80 ms reference time carried forward to the current tick. 1 when the
// time was set.
int acq_time_from_assist(ruk_engine_ctx* ctx, uint32_t now_tick);
