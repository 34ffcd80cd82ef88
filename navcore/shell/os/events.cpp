#include "shell/os/events.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

Event g_events[RUK_EVENT_COUNT] = {
    {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER},
    {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER},
    {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER},
};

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

int ruk_event_wait_for(int n, bool (*ready)(void*), void* arg, uint32_t ms) {
  if (!valid(n) || ready == nullptr) return -1;
  struct timespec end;
  if (clock_gettime(CLOCK_MONOTONIC, &end) != 0) return -1;
  end.tv_sec += static_cast<time_t>(ms / 1000);
  end.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_nsec -= 1000000000L;
    ++end.tv_sec;
  }
  Event& e = g_events[n];
  if (pthread_mutex_lock(&e.mutex) != 0) return -1;
  int result = 0;
  for (;;) {
    if (ready(arg)) {
      result = 1;
      break;
    }
    const int rc = pthread_cond_timedwait(&e.cond, &e.mutex, &end);
    if (rc == ETIMEDOUT) {
      result = ready(arg) ? 1 : 0;
      break;
    }
    if (rc != 0) {
      result = -1;
      break;
    }
  }
  return pthread_mutex_unlock(&e.mutex) == 0 ? result : -1;
}

int ruk_event_wait(int n) { return ruk_event_wait_unless(n, nullptr, nullptr); }

int ruk_event_signal(int n) {
  if (!valid(n)) return -1;
  Event& e = g_events[n];
  int rc = pthread_mutex_lock(&e.mutex);
  if (rc != 0) return -1;
  rc = pthread_cond_signal(&e.cond);
  int rc2 = pthread_mutex_unlock(&e.mutex);
  return (rc == 0 && rc2 == 0) ? 0 : -1;
}
