// Recursive mutex and a plain scoped guard.
#pragma once

#include <pthread.h>

namespace TlxTl {

// RecursiveMutex: a pthread mutex of the recursive type. Each lock needs its
// own unlock; any thread may use it.
class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void lock();
  int unlock();
  pthread_mutex_t* native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// MutexGuard: locks at construction, unlocks at destruction; no statistics.
class MutexGuard {
 public:
  explicit MutexGuard(RecursiveMutex* m) : mutex_(m) {
    mutex_->lock();
    locked_ = true;
  }
  ~MutexGuard() {
    if (locked_) mutex_->unlock();
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  RecursiveMutex* mutex_;
  bool locked_ = false;
};

}  // namespace TlxTl
