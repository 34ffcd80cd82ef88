// The measurement report of MS-assisted operation: per SV the code phase,
// Doppler, C/N0 and a pseudorange error code of the last epoch's channels,
// time-tagged in GPS time of week. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MEAS_REPORT_LEN = 396;
constexpr int MEAS_REPORT_MAX = 32;

// Report layout (little-endian): count at 0, valid at 1, time of week in ms
// modulo 14400000 at 4, time of week in ms at 8, 12-byte entries from 12:
// SV, C/N0, Doppler (int16, 0.2 Hz), whole chips (uint16, 0..1022),
// fractional chips (uint16, 1/1024 chip), multipath (0), RMS exponent and
// mantissa (0..7 each), one spare byte.
enum : size_t { MEAS_RPT_COUNT = 0, MEAS_RPT_VALID = 1, MEAS_RPT_TOW_4H = 4, MEAS_RPT_TOW = 8, MEAS_RPT_ENTRY = 12 };

// Fills the report (MEAS_REPORT_LEN bytes) from the bound engine context; 1
// when it holds at least min_count entries (at least 4 once the measurement
// work has run for more than 14000 ms), else 0.
int meas_report_build(int min_count, uint8_t* report);

// The pseudorange RMS error code of a standard deviation given as
// q = sigma (m) x 10000: exponent and mantissa, 0..7 each.
void meas_rms_code(uint32_t q, uint8_t* exponent, uint8_t* mantissa);
