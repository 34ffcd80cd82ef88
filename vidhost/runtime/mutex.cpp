/*
 * Wraps pthread calls to give a mutex that its owning thread may lock again. A failed init or lock
 * is logged and otherwise ignored, while unlock() hands its result code to the caller.
 */
#include "runtime/mutex.h"

#include "runtime/logging.h"

namespace TlxTl {

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    TLX_ASSERT_LOG("pthread_mutexattr_init() failed");
    pthread_mutex_init(&mutex_, nullptr);
    return;
  }
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&mutex_, &attr) != 0) TLX_ASSERT_LOG("pthread_mutex_init() failed");
  // The mutex keeps its type after init, so the attribute object can go.
  pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }

void RecursiveMutex::lock() {
  if (pthread_mutex_lock(&mutex_) != 0) TLX_ASSERT_LOG("lock failed");
}

int RecursiveMutex::unlock() { return pthread_mutex_unlock(&mutex_); }

}  // namespace TlxTl
