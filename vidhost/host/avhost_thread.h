// Condition variable and thread base of the "avhost" wrappers. Failures of
// the pthread calls are logged under "avhost" (error level) and abort.
#pragma once

#include <pthread.h>

#include "host/kel_platform.h"

namespace avhost {

// A condition with its own recursive mutex. Waiters lock Mutex() (once),
// test their predicate and call Wait with it; Signal wakes one waiter.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  RecursiveMutex& Mutex() { return mutex_; }
  // Caller holds `mutex` exactly once. ms < 0 waits without limit; false on
  // time-out, true when woken.
  bool Wait(RecursiveMutex& mutex, int ms);
  // Locks the mutex, wakes one waiter, unlocks.
  void Signal();

 private:
  RecursiveMutex mutex_;
  pthread_cond_t cond_;
};

// Thread base: Start runs Run on a new thread. A joinable thread is joined by
// Join and by the destructor; a detached thread is never joined, so its
// object must outlive its Run.
class Thread {
 public:
  // stackSize <= 0 keeps the default stack size.
  explicit Thread(bool detached = false, int stackSize = 0) : detached_(detached), stackSize_(stackSize) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual void Run() = 0;
  virtual ~Thread();
  // Requests a stop, waits for a joinable thread to end, and marks the thread
  // not running (a detached one too, though its Run may still be going).
  virtual void Join();

  void Start();
  bool IsRunning() const { return __atomic_load_n(&running_, __ATOMIC_ACQUIRE); }
  bool StopRequested() const { return __atomic_load_n(&stopRequested_, __ATOMIC_ACQUIRE); }

 private:
  static void* Entry(void* self);
  pthread_t thread_{};
  bool stopRequested_ = false;
  bool running_ = false;
  bool detached_;
  int stackSize_;
  bool hasThread_ = false;
};

}  // namespace avhost
