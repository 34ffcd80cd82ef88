// The stored RTC reference record: the GPS time at which the RTC offset was
// measured, and the offset (s).
#pragma once

#include <cstdint>

// 1 with the record's week, time of week and RTC offset when a valid record
// is stored, else 0. Engine thread.
int rtc_reference_get(int16_t* week, double* tow, double* rtc_offset);
