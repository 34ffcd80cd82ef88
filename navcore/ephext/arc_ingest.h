// Broadcast ephemerides turned into archive ring entries: eight inertial
// positions every 900 s over a two-hour slot with the newest clock terms,
// the clock and orbit checks that grade each satellite in the HRZ.BIN
// directory, and the archive's sample iterator. The caller reads the
// archive record, ingests and writes it back (under generator lock 2 on the
// agent thread); the iterator runs on the generator thread.
#pragma once

#include <cstdint>

#include "archive_file.h"
#include "broadcast.h"
#include "store_file.h"

// Set by the archive insertion while the same ephemeris is stored a second
// time for the following slot.
void hrz_set_follow_on(bool on);
bool hrz_follow_on();

// 1 stored into rec, 0 refused (rec then unchanged; a week is still
// resolved into eph). Refuses a null argument, sv outside 1..32, mode 0,
// an implausible or unhealthy ephemeris, one before the reference time or
// past the model data (status 2), a stale or repeated one, and a failed
// frame conversion.
int hrz_arc_ingest(int sv, hrz_broadcast_eph* eph, hrz_arc_record* rec);
// Grades the clock by the drift between af0_new and the archived clock
// carried to toc; records it in the satellite's directory entry. Always 1.
int hrz_clock_check(int sv, int32_t week, int32_t toc, double af0_new, int32_t last_time,
                    double last_bias, double last_drift);
// Grades the stored prediction against the first position of a new slot at
// week/start (seconds, may be negative); clears the satellite's prediction
// from class 3. The number of satellites with a recent class of 3 or more.
int hrz_orbit_check(int sv, int32_t week, int32_t start, const double position[3]);
// Entries with an orbit class above 2 whose time lies within 432000 s
// (+14400) of the newest such time.
int hrz_recent_bad_orbit_count(const uint8_t dir[kHrzDirectorySize]);

// Points the iterator at sample 0 of the arc's oldest slot (arc fields set
// by arc selection).
void hrz_arc_samples_begin(hrz_arc_record* rec);
// The next archived sample in time order: its epoch (MJD) and position.
bool hrz_arc_next_sample(hrz_arc_record* rec, double* epoch_out, double position_out[3]);
