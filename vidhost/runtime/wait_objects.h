// Condition variables packaged with their own mutex: ConditionSimple,
// Semaphore, Monitor (auto-reset notification) and Event. Each wait performs
// exactly one platform wait; callers re-check their own state. All
// operations are thread-safe.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/mutex.h"

namespace TlxTl {

// Plain condition: a signal with no waiter is lost.
class ConditionSimple {
 public:
  ConditionSimple();
  ~ConditionSimple();
  void wait();
  bool timedWait(int ms);
  void signal();

 private:
  pthread_cond_t cond_;
  RecursiveMutex mutex_;
};

// Counting semaphore.
class Semaphore {
 public:
  Semaphore();
  ~Semaphore();
  void wait();
  bool timedWait(int ms);
  void post();

 private:
  int32_t count_ = 0;
  pthread_cond_t cond_;
  RecursiveMutex mutex_;
};

// Monitor: a notify with nobody waiting is remembered once; with waiters it
// wakes them all.
class Monitor {
 public:
  Monitor();
  ~Monitor();
  void wait();
  // True when notified before ms elapsed.
  bool timedWait(int ms);
  void notify();

 private:
  int32_t state_ = 0;
  pthread_cond_t cond_;
  RecursiveMutex mutex_;
};

// Event: a signal with nobody waiting is remembered once.
class Event {
 public:
  Event();
  ~Event();
  void wait();
  void signal();

 private:
  pthread_cond_t cond_;
  int32_t count_ = 0;
  RecursiveMutex mutex_;
};

}  // namespace TlxTl
