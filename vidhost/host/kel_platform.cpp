#include "host/kel_platform.h"

#include <android/log.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

namespace Kel {

void Fatal(const char* message) {
  perror(message);
  abort();
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

timespec DeadlineIn(int ms) {
  timeval now;
  gettimeofday(&now, nullptr);
  timespec ts;
  ts.tv_sec = now.tv_sec + ms / 1000;
  long ns = now.tv_usec * 1000L + static_cast<long>(ms % 1000) * 1000000L;
  ts.tv_sec += ns / 1000000000L;
  ts.tv_nsec = ns % 1000000000L;
  return ts;
}

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) Fatal("pthread_mutexattr_init() failed");
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&m_, &a) != 0) Fatal("pthread_mutex_init() failed");
  pthread_mutexattr_destroy(&a);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&m_); }

void RecursiveMutex::Lock() {
  if (pthread_mutex_lock(&m_) != 0) Fatal("pthread_mutex_lock() failed");
}

void RecursiveMutex::Unlock() { pthread_mutex_unlock(&m_); }

bool RecursiveMutex::TryLock() { return pthread_mutex_trylock(&m_) == 0; }

Event::Event() {
  if (pthread_cond_init(&cond_, nullptr) != 0) Fatal("pthread_cond_init() failed");
  if (pthread_mutex_init(&mutex_, nullptr) != 0) Fatal("pthread_mutex_init() failed");
}

Event::~Event() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void Event::Signal() {
  if (pthread_mutex_lock(&mutex_) != 0) Fatal("pthread_mutex_lock() failed");
  notSignalled_ = false;
  if (pthread_cond_broadcast(&cond_) != 0) {
    pthread_mutex_unlock(&mutex_);
    Fatal("pthread_cond_broadcast() failed");
  }
  pthread_mutex_unlock(&mutex_);
}

bool Event::Wait(int ms) {
  if (pthread_mutex_lock(&mutex_) != 0) Fatal("pthread_mutex_lock() failed");
  while (notSignalled_) {
    if (ms < 0) {
      if (pthread_cond_wait(&cond_, &mutex_) != 0) Fatal("pthread_cond_wait() failed");
    } else {
      timespec deadline = DeadlineIn(ms);
      int rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
      if (rc == ETIMEDOUT) {
        pthread_mutex_unlock(&mutex_);
        return false;
      }
      if (rc != 0) Fatal("pthread_cond_timedwait() failed");
    }
  }
  notSignalled_ = true;
  pthread_mutex_unlock(&mutex_);
  return true;
}

namespace {
pthread_key_t g_threadKey;
struct ThreadKey {
  ThreadKey() { pthread_key_create(&g_threadKey, nullptr); }
  ~ThreadKey() { pthread_key_delete(g_threadKey); }
} g_threadKeyHolder;
}  // namespace

RunnableThread* RunnableThread::Current() {
  return static_cast<RunnableThread*>(pthread_getspecific(g_threadKey));
}

void* RunnableThread::Entry(void* self) {
  auto* t = static_cast<RunnableThread*>(self);
  pthread_setspecific(g_threadKey, t);
  t->Run();
  __atomic_store_n(&t->running_, false, __ATOMIC_RELEASE);
  return nullptr;
}

void RunnableThread::Start() {
  __atomic_store_n(&stopRequested_, false, __ATOMIC_RELEASE);
  __atomic_store_n(&running_, true, __ATOMIC_RELEASE);
  joined_ = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128000 < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : 128000);
  int rc = pthread_create(&thread_, &attr, &RunnableThread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) Fatal("pthread_create() failed");
  hasThread_ = true;
}

void RunnableThread::Join() {
  __atomic_store_n(&stopRequested_, true, __ATOMIC_RELEASE);
  if (hasThread_ && !joined_) {
    pthread_join(thread_, nullptr);
    hasThread_ = false;
  }
  __atomic_store_n(&running_, false, __ATOMIC_RELEASE);
  joined_ = true;
}

RunnableThread::~RunnableThread() { Join(); }

}  // namespace Kel

namespace avhost {

static void AvFatal(const char* fmt, int err) {
  __android_log_print(ANDROID_LOG_ERROR, "avhost", fmt, strerror(err));
  abort();
}

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, "avhost", "pthread_mutexattr_init() failed\n");
    abort();
  }
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_, &a);
  pthread_mutexattr_destroy(&a);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&m_); }

void RecursiveMutex::Lock() {
  int rc = pthread_mutex_lock(&m_);
  if (rc != 0) AvFatal("pthread_mutex_lock() failed (%s)\n", rc);
}

void RecursiveMutex::Unlock() { pthread_mutex_unlock(&m_); }

}  // namespace avhost
