// Thin pthread wrappers of the remote-call framework. Failures of these
// primitives are not recoverable: they print the message and abort.
#pragma once

#include <pthread.h>
#include <time.h>

namespace Kel {

[[noreturn]] void Fatal(const char* message);
void SleepMs(int ms);
// Absolute wall-clock deadline ms milliseconds from now.
timespec DeadlineIn(int ms);

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void Lock();
  void Unlock();
  bool TryLock();
  pthread_mutex_t* Native() { return &m_; }

 private:
  pthread_mutex_t m_;
};

class MutexLock {
 public:
  explicit MutexLock(RecursiveMutex& m) : m_(m) { m_.Lock(); }
  ~MutexLock() { m_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  RecursiveMutex& m_;
};

// Self-resetting event: one signal releases one completed wait.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Signal();
  // ms < 0 waits without limit. False on time-out (state unchanged).
  bool Wait(int ms);

 private:
  pthread_cond_t cond_;
  pthread_mutex_t mutex_;
  bool notSignalled_ = true;
};

class RunnableThread {
 public:
  RunnableThread() = default;
  RunnableThread(const RunnableThread&) = delete;
  RunnableThread& operator=(const RunnableThread&) = delete;
  virtual void Run() = 0;
  virtual ~RunnableThread();
  virtual void Join();
  virtual void Stop() { Join(); }

  void Start();
  bool IsRunning() const { return __atomic_load_n(&running_, __ATOMIC_ACQUIRE); }
  bool StopRequested() const { return __atomic_load_n(&stopRequested_, __ATOMIC_ACQUIRE); }
  // The RunnableThread whose Run is executing on the calling thread, or null.
  static RunnableThread* Current();

 private:
  static void* Entry(void* self);
  pthread_t thread_{};
  bool hasThread_ = false;
  bool stopRequested_ = false;
  bool running_ = false;
  bool joined_ = false;
};

}  // namespace Kel

// Wrappers with log lines under "avhost" (error level); failures abort.
namespace avhost {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void Lock();
  void Unlock();
  pthread_mutex_t* Native() { return &m_; }

 private:
  pthread_mutex_t m_;
};

class Lock {
 public:
  explicit Lock(RecursiveMutex& m) : m_(m) { m_.Lock(); }
  ~Lock() { m_.Unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  RecursiveMutex& m_;
};

}  // namespace avhost
