#include "runtime/clock.h"

#include <sys/time.h>

#include <atomic>

#include "runtime/logging.h"

namespace TlxTl {

static std::atomic<ClockSource> g_clockSource{nullptr};

uint64_t SyncClock::offsetMs = 0;
uint64_t SyncClock::offsetUs = 0;

void setClockSourceForTesting(ClockSource source) { g_clockSource.store(source); }

ClockSource clockSourceForTesting() { return g_clockSource.load(std::memory_order_relaxed); }

int64_t LinuxTimerPolicy::GetCurrentTimeInOwnUnits() {
  ClockSource src = g_clockSource.load(std::memory_order_relaxed);
  if (src) return src();
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) == -1) {
    TLX_ASSERT_LOG("LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - Unable to get time!");
    return 0;
  }
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t LinuxTimerPolicy::GetCurrentTimeInOwnUnitsStub() {
  TLX_ASSERT_LOG("LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - not implemented!");
  return 0;
}

uint64_t GetCurrentTimeMs() {
  return static_cast<uint64_t>(LinuxTimerPolicy::GetCurrentTimeInOwnUnits()) / 1000u;
}

void SyncClock::Initialize() {
  TLX_LOG_INFO("SyncClock::Initialize: clock offset %llu ms, %llu us",
               static_cast<unsigned long long>(offsetMs),
               static_cast<unsigned long long>(offsetUs));
  int64_t us = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  unsigned long ms = static_cast<uint32_t>((us / 1000000) * 1000 + (us % 1000000) / 1000);
  TLX_LOG_INFO("SyncClock::Initialize: synchronized %lu ms, %llu us", ms,
               static_cast<unsigned long long>(us));
}

}  // namespace TlxTl
