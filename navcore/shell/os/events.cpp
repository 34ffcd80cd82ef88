#include "shell/os/events.h"

#include <pthread.h>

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
