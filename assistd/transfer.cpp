#include "transfer.h"

#include "assistsupl.h"
#include "log_levels.h"
#include "wire.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxWaits = 10;
constexpr long kWaitNs = 100L * 1000 * 1000;

void wait_100ms() {
  timespec ts{0, kWaitNs};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// One read that retries only on EINTR.
ssize_t read_once(int fd, void* buf, size_t len) {
  ssize_t n;
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

int safe_read(int fd, uint8_t* buffer) {
  set_nonblocking(fd);
  size_t got = 0;
  int waits = 0;
  while (got < kRecordSize) {
    errno = 0;
    ssize_t n = read(fd, buffer + got, kRecordSize - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    int err = errno;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && would_block(err)) {
      if (waits < kMaxWaits) {
        ++waits;
        wait_100ms();
        continue;
      }
      ksn_agps_debug_printf(AGPS_LOG_WARN, "safe_read: timed out reading (%u/%u)\n",
                            static_cast<unsigned>(got), static_cast<unsigned>(kRecordSize));
    } else {
      ksn_agps_debug_printf(AGPS_LOG_WARN, "safe_read(): n(%d) len(%d) errno(%d)", static_cast<int>(n),
                            static_cast<int>(kRecordSize), n < 0 ? err : 0);
    }
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "read failure!? %u, %s\n", static_cast<unsigned>(n),
                          std::strerror(n < 0 ? err : 0));
    return -1;
  }
  return 0;
}

int safe_write(int fd, const void* data, size_t length) {
  set_nonblocking(fd);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int waits = 0;
  while (done < length) {
    errno = 0;
    ssize_t n = write(fd, p + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int err = errno;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && would_block(err)) {
      if (waits < kMaxWaits) {
        ++waits;
        wait_100ms();
        continue;
      }
      ksn_agps_debug_printf(AGPS_LOG_WARN, "timed out writing\n");
    } else {
      ksn_agps_debug_printf(AGPS_LOG_WARN, "safe_write(): n(%d) len(%d) errno(%d)", static_cast<int>(n),
                            static_cast<int>(length), n < 0 ? err : 0);
    }
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "write failure!? %s\n", std::strerror(n < 0 ? err : 0));
    return -1;
  }
  return 0;
}

size_t read_tail(int fd, uint8_t* buffer, size_t capacity, int32_t stated) {
  if (stated <= 0) return 0;
  const size_t want = static_cast<size_t>(stated);
  const size_t keep = want < capacity ? want : capacity;
  ssize_t n = read_once(fd, buffer, keep);
  if (n <= 0) return 0;
  size_t got = static_cast<size_t>(n);
  if (got == keep) {
    // Drop the surplus that has arrived; what has not is left to the next read.
    size_t surplus = want - keep;
    uint8_t scratch[256];
    while (surplus > 0) {
      ssize_t d = read_once(fd, scratch, surplus < sizeof scratch ? surplus : sizeof scratch);
      if (d <= 0) break;
      surplus -= static_cast<size_t>(d);
    }
  }
  return got;
}
