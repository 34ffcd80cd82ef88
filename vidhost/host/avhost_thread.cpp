/*
 * Wraps pthread condition variables and threads, aborting when creation or a wait fails
 * unexpectedly. Start raises the running flag and Entry lowers it once Run returns; Join requests
 * a stop and waits, unless the thread is detached.
 */
#include "host/avhost_thread.h"

#include <android/log.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace avhost {

namespace {

[[noreturn]] void Die(const char* fmt, int err) {
  __android_log_print(ANDROID_LOG_ERROR, "avhost", fmt, strerror(err));
  abort();
}

}  // namespace

Condition::Condition() {
  int rc = pthread_cond_init(&cond_, nullptr);
  if (rc != 0) Die("pthread_cond_init() failed (%s)\n", rc);
}

Condition::~Condition() { pthread_cond_destroy(&cond_); }

// The caller must hold mutex. A negative ms waits without limit; false means only that the time
// ran out, and true may be a spurious wakeup, so callers recheck their condition.
bool Condition::Wait(RecursiveMutex& mutex, int ms) {
  int rc;
  if (ms < 0) {
    do {
      rc = pthread_cond_wait(&cond_, mutex.Native());
    } while (rc == EINTR);
  } else {
    // An absolute deadline, computed once, so retries do not lengthen the wait.
    timespec deadline = Kel::DeadlineIn(ms);
    do {
      rc = pthread_cond_timedwait(&cond_, mutex.Native(), &deadline);
    } while (rc == EINTR);
    if (rc == ETIMEDOUT) return false;
  }
  if (rc != 0) Die("pthread_cond_wait()/pthread_cond_timedwait() failed (%s)\n", rc);
  return true;
}

void Condition::Signal() {
  Lock l(mutex_);
  pthread_cond_signal(&cond_);
}

void* Thread::Entry(void* self) {
  auto* t = static_cast<Thread*>(self);
  t->Run();
  __atomic_store_n(&t->running_, false, __ATOMIC_RELEASE);
  pthread_exit(nullptr);
}

void Thread::Start() {
  __atomic_store_n(&stopRequested_, false, __ATOMIC_RELEASE);
  // Raised before the thread exists; set later, it could overwrite the false a short Run leaves
  // behind.
  __atomic_store_n(&running_, true, __ATOMIC_RELEASE);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize_ > 0) {
    size_t size = static_cast<size_t>(stackSize_);
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, hence the clamp.
    pthread_attr_setstacksize(&attr, size < least ? least : size);
  }
  int rc = pthread_create(&thread_, &attr, &Thread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) Die("pthread_create() failed (%s)\n", rc);
  if (detached_) {
    pthread_detach(thread_);
  } else {
    hasThread_ = true;
  }
}

void Thread::Join() {
  __atomic_store_n(&stopRequested_, true, __ATOMIC_RELEASE);
  if (hasThread_) {
    pthread_join(thread_, nullptr);
    // Cleared so that a second Join, such as the destructor's, does not join the same thread
    // twice.
    hasThread_ = false;
  }
  __atomic_store_n(&running_, false, __ATOMIC_RELEASE);
}

Thread::~Thread() { Join(); }

}  // namespace avhost
