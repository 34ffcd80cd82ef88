/*
 * Measures how long a caller waits for a mutex and how much time has passed by its release, and
 * sorts both into counters. acquire() takes a start time before it blocks and leaves a timestamp
 * that release() subtracts from. Each time falls into at most one bucket, and the slowest waits
 * and long holds are also logged under the lock's name.
 */
#include "runtime/lock.h"

#include <initializer_list>

#include "runtime/clock.h"
#include "runtime/global_stats.h"
#include "runtime/logging.h"

namespace TlxTl {

static LazyCounter g_locks("Lock - # mutex locks");
static LazyCounter g_waitTotal("Lock - time spent waiting for locks (ms)");
static LazyCounter g_wait100("Lock - waited >100ms for a mutex");
static LazyCounter g_wait20("Lock - waited >20ms for a mutex");
static LazyCounter g_wait10("Lock - waited >10ms for a mutex");
static LazyCounter g_wait5("Lock - waited >5ms for a mutex");
static LazyCounter g_hold2000("Lock - held mutex for >2000ms");
static LazyCounter g_hold500("Lock - held mutex for >500ms");
static LazyCounter g_hold100("Lock - held mutex for >100ms");

void Lock::createStatistics() {
  for (LazyCounter* c : {&g_locks, &g_waitTotal, &g_wait100, &g_wait20, &g_wait10, &g_wait5,
                         &g_hold2000, &g_hold500, &g_hold100})
    c->get();
}

Lock::Lock(RecursiveMutex* mutex, int lockNow, const char* name)
    : mutex_(mutex), name_(name ? name : "") {
  if (lockNow) acquire();
}

void Lock::acquire() {
  int64_t t0 = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  acquiredAtMs_ = static_cast<uint32_t>(GetCurrentTimeMs());
  mutex_->lock();
  held_ = true;
  g_locks.add(1);
  // Own units divided by 1000 give whole milliseconds, rounded down: 20999 units become 20, which
  // fails the >20 test and counts under >10ms.
  uint32_t waitMs = static_cast<uint32_t>(
      static_cast<uint64_t>(LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - t0) / 1000u);
  g_waitTotal.add(static_cast<int32_t>(waitMs));
  if (waitMs > 100) {
    g_wait100.add(1);
    TLX_LOG_WARN("Lock '%s' - waited %dms for a mutex", name_, static_cast<int>(waitMs));
  } else if (waitMs > 20) {
    g_wait20.add(1);
  } else if (waitMs > 10) {
    g_wait10.add(1);
  } else if (waitMs > 5) {
    g_wait5.add(1);
  }
}

void Lock::release() {
  // Unlocking first keeps the counting and the warning outside the critical section.
  mutex_->unlock();
  held_ = false;
  // Unsigned subtraction survives a wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 gives 32ms.
  uint32_t holdMs = static_cast<uint32_t>(GetCurrentTimeMs()) - acquiredAtMs_;
  if (holdMs > 2000) g_hold2000.add(1);
  else if (holdMs > 500) g_hold500.add(1);
  else if (holdMs > 100) g_hold100.add(1);
  else return;
  TLX_LOG_WARN("Lock '%s' - held mutex for %dms", name_, static_cast<int>(holdMs));
}

}  // namespace TlxTl
