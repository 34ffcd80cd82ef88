// Reference time, position and real-time-clock setting from the host: each
// checked against what the engine knows, converted to GPS time and stored
// in the fix record, the NV records or the assistance time input, or sent
// to the chip. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// UTC calendar date (month 1..12, year above 2000, day 1..31, hour at most
// 24, minute and second at most 60) to GPS week and time of week, with the
// GPS-UTC offset taken 15 s later; false for a date outside those ranges.
bool host_utc_to_gps(int year, int month, int day, int hour, int minute, int second, int16_t* week,
                     double* tow);

// Reference position (degrees, metres) holding at a UTC time. With the fix
// record's a priori position flag set the stored NV position stands in.
// 1 when taken into the fix record and the NV position record; 0 for a
// position more than 2592255 s old (a future one counts as 3600 s old) or
// outside -90..90 / -180..180.
int Core_Set_Host_Position(double lat_deg, double lon_deg, double height, int year, int month, int day,
                           int hour, int minute, int second);
// Reference time in UTC, handed to the assistance time input with an
// accuracy of 3000 ms; 1 when that input took it.
int Core_Set_Host_Time(int year, int month, int day, int hour, int minute, int second);
// Sets the chip's real-time clock from a UTC time; 1 on success (the NV
// time-set record written with source 5, the RTC reference dropped), 0 when
// the date is not valid or the chip link refused.
int Core_Set_Rtc_Time(int year, int month, int day, int hour, int minute, int second);
// 1 when the NV time record holds fine time (status 11) and agrees with the
// NV clock record's time stamp within 2 s.
int nv_time_clock_consistent();

// Engine message 1019 (uint16 year, then month, day, hour, minute and
// second bytes); a refusal logs "SetRTC".
void host_rtc_message(const uint8_t* p, size_t len);
