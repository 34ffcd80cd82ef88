#include "shell/os/events.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A limited wait polls the event's wake-up descriptor (an eventfd that a
// signal writes while a poller is registered) beside a timer on the
// boot-time clock armed with the deadline, so that a deadline that passed
// while the system was suspended ends the wait as soon as it resumes. Both
// stay registered in one epoll set, made with them. One limited waiter at a
// time holds the descriptors; another, or any wait when they cannot be
// made, uses the condition (within a second of a resume).
//
// The wake-up descriptor is registered edge-triggered: every write reports
// it once, so its count is never read back. The timer stays armed with the
// last deadline; a wait for the same deadline polls it as it is (still
// running, or expired and readable until it is armed again), so that waits
// sharing one deadline arm it once.
struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int wake_fd;      // eventfd, -1 until made
  int timer_fd;     // timerfd on CLOCK_BOOTTIME, -1 until made
  int poll_fd;      // epoll set of the two, -1 until made
  bool polling;     // a limited waiter polls wake_fd; signals write to it
  bool armed;       // timer_fd holds `armed_at` (running or expired)
  timespec armed_at;
};

#define HN_EVENT_INIT {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, -1, -1, -1, false, false, {0, 0}}
Event g_events[RUK_EVENT_COUNT] = {HN_EVENT_INIT, HN_EVENT_INIT, HN_EVENT_INIT};
#undef HN_EVENT_INIT

bool valid(int n) { return n >= 0 && n < RUK_EVENT_COUNT; }

// The conditions wait on the monotonic clock, so that a change of the wall
// clock neither shortens nor stretches a limited wait. Set once while the
// process loads, before any thread uses an event.
struct MonotonicConditions {
  MonotonicConditions() {
    pthread_condattr_t a;
    if (pthread_condattr_init(&a) != 0) return;
    if (pthread_condattr_setclock(&a, CLOCK_MONOTONIC) == 0)
      for (Event& e : g_events) {
        pthread_cond_destroy(&e.cond);
        pthread_cond_init(&e.cond, &a);
      }
    pthread_condattr_destroy(&a);
  }
};
const MonotonicConditions g_monotonic;

constexpr long kNsPerSec = 1000000000L;

timespec add_ms(timespec t, uint32_t ms) {
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= kNsPerSec) {
    t.tv_nsec -= kNsPerSec;
    ++t.tv_sec;
  }
  return t;
}

// Makes the event's descriptors if they are missing; false when any cannot
// be made. The epoll set is made last, with both registered, or not at all.
// Called with the event's mutex held.
bool have_fds(Event& e) {
  if (e.wake_fd < 0) e.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (e.timer_fd < 0) e.timer_fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (e.wake_fd < 0 || e.timer_fd < 0) return false;
  if (e.poll_fd < 0) {
    const int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return false;
    epoll_event wake{}, timer{};
    wake.events = EPOLLIN | EPOLLET;
    timer.events = EPOLLIN;
    wake.data.fd = e.wake_fd;
    timer.data.fd = e.timer_fd;
    if (epoll_ctl(fd, EPOLL_CTL_ADD, e.wake_fd, &wake) != 0 || epoll_ctl(fd, EPOLL_CTL_ADD, e.timer_fd, &timer) != 0) {
      close(fd);
      return false;
    }
    e.poll_fd = fd;
  }
  return true;
}

// Limited wait on the condition, for the time left to the boot-time
// deadline. The condition's monotonic clock stops while the system is
// suspended, so it waits at most a second at a time and measures again: a
// deadline that passed in a suspend is found within a second of the resume.
// Called with the mutex held.
int cond_wait_until(Event& e, bool (*ready)(void*), void* arg, const timespec& deadline) {
  constexpr long long kSliceNs = kNsPerSec;
  for (;;) {
    if (ready(arg)) return 1;
    timespec boot, end;
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_MONOTONIC, &end) != 0) return -1;
    long long left_ns = static_cast<long long>(deadline.tv_sec - boot.tv_sec) * kNsPerSec +
                        (deadline.tv_nsec - boot.tv_nsec);
    if (left_ns <= 0) return 0;
    if (left_ns > kSliceNs) left_ns = kSliceNs;
    end.tv_sec += static_cast<time_t>(left_ns / kNsPerSec);
    end.tv_nsec += static_cast<long>(left_ns % kNsPerSec);
    if (end.tv_nsec >= kNsPerSec) {
      end.tv_nsec -= kNsPerSec;
      ++end.tv_sec;
    }
    const int rc = pthread_cond_timedwait(&e.cond, &e.mutex, &end);
    if (rc != 0 && rc != ETIMEDOUT) return -1;
  }
}

// Limited wait on the descriptors. Called with the mutex held and the
// descriptors made; returns with the mutex held.
int poll_wait_until(Event& e, bool (*ready)(void*), void* arg, const timespec& deadline) {
  itimerspec due{};
  due.it_value = deadline;
  // A zero value would disarm the timer: a deadline at the clock's origin
  // has passed anyway.
  if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
  if (!e.armed || e.armed_at.tv_sec != due.it_value.tv_sec || e.armed_at.tv_nsec != due.it_value.tv_nsec) {
    e.armed = false;
    if (timerfd_settime(e.timer_fd, TFD_TIMER_ABSTIME, &due, nullptr) != 0) return -1;
    e.armed = true;
    e.armed_at = due.it_value;
  }
  for (;;) {
    if (ready(arg)) return 1;
    // Registered under the mutex: a signal from here on writes the
    // descriptor, so one given between the test above and the poll wakes it.
    e.polling = true;
    pthread_mutex_unlock(&e.mutex);
    epoll_event got[2];
    const int rc = epoll_wait(e.poll_fd, got, 2, -1);
    const int poll_errno = errno;
    pthread_mutex_lock(&e.mutex);
    e.polling = false;
    // A signal that saw this poller may still write after it has woken:
    // that write wakes a later wait once, which then tests and waits again.
    bool due_now = false;
    for (int i = 0; i < rc; ++i)
      if (got[i].data.fd == e.timer_fd) due_now = true;
    if (rc < 0 && poll_errno != EINTR) return -1;
    if (due_now) return ready(arg) ? 1 : 0;
  }
}

}  // namespace

int ruk_event_create(int n) { return valid(n) ? 0 : -1; }
int ruk_event_destroy(int n) { return valid(n) ? 0 : -1; }

int ruk_event_wait_unless(int n, bool (*ready)(void*), void* arg) {
  if (!valid(n)) return -1;
  Event& e = g_events[n];
  int rc = pthread_mutex_lock(&e.mutex);
  if (rc != 0) return -1;
  if (ready == nullptr || !ready(arg)) rc = pthread_cond_wait(&e.cond, &e.mutex);
  int rc2 = pthread_mutex_unlock(&e.mutex);
  return (rc == 0 && rc2 == 0) ? 0 : -1;
}

int ruk_event_wait_until(int n, bool (*ready)(void*), void* arg, const timespec& boot_deadline) {
  if (!valid(n) || ready == nullptr || boot_deadline.tv_nsec < 0 || boot_deadline.tv_nsec >= kNsPerSec)
    return -1;
  Event& e = g_events[n];
  if (pthread_mutex_lock(&e.mutex) != 0) return -1;
  int result;
  if (!e.polling && have_fds(e))
    result = poll_wait_until(e, ready, arg, boot_deadline);
  else
    result = cond_wait_until(e, ready, arg, boot_deadline);
  return pthread_mutex_unlock(&e.mutex) == 0 ? result : -1;
}

int ruk_event_wait_for(int n, bool (*ready)(void*), void* arg, uint32_t ms) {
  timespec now;
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  return ruk_event_wait_until(n, ready, arg, add_ms(now, ms));
}

int ruk_event_wait(int n) { return ruk_event_wait_unless(n, nullptr, nullptr); }

int ruk_event_signal(int n) {
  if (!valid(n)) return -1;
  Event& e = g_events[n];
  int rc = pthread_mutex_lock(&e.mutex);
  if (rc != 0) return -1;
  rc = pthread_cond_signal(&e.cond);
  // The poller seen under the mutex is woken after it, so that it finds the
  // mutex free instead of waiting for it again.
  const bool poller = e.polling;
  const int wake_fd = e.wake_fd;
  int rc2 = pthread_mutex_unlock(&e.mutex);
  if (poller) {
    const uint64_t one = 1;
    // The count is never read back: it saturates only after 2^64 - 2
    // signals.
    while (write(wake_fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }
  return (rc == 0 && rc2 == 0) ? 0 : -1;
}
