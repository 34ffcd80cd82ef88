// Microsecond wall clock and its millisecond view.
#pragma once

#include <cstdint>

namespace TlxTl {

struct LinuxTimerPolicy {
  // Microseconds since the Unix epoch (wall clock, not monotonic); 0 when
  // the clock cannot be read.
  static int64_t GetCurrentTimeInOwnUnits();
  // Unimplemented query variant: logs an assertion and returns 0.
  static int64_t GetCurrentTimeInOwnUnitsStub();
};

// Microsecond time / 1000; callers keep the low 32 bits.
uint64_t GetCurrentTimeMs();

// Replaces the clock for tests (null restores gettimeofday). Affects every
// user of the library clock.
using ClockSource = int64_t (*)();
void setClockSourceForTesting(ClockSource source);
// The clock set for tests, or null.
ClockSource clockSourceForTesting();

// Clock synchronisation record; only logs its (unset) offset.
class SyncClock {
 public:
  static void Initialize();
  static uint64_t offsetMs;
  static uint64_t offsetUs;
};

}  // namespace TlxTl
