// The acquisition-assistance step: each epoch the table's entries and SV
// lists are refreshed from the engine's own orbits, time and position, with
// the clock Doppler window; the SV priorities that order the search list.
// Engine thread only.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;
struct aa_table;
struct meas_set;

// Clock Doppler centre and half-width (Hz) from the fix's clock drift, the
// speed uncertainty (m/s) and the measured Dopplers of tracked channels;
// written into the table's clock fields as well.
void acq_clock_window(double drift, double speed, const meas_set* ms, aa_table* t, int32_t* centre,
                      int32_t* half_width);
// Search priority of an SV at elevation e (degrees): orbit 1 ephemeris, 2
// almanac, 0 none.
int acq_sv_priority(int e, bool rising, int orbit);
// One epoch: refreshes every SV with a computed state when time and
// position are known; returns the number of entries made.
int acq_assist_step(ruk_engine_ctx* ctx);
