#include "shell/os/osal.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/os/paths.h"

namespace {
pthread_mutex_t g_locks[RUK_LOCK_COUNT] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER};

bool valid_lock(int n) { return n >= 0 && n < RUK_LOCK_COUNT; }
}  // namespace

int ruk_lock_create(int n) { return valid_lock(n) ? 0 : -1; }

int ruk_locks_create_all() {
  for (int i = 0; i < RUK_LOCK_COUNT; ++i) ruk_lock_create(i);
  return 0;
}

int ruk_lock_take(int n) {
  if (!valid_lock(n)) return -1;
  pthread_mutex_lock(&g_locks[n]);
  return 0;
}

int ruk_lock_release(int n) {
  if (!valid_lock(n)) return -1;
  pthread_mutex_unlock(&g_locks[n]);
  return 0;
}

int ruk_lock_destroy(int n) { return valid_lock(n) ? 0 : -1; }

void* ruk_malloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void ruk_free(void* block) { std::free(block); }

void ruk_sleep_ms(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

// A source set in place of the system's clock stays open and is read again
// from its start: the virtual timer reads the uptime at each of its steps.
// It is opened anew when its path changes.
struct UptimeSource {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  int fd = -1;
  char path[256] = {};
};
UptimeSource g_uptime;

// Up to `size` - 1 bytes of the source from its start, NUL-terminated; the
// count, or -1 when the source cannot be read.
ssize_t uptime_read(char* buf, size_t size) {
  const char* path = ruk_path(RUK_PATH_UPTIME);
  pthread_mutex_lock(&g_uptime.lock);
  if (g_uptime.fd < 0 || std::strncmp(path, g_uptime.path, sizeof(g_uptime.path)) != 0) {
    if (g_uptime.fd >= 0) close(g_uptime.fd);
    g_uptime.fd = open(path, O_RDONLY | O_CLOEXEC);
    std::snprintf(g_uptime.path, sizeof(g_uptime.path), "%s", g_uptime.fd >= 0 ? path : "");
  }
  ssize_t n = g_uptime.fd >= 0 ? pread(g_uptime.fd, buf, size - 1, 0) : -1;
  pthread_mutex_unlock(&g_uptime.lock);
  if (n >= 0) buf[n] = '\0';
  return n;
}

}  // namespace

uint32_t ruk_uptime_ms() {
  // The system's uptime is its boot-time clock: read directly, unless the
  // source was set elsewhere, it costs no text. The milliseconds wrap at 32
  // bits, as the power modes' timer expects.
  if (std::strcmp(ruk_path(RUK_PATH_UPTIME), ruk_path_default(RUK_PATH_UPTIME)) == 0) {
    struct timespec ts;
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
      return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                   static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
  char text[64];
  if (uptime_read(text, sizeof(text)) <= 0) return 0;
  // In double: a float holds the seconds of a long uptime only to tens of
  // milliseconds (0.25 s at 23 days).
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || !(seconds >= 0.0) || seconds > 1e12) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(seconds * 1000.0)));
}

bool ruk_uptime_deadline(uint32_t tick, timespec* boot_deadline, uint32_t* now_out) {
  if (std::strcmp(ruk_path(RUK_PATH_UPTIME), ruk_path_default(RUK_PATH_UPTIME)) != 0) return false;
  timespec ts;
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return false;
  const uint64_t now_ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  if (now_out) *now_out = static_cast<uint32_t>(now_ms);
  const int32_t ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(now_ms));
  if (ahead <= 0) {
    *boot_deadline = ts;
    return true;
  }
  const uint64_t at_ms = now_ms + static_cast<uint32_t>(ahead);
  boot_deadline->tv_sec = static_cast<time_t>(at_ms / 1000u);
  boot_deadline->tv_nsec = static_cast<long>(at_ms % 1000u) * 1000000L;
  return true;
}

int ruk_utc_now(ruk_utc_time* t) {
  if (t == nullptr) return -1;
  time_t now = time(nullptr);
  struct tm tm;
  if (now == static_cast<time_t>(-1) || gmtime_r(&now, &tm) == nullptr) return 1;
  t->year = static_cast<uint16_t>(tm.tm_year + 1900);
  t->month = static_cast<uint8_t>(tm.tm_mon + 1);
  t->day = static_cast<uint8_t>(tm.tm_mday);
  t->hour = static_cast<uint8_t>(tm.tm_hour);
  t->minute = static_cast<uint8_t>(tm.tm_min);
  t->second = static_cast<uint8_t>(tm.tm_sec);
  t->millisecond = 0;
  return 0;
}

int ruk_fd_write(int fd, const void* bytes, size_t count, size_t* written) {
  ssize_t n = ::write(fd, bytes, count);
  if (n < 0) return -1;
  if (written) *written = static_cast<size_t>(n);
  return 0;
}

int ruk_fd_read(int fd, void* buffer, size_t count, size_t* got) {
  ssize_t n = ::read(fd, buffer, count);
  if (n <= 0) return -1;
  if (got) *got = static_cast<size_t>(n);
  return 0;
}

int ruk_port_stub() { return -1; }
