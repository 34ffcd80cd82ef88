/*
 * Keeps one flag, under a mutex, that says whether the engine's message loop runs, and lets
 * another thread post the stop message and sleep until the loop's leave call clears the flag and
 * wakes it.
 */
#include "shell/engine/engine_stop.h"

#include <pthread.h>
#include <time.h>

#include "shell/engine/param.h"

namespace {

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_ended = [] {
  pthread_cond_t c;
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  // The deadline below is read from CLOCK_MONOTONIC, so the condition must wait on that clock; the
  // default one would compare it with wall-clock time.
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&c, &a);
  pthread_condattr_destroy(&a);
  return c;
}();
bool g_running = false;

}  // namespace

void ruk_engine_loop_enter() {
  pthread_mutex_lock(&g_mutex);
  g_running = true;
  pthread_mutex_unlock(&g_mutex);
}

void ruk_engine_loop_leave() {
  pthread_mutex_lock(&g_mutex);
  g_running = false;
  pthread_cond_broadcast(&g_ended);
  pthread_mutex_unlock(&g_mutex);
}

bool ruk_engine_stop_wait(uint32_t ms) {
  pthread_mutex_lock(&g_mutex);
  bool running = g_running;
  pthread_mutex_unlock(&g_mutex);
  if (!running) return true;
  if (ruk_set_param(RUK_PARAM_STOP, nullptr) != 0) return false;
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += ms / 1000;
  end.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // pthread_cond_timedwait rejects a tv_nsec of a full second: 0.7 s plus 500 ms becomes one more
  // second and 0.2 s.
  if (end.tv_nsec >= 1000000000L) {
    end.tv_nsec -= 1000000000L;
    ++end.tv_sec;
  }
  pthread_mutex_lock(&g_mutex);
  int rc = 0;
  while (g_running && rc == 0) rc = pthread_cond_timedwait(&g_ended, &g_mutex, &end);
  // The flag decides, not rc, so a loop that ends just as the wait runs out still counts as ended.
  bool ended = !g_running;
  pthread_mutex_unlock(&g_mutex);
  return ended;
}
