// Prediction consistency services of the stored ephemeris sources: the
// clock correction learned from the broadcast and the recent-bad test of an
// SV whose prediction proved wrong. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"

// Applies the SV's stored clock correction to a held raw ephemeris when one
// exists within [ephemeris time, ephemeris time + 612000 s] and the
// quantised terms fit; 1 when written, else 0 (the ephemeris unchanged).
int eph_apply_clock_correction(int sv, eph_raw* raw);
// 1 when the SV's bad-SV entry exists, its prediction age index (1..7) is
// set and the entry is not older than t - the index's window.
int pred_bad_recent(int sv, int32_t t);
