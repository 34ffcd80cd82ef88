// Engine-side platform services: numbered locks, memory, sleeping, clocks and
// single reads and writes. The engine reaches the operating system only
// through these and the port layer (port.h). All callable from any thread.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

// Engine locks 0..6. Users: 0 chip frame queue, 1 and 4 engine queue, 3 NMEA
// sink, 5 and 6 agent queue (2 unused). The locks exist for the whole process
// (statically initialised), so a thread may take one before the engine has
// created it and after the engine has stopped.
enum { RUK_LOCK_COUNT = 7 };
enum {
  RUK_LOCK_FRAME_QUEUE = 0,
  RUK_LOCK_RUK_COUNT = 1,
  RUK_LOCK_NMEA = 3,
  RUK_LOCK_RUK_QUEUE = 4,
  RUK_LOCK_AGT_COUNT = 5,
  RUK_LOCK_AGT_QUEUE = 6,
};

int ruk_lock_create(int n);      // 0, or -1 for n outside 0..6
int ruk_locks_create_all();      // 0
int ruk_lock_take(int n);        // 0 (-1 for a bad index)
int ruk_lock_release(int n);     // 0 (-1 for a bad index)
int ruk_lock_destroy(int n);     // 0, or -1 for a bad index; the lock stays usable

// Scoped hold of an engine lock.
class RukLockGuard {
 public:
  explicit RukLockGuard(int n) : n_(n) { ruk_lock_take(n_); }
  ~RukLockGuard() { ruk_lock_release(n_); }
  RukLockGuard(const RukLockGuard&) = delete;
  RukLockGuard& operator=(const RukLockGuard&) = delete;

 private:
  int n_;
};

void* ruk_malloc(size_t size);   // null on failure (and for size 0)
void ruk_free(void* block);      // ignores null
void ruk_sleep_ms(uint32_t ms);

// First number of the uptime file (seconds) x 1000; 0 when it can't be read.
uint32_t ruk_uptime_ms();
// The value at which the uptime counter wraps to 0.
inline uint32_t ruk_tick_max() { return 0xFFFFFFFFu; }
// The boot-time instant (CLOCK_BOOTTIME) at which ruk_uptime_ms reaches
// `tick`, taken as less than 2^31 ms ahead; now for a tick already reached.
// False when the uptime is read from another source than that clock.
// `now_ms`, when given, receives the uptime the deadline was reckoned from.
bool ruk_uptime_deadline(uint32_t tick, timespec* boot_deadline, uint32_t* now_ms = nullptr);

// UTC time of day from the system clock, whole seconds (milliseconds 0).
struct ruk_utc_time {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
  uint16_t millisecond;
};
// 0, -1 for a null record, 1 when the clock could not be read.
int ruk_utc_now(ruk_utc_time* t);

// One write(); -1 when it fails, else 0 with *written set.
int ruk_fd_write(int fd, const void* bytes, size_t count, size_t* written);
// One read(); 0 when at least one byte was read, -1 on end of data or error.
int ruk_fd_read(int fd, void* buffer, size_t count, size_t* got);
// A port hook with no function: always -1.
int ruk_port_stub();
