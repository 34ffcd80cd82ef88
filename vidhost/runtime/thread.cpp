#include "runtime/thread.h"

#include <sched.h>
#include <sys/time.h>

#include <cerrno>

#include "runtime/clock.h"
#include "runtime/global_stats.h"
#include "runtime/logging.h"

namespace TlxTl {

static std::atomic<ThreadObserver*> g_observer{nullptr};
static LazyCounter g_priorityCalls("Thread priority change calls");

uint64_t currentThreadId() {
  return static_cast<uint64_t>(static_cast<unsigned long>(pthread_self()));
}

Thread::Thread(const char* name) : name_(name ? name : "") {}

Thread::~Thread() {
  if (isRunning() && Logging::isEnabled()) {
    LogRecord* r = Logging::beginRecord();
    if (r) {
      r->text.append("E Assert failed ");
      r->text.append("Thread not stopped before dtor");
      r->text.append("\n");
      Logging::submitRecord(r);
    }
  }
}

void* Thread::threadEntry(void* object) {
  static_cast<Thread*>(object)->threadMain();
  return nullptr;
}

void Thread::start(int priority, bool verbose) {
  verbose_ = verbose;
  if (isRunning()) TLX_ASSERT_LOG("thread already started");
  if (isStopPending()) TLX_ASSERT_LOG("stop pending when starting thread?");
  if (verbose_) TLX_LOG_INFO("Thread::start() - Starting thread %s", name_);
  running_.store(true, std::memory_order_release);
  if (pthread_create(&handle_, nullptr, &Thread::threadEntry, this) != 0) {
    TLX_ASSERT_LOG("pthread thread creation failed");
    running_.store(false, std::memory_order_release);
    return;
  }
  setThreadPriority(handle_, priority);
  pthread_detach(handle_);
  threadId_.store(static_cast<uint64_t>(static_cast<unsigned long>(handle_)),
                  std::memory_order_relaxed);
}

void Thread::threadMain() {
  TLX_LOG_INFO("Thread %s started with ID %llu", name_,
               static_cast<unsigned long long>(currentThreadId()));
  run();
  TLX_LOG_INFO("Thread %llu stopped", static_cast<unsigned long long>(currentThreadId()));
  running_.store(false, std::memory_order_release);
}

void Thread::setStopPending() {
  stopPending_.store(true, std::memory_order_release);
  if (verbose_)
    TLX_LOG_INFO("Thread::setStopPending() Thread %llu (%s)",
                 static_cast<unsigned long long>(getThreadId()), name_);
}

void Thread::waitForStop(int timeoutMs) {
  if (verbose_)
    TLX_LOG_INFO("Thread::waitForStop - thread %llu (%s), started:%d",
                 static_cast<unsigned long long>(getThreadId()), name_, isRunning() ? 1 : 0);
  if (!isRunning()) {
    stopPending_.store(false, std::memory_order_release);
    if (verbose_) TLX_LOG_INFO("Thread::waitForStop - already stopped, so not waiting");
    return;
  }
  setStopPending();
  int64_t startUs = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  if (getThreadId() == currentThreadId())
    TLX_ASSERT_LOG("Waiting to stop thread from within that thread!");
  while (isRunning()) {
    sleepMs(1);
    int64_t elapsed = (LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - startUs) / 1000;
    if (elapsed > timeoutMs) {
      TLX_LOG_ERROR("Thread::waitForStop - Waited thread %llu (%s) too long(%dms)!",
                    static_cast<unsigned long long>(getThreadId()), name_,
                    static_cast<int>(elapsed));
      break;
    }
  }
  if (isRunning()) {
    TLX_ASSERT_LOG("Thread::waitForStop: failed to stop thread %llu (%s)",
                   static_cast<unsigned long long>(getThreadId()), name_);
    return;
  }
  stopPending_.store(false, std::memory_order_release);
  if (verbose_)
    TLX_LOG_INFO("Thread::waitForStop Thread %llu (%s) stopped",
                 static_cast<unsigned long long>(getThreadId()), name_);
}

void Thread::startIfNotStarted() {
  if (isRunning()) return;
  stopPending_.store(false, std::memory_order_release);
  start(0, false);
}

void setThreadObserver(ThreadObserver* observer) { g_observer.store(observer); }

void notifyThreadObserver(int32_t kind, const char* name) {
  ThreadObserver* o = g_observer.load();
  if (o) o->onThreadStarted(kind, name);
}

ObservedThread::~ObservedThread() { waitForStop(30000); }

void ObservedThread::threadMain() {
  notifyThreadObserver(kind_, getName());
  Thread::threadMain();
}

void sleepMs(int ms) {
  if (ms < 0) ms = 0;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

void yieldThread() { sched_yield(); }

int getThreadPriority(pthread_t thread) {
  int policy;
  struct sched_param p;
  if (pthread_getschedparam(thread, &policy, &p) != 0) return 15;
  return p.sched_priority;
}

int getThreadPriority() { return getThreadPriority(pthread_self()); }

void setThreadPriority(pthread_t thread, int priority) {
  int policy;
  struct sched_param p;
  if (pthread_getschedparam(thread, &policy, &p) != 0) return;
  p.sched_priority = priority;
  pthread_setschedparam(thread, policy, &p);
}

void setCurrentThreadPriority(int priority) {
  g_priorityCalls.add(1);
  setThreadPriority(pthread_self(), priority);
}

struct timespec absoluteDeadline(int ms) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int64_t us = int64_t(tv.tv_sec) * 1000000 + tv.tv_usec + int64_t(ms) * 1000;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return ts;
}

}  // namespace TlxTl
