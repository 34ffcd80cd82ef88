// Time from the host: the GPS time the host or the assistance input gives,
// checked against the engine's own time record and taken with the time
// status its accuracy earns. Engine thread only.
#pragma once

#include <cstdint>

// The last host time taken: week, time of week, accuracy (s), tick (ms).
struct ruk_host_time {
  int16_t week;
  double tow;
  float accuracy;
  uint32_t tick;
};
const ruk_host_time* ruk_host_time_record();

// GPS time (week 1025..3071, time of week 0..604800 s, accuracy 0..1000 s)
// holding at engine tick `tick` (ms). 1 when it was taken into the engine's
// time record; 0 outside run states 3 and 5, for values out of range, with a
// 3-D fix on fine time, or when the held time is better and agrees.
int API_Set_GPS_Time(int week, double tow, double accuracy, uint32_t tick);

// Time status whose accuracy bound (microseconds) admits c; 0 when none.
int time_status_for_us(int64_t c);
