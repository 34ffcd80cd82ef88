// Detached worker threads with cooperative stop, and thread helpers.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace TlxTl {

// Thread: one detached POSIX thread running run(). Stopping is cooperative:
// run() polls isStopPending() (or is woken by the wait object it sleeps on).
// The owner must call waitForStop before destroying the object. start,
// setStopPending and waitForStop belong to the owning thread.
class Thread {
 public:
  explicit Thread(const char* name);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void start(int priority, bool verbose);
  void setStopPending();
  // Sets stop pending and polls (1 ms) until the body returned or timeoutMs
  // elapsed; logs a failure on time-out and leaves the thread running.
  void waitForStop(int timeoutMs);
  // Starts with priority 0 when not running.
  void startIfNotStarted();

  bool isStopPending() const { return stopPending_.load(std::memory_order_acquire); }
  bool isRunning() const { return running_.load(std::memory_order_acquire); }
  const char* getName() const { return name_; }
  uint64_t getThreadId() const { return threadId_.load(std::memory_order_relaxed); }

  // Entry trampoline for pthread_create.
  static void* threadEntry(void* object);

 protected:
  virtual void threadMain();
  virtual void run() = 0;

 private:
  pthread_t handle_{};
  const char* name_;
  bool verbose_ = false;
  std::atomic<uint64_t> threadId_{0};
  std::atomic<bool> stopPending_{false};
  std::atomic<bool> running_{false};
};

// Reports started ObservedThreads.
class ThreadObserver {
 public:
  virtual ~ThreadObserver() = default;
  virtual void onThreadStarted(int32_t kind, const char* name) = 0;
};
// Installs the process-wide observer (not owned; null removes it).
void setThreadObserver(ThreadObserver* observer);
void notifyThreadObserver(int32_t kind, const char* name);

// ObservedThread: reports to the observer on the new thread before running;
// its destructor waits up to 30 s for the body to stop.
class ObservedThread : public Thread {
 public:
  ObservedThread(const char* name, int32_t kind) : Thread(name), kind_(kind) {}
  ~ObservedThread() override;

 protected:
  void threadMain() override;

 private:
  int32_t kind_;
};

// Identifier of the calling thread (the platform's thread-self value).
uint64_t currentThreadId();
// One nanosleep of ms milliseconds (not resumed when interrupted).
void sleepMs(int ms);
void yieldThread();
// Scheduling priority of a thread, 15 when it cannot be read.
int getThreadPriority(pthread_t thread);
int getThreadPriority();
// Sets the priority with the thread's current policy; refusals are ignored.
void setThreadPriority(pthread_t thread, int priority);
void setCurrentThreadPriority(int priority);
// Now + ms on the realtime clock, for timed waits.
struct timespec absoluteDeadline(int ms);

}  // namespace TlxTl
