// Lock: scoped, named lock over a RecursiveMutex that counts its waits and
// holds into the statistics registry.
#pragma once

#include <cstdint>

#include "runtime/mutex.h"

namespace TlxTl {

// Lock lives on one thread's stack for one critical section. The mutex and
// the name are the caller's (the name is used only in warnings).
class Lock {
 public:
  Lock(RecursiveMutex* mutex, int lockNow = 1, const char* name = "");
  ~Lock() {
    if (held_) release();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void acquire();
  void release();
  bool isHeld() const { return held_; }
  // Creates the nine lock counters now (otherwise created on first need).
  static void createStatistics();

 private:
  RecursiveMutex* mutex_;
  bool held_ = false;
  uint32_t acquiredAtMs_ = 0;
  const char* name_;
};

}  // namespace TlxTl
