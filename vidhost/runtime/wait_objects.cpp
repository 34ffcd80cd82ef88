#include "runtime/wait_objects.h"

#include <cerrno>

#include "runtime/logging.h"
#include "runtime/thread.h"

namespace TlxTl {

static int timedWaitOn(pthread_cond_t* c, RecursiveMutex* m, int ms) {
  struct timespec ts = absoluteDeadline(ms);
  return pthread_cond_timedwait(c, m->native(), &ts);
}

ConditionSimple::ConditionSimple() {
  if (pthread_cond_init(&cond_, nullptr) != 0)
    TLX_ASSERT_LOG("ConditionSimple: unable to init condition");
}
ConditionSimple::~ConditionSimple() { pthread_cond_destroy(&cond_); }

void ConditionSimple::wait() {
  MutexGuard g(&mutex_);
  int rc = pthread_cond_wait(&cond_, mutex_.native());
  if (rc != 0) TLX_ASSERT_LOG("ConditionSimple: wait failed, err=%d", rc);
}

bool ConditionSimple::timedWait(int ms) {
  MutexGuard g(&mutex_);
  int rc = timedWaitOn(&cond_, &mutex_, ms);
  if (rc != 0 && rc != ETIMEDOUT) TLX_ASSERT_LOG("ConditionSimple: timed wait failed, err=%d", rc);
  return rc == 0;
}

void ConditionSimple::signal() { pthread_cond_broadcast(&cond_); }

Semaphore::Semaphore() {
  if (pthread_cond_init(&cond_, nullptr) != 0) TLX_ASSERT_LOG("Semaphore: unable to init condition");
}
Semaphore::~Semaphore() { pthread_cond_destroy(&cond_); }

void Semaphore::wait() {
  MutexGuard g(&mutex_);
  if (--count_ < 0) {
    if (pthread_cond_wait(&cond_, mutex_.native()) != 0) TLX_ASSERT_LOG("Semaphore: wait failed");
  }
}

bool Semaphore::timedWait(int ms) {
  MutexGuard g(&mutex_);
  if (--count_ < 0) {
    int rc = timedWaitOn(&cond_, &mutex_, ms);
    if (rc != 0) {
      if (rc != ETIMEDOUT) TLX_ASSERT_LOG("Semaphore: timed wait failed, err=%d", rc);
      ++count_;
      return false;
    }
  }
  return true;
}

void Semaphore::post() {
  MutexGuard g(&mutex_);
  if (count_++ < 0) pthread_cond_signal(&cond_);
}

Monitor::Monitor() {
  if (pthread_cond_init(&cond_, nullptr) != 0) TLX_ASSERT_LOG("Monitor: unable to init condition");
}
Monitor::~Monitor() { pthread_cond_destroy(&cond_); }

void Monitor::wait() {
  MutexGuard g(&mutex_);
  if (state_ > 0) {
    state_ = 0;
    return;
  }
  --state_;
  if (pthread_cond_wait(&cond_, mutex_.native()) != 0) TLX_ASSERT_LOG("Monitor: wait failed");
  ++state_;
}

bool Monitor::timedWait(int ms) {
  MutexGuard g(&mutex_);
  if (state_ > 0) {
    state_ = 0;
    return true;
  }
  --state_;
  int rc = timedWaitOn(&cond_, &mutex_, ms);
  ++state_;
  if (rc != 0 && rc != ETIMEDOUT) TLX_ASSERT_LOG("Monitor: timed wait failed, err=%d", rc);
  return rc == 0;
}

void Monitor::notify() {
  MutexGuard g(&mutex_);
  if (state_ >= 0) {
    state_ = 1;
  } else if (pthread_cond_broadcast(&cond_) != 0) {
    TLX_ASSERT_LOG("Monitor: broadcast failed\n");
  }
}

Event::Event() {
  if (pthread_cond_init(&cond_, nullptr) != 0) TLX_ASSERT_LOG("Unable to init condition");
}
Event::~Event() { pthread_cond_destroy(&cond_); }

void Event::wait() {
  MutexGuard g(&mutex_);
  if (count_ < 0) {
    count_ = 0;
    return;
  }
  ++count_;
  pthread_cond_wait(&cond_, mutex_.native());
  --count_;
}

void Event::signal() {
  MutexGuard g(&mutex_);
  if (count_ <= 0) count_ = -1;
  else pthread_cond_broadcast(&cond_);
}

}  // namespace TlxTl
