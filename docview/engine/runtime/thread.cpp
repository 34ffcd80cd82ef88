/*
 * Runs the engine under one mutex per context and builds its scopes, conditions and worker threads
 * on that mutex. A thread enters through EngineLockScope, which publishes its ThreadRecord in
 * currentThread. That field is shared by all threads of the context, so code that gives the mutex
 * up saves the field and puts it back after retaking the mutex. Stopping is cooperative:
 * stopAndJoin sets terminate in the worker's record, and checkTermination turns that into an
 * exception on the worker.
 */
#include "engine/runtime/thread.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "engine/runtime/jni_globals.h"

namespace lumora {

// ---- engine mutex ----

int lockEngine(AppContext* ctx) {
  // Counted before blocking, so that handOver can see that someone is waiting. The counters are
  // atomic because they also change while the mutex is not held.
  __atomic_add_fetch(&ctx->lockWaiters, 1, __ATOMIC_SEQ_CST);
  int rc = pthread_mutex_lock(&ctx->engineMutex);
  __atomic_sub_fetch(&ctx->lockWaiters, 1, __ATOMIC_SEQ_CST);
  if (rc == 0) __atomic_add_fetch(&ctx->lockAcquisitions, 1, __ATOMIC_SEQ_CST);
  return rc;
}

int unlockEngine(AppContext* ctx) { return pthread_mutex_unlock(&ctx->engineMutex); }

namespace {

// Gives the mutex up and takes it again, letting a thread that is already
// waiting for it run first (a plain unlock-lock would usually retake it).
// The yielder counts itself as a waiter before it unlocks, so two threads
// yielding to each other alternate strictly.
void handOver(AppContext* ctx) {
  // Read while the mutex is still held, so an acquisition by another thread after the unlock shows
  // up as a changed value.
  uint32_t before = __atomic_load_n(&ctx->lockAcquisitions, __ATOMIC_SEQ_CST);
  __atomic_add_fetch(&ctx->lockWaiters, 1, __ATOMIC_SEQ_CST);
  int rc = unlockEngine(ctx);
  if (rc != 0) {
    __atomic_sub_fetch(&ctx->lockWaiters, 1, __ATOMIC_SEQ_CST);
    throwRuntimeError(kErrEnvironment);
  }
  // The yielder is one of the waiters, so a count above 1 means another thread wants the mutex.
  // The wait ends when that thread has got it or has stopped waiting.
  while (__atomic_load_n(&ctx->lockWaiters, __ATOMIC_SEQ_CST) > 1 &&
         __atomic_load_n(&ctx->lockAcquisitions, __ATOMIC_SEQ_CST) == before) {
    sched_yield();
  }
  rc = pthread_mutex_lock(&ctx->engineMutex);
  __atomic_sub_fetch(&ctx->lockWaiters, 1, __ATOMIC_SEQ_CST);
  throwIfPthreadError(rc);
  __atomic_add_fetch(&ctx->lockAcquisitions, 1, __ATOMIC_SEQ_CST);
}

inline uintptr_t frameAddress() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

void AppContext::checkTermination() {
  // A thread without a record has nothing to check and passes.
  ThreadRecord* r = currentThread;
  if (r != nullptr && r->terminate != 0) throw ThreadTerminationException();
}

void AppContext::checkStackHeadroom() {
  ThreadRecord* r = currentThread;
  if (r == nullptr) return;
  // Assumes a stack that grows downwards, and raises the error while 4096 bytes above the limit
  // are still left.
  if (frameAddress() <= r->stackLimit + 4096) throwRuntimeError(kErrStackExhausted);
}

void AppContext::yieldNow() {
  ThreadRecord* saved = currentThread;
  handOver(this);
  currentThread = saved;
  // Has to follow the restore, since the check reads currentThread, which another thread may have
  // replaced in the meantime.
  checkTermination();
  yieldCountdown = kYieldBudget;
}

// Takes the smallest of 1 MiB and the known limits, leaves 2048 bytes aside and caps the result at
// 131072. A soft limit of 65536 gives 63488; 8 MiB or unknown limits give 131072; a limit of 2048
// or less gives 0.
size_t engineStackBudget(bool limitsKnown, rlim_t soft, rlim_t hard) {
  size_t size = 1048576;
  if (limitsKnown) {
    if (soft != RLIM_INFINITY && soft < size) size = static_cast<size_t>(soft);
    if (hard != RLIM_INFINITY && hard <= size) size = static_cast<size_t>(hard);
  }
  size = size > 2048 ? size - 2048 : 0;
  if (size >= 131072) size = 131072;
  return size;
}

// ---- scopes ----

EngineLockScope::EngineLockScope(AppContext* ctx, size_t stackSize, uint32_t chunkSize,
                                 uint32_t threshold)
    : ctx_(ctx) {
  // Without the mutex no record is published. The destructor then finds current_ null and neither
  // destroys a record nor unlocks.
  if (lockEngine(ctx) != 0) return;
  if (stackSize == 0) {
    struct rlimit lim;
    bool known = getrlimit(RLIMIT_STACK, &lim) == 0;
    stackSize = engineStackBudget(known, known ? lim.rlim_cur : 0, known ? lim.rlim_max : 0);
  }
  uintptr_t here = frameAddress();
  // Clamped to 0 so that a budget larger than the address can't wrap around to a huge limit.
  uintptr_t limit = here > stackSize ? here - stackSize : 0;
  record_ = new (storage_) ThreadRecord(ctx, limit, chunkSize, threshold);
  current_ = &ctx->currentThread;
  *current_ = record_;
}

EngineLockScope::~EngineLockScope() {
  if (current_ == nullptr) return;
  // The record goes while the mutex is still held. It was built by placement new in storage_, so
  // its destructor is called by hand and nothing is freed.
  record_->~ThreadRecord();
  if (ctx_->currentThread == record_) ctx_->currentThread = nullptr;
  unlockEngine(ctx_);
}

// Returns null when memory runs out or the mutex can't be locked. On success the mutex stays held
// until destroy, which has to run on the same thread, because a mutex is unlocked by the thread
// that locked it.
ThreadContext* ThreadContext::create(AppContext* ctx) {
  if (ctx == nullptr) ctx = &AppContext::instance();
  void* mem = std::malloc(sizeof(ThreadContext));
  if (mem == nullptr) return nullptr;
  ThreadContext* holder = new (mem) ThreadContext(ctx);
  if (!holder->scope_.entered()) {
    holder->~ThreadContext();
    std::free(mem);
    return nullptr;
  }
  return holder;
}

void ThreadContext::destroy(ThreadContext* holder) {
  if (holder == nullptr) return;
  holder->~ThreadContext();
  std::free(holder);
}

EngineUnlockScope::EngineUnlockScope(AppContext* ctx) : ctx_(ctx), saved_(ctx->currentThread) {
  throwIfPthreadError(unlockEngine(ctx));
}

EngineUnlockScope::~EngineUnlockScope() noexcept(false) {
  // The code after the scope relies on holding the mutex again, so there is no way to go on if it
  // can't be retaken.
  if (lockEngine(ctx_) != 0) std::abort();
  ctx_->currentThread = saved_;
  // Skipped while another exception is unwinding the stack, as a second one leaving a destructor
  // would end the process.
  if (checkOnExit_ && std::uncaught_exceptions() == 0) ctx_->checkTermination();
}

EngineUnlockScope* EngineUnlockScope::create(AppContext* ctx) {
  if (ctx == nullptr) ctx = &AppContext::instance();
  void* mem = std::malloc(sizeof(EngineUnlockScope));
  if (mem == nullptr) return nullptr;
  try {
    return new (mem) EngineUnlockScope(ctx);
  } catch (...) {
    std::free(mem);
    throw;
  }
}

void EngineUnlockScope::destroy(EngineUnlockScope* holder) {
  if (holder == nullptr) return;
  AppContext* ctx = holder->ctx_;
  // Keeps the destructor from throwing before the block is freed. The check is made up for at the
  // end, through a copy of ctx taken while holder still existed.
  holder->checkOnExit_ = false;
  holder->~EngineUnlockScope();
  std::free(holder);
  ctx->checkTermination();
}

// ---- conditions ----

void WaiterRing::moveTo(ThreadRecord* r, WaiterRing* ring) {
  if (r->ring != nullptr) {
    WaiterRing* old = r->ring;
    if (r->ringNext == r) {
      old->first = nullptr;
    } else {
      r->ringPrev->ringNext = r->ringNext;
      r->ringNext->ringPrev = r->ringPrev;
      if (old->first == r) old->first = r->ringNext;
    }
    r->ring = nullptr;
    r->ringNext = r->ringPrev = nullptr;
  }
  if (ring == nullptr) return;
  if (ring->first == nullptr) {
    ring->first = r;
    r->ringNext = r->ringPrev = r;
  } else {
    ThreadRecord* first = ring->first;
    r->ringNext = first;
    r->ringPrev = first->ringPrev;
    first->ringPrev->ringNext = r;
    first->ringPrev = r;
  }
  r->ring = ring;
}

CondVar::CondVar(AppContext* ctx, bool manual)
    : context(ctx), context2(ctx), manualReset(manual ? 1 : 0) {
  throwIfPthreadError(pthread_cond_init(&cond, nullptr));
}

void CondVar::destroyCond() {
  if (!alive_) return;
  alive_ = false;
  pthread_cond_destroy(&cond);
}

void CondVar::wait() {
  // A signal that came earlier is used up without blocking: an automatic condition goes back to 0,
  // a manual one stays at 1.
  if (signalled != 0) {
    signalled = manualReset;
    return;
  }
  AppContext* ctx = context;
  ThreadRecord* saved = ctx->currentThread;
  ThreadRecord* record = saved;
  WaiterRing* oldRing = nullptr;
  CondVar* oldWaiting = nullptr;
  if (record != nullptr) {
    oldRing = record->ring;
    oldWaiting = record->waitingOn;
    // notify looks at this ring to learn whether anyone is waiting, and stopAndJoin finds the
    // condition to wake through waitingOn.
    WaiterRing::moveTo(record, &ring);
    record->waitingOn = this;
  }
  struct Restore {
    AppContext* ctx;
    ThreadRecord* saved;
    ThreadRecord* record;
    WaiterRing* oldRing;
    CondVar* oldWaiting;
    // Runs on a normal return as well as when an error or termination exception leaves wait, so
    // the record never stays in the ring of a finished wait.
    ~Restore() {
      ctx->currentThread = saved;
      if (record != nullptr) {
        record->waitingOn = oldWaiting;
        WaiterRing::moveTo(record, oldRing);
      }
    }
  } restore{ctx, saved, record, oldRing, oldWaiting};
  throwIfPthreadError(pthread_cond_wait(&cond, &ctx->engineMutex));
  ctx->currentThread = saved;
  ctx->checkTermination();
}

void CondVar::notify() {
  signalled = 1;
  if (manualReset != 0) {
    throwIfPthreadError(pthread_cond_broadcast(&cond));
  } else if (ring.first != nullptr) {
    throwIfPthreadError(pthread_cond_signal(&cond));
    signalled = 0;
  }
}

// Leaves signalled alone: waiters wake to look at their terminate flag, not because the condition
// came true.
void CondVar::broadcastWaiters() { throwIfPthreadError(pthread_cond_broadcast(&cond)); }

BusyGate::BusyGate(AppContext* ctx) : context(ctx) {
  throwIfPthreadError(pthread_cond_init(&cond, nullptr));
}

BusyGate::~BusyGate() { pthread_cond_destroy(&cond); }

void BusyGate::acquire() {
  // Tested again after each wake-up, since another thread may have taken the gate first or the
  // wake-up may be spurious. The gate keeps no owner, so a holder that acquires it again would
  // wait for itself.
  while (busy != 0) {
    ThreadRecord* saved = context->currentThread;
    int rc = pthread_cond_wait(&cond, &context->engineMutex);
    context->currentThread = saved;
    throwIfPthreadError(rc);
  }
  busy = 1;
}

void BusyGate::release() {
  busy = 0;
  throwIfPthreadError(pthread_cond_signal(&cond));
}

// ---- workers ----

namespace {

struct StartArgs {
  void* (*entry)(void*);
  void* object;
};

void* startRoutine(void* arg) {
  // Copied so that the block can be freed before entry runs. Once pthread_create succeeds, this
  // thread owns the block; if it fails, start frees it.
  StartArgs args = *static_cast<StartArgs*>(arg);
  std::free(arg);
  return args.entry(args.object);
}

}  // namespace

void EngineThread::start() {
  StartArgs* args = static_cast<StartArgs*>(std::malloc(sizeof(StartArgs)));
  if (args == nullptr) throwRuntimeError(kErrEnvironment);
  *args = StartArgs{&EngineThread::threadMain, this};
  int rc = pthread_create(&handle, nullptr, startRoutine, args);
  if (rc != 0) {
    std::free(args);
    throwRuntimeError(kErrEnvironment);
  }
  // A non-null handlePtr marks a thread that still has to be joined.
  handlePtr = &handle;
  startCondition.notify();
}

// Turns every way run can end into an outcome, so that no exception from it reaches the thread's
// start routine. runError_ is filled only for engine errors.
void EngineThread::runGuarded() {
  try {
    run();
    outcome_ = kRunCompleted;
  } catch (const ThreadTerminationException&) {
    outcome_ = kRunTerminated;
  } catch (const error& e) {
    outcome_ = kRunFailed;
    runError_ = e;
    std::fprintf(stderr, "EngineThread: run ended by engine error %s %d\n",
                 e.domain != nullptr ? e.domain : "?", static_cast<int>(e.code));
  } catch (const std::exception& e) {
    outcome_ = kRunFailed;
    std::fprintf(stderr, "EngineThread: run ended by exception: %s\n", e.what());
  } catch (...) {
    outcome_ = kRunFailed;
    std::fprintf(stderr, "EngineThread: run ended by an unknown exception\n");
  }
}

void* EngineThread::threadMain(void* object) {
  EngineThread* self = static_cast<EngineThread*>(object);
  EngineLockScope scope(self->context, self->stackBudget, self->chunkSize, self->largeThreshold);
  if (scope.entered()) {
    // Published under the mutex. Until then stopAndJoin finds null and sets cancelled_ instead,
    // which is tested before run.
    self->workerRecord = scope.record();
    bool attached = false;
    try {
      JNIEnv* env = nullptr;
      jni::attachCurrentThread(self->context, &env);
      attached = true;
      self->startCondition.wait();
      if (self->cancelled_ == 0) self->runGuarded();
    } catch (const ThreadTerminationException&) {
      self->outcome_ = kRunTerminated;
    } catch (const error& e) {
      self->outcome_ = kRunFailed;
      self->runError_ = e;
      std::fprintf(stderr, "EngineThread: start failed with engine error %s %d\n",
                   e.domain != nullptr ? e.domain : "?", static_cast<int>(e.code));
    }
    if (attached) jni::detachCurrentThread(self->context);
    self->context->currentThread = scope.record();
    // Set before scope destroys the record and unlocks, so a thread that then gets the mutex sees
    // finished and leaves workerRecord alone.
    self->finished = 1;
  }
  return nullptr;
}

// Expects the caller to hold the engine mutex. A second call, or one for a thread that was never
// started, returns at once.
void EngineThread::stopAndJoin() {
  if (handlePtr == nullptr) return;
  AppContext* ctx = context;
  ThreadRecord* saved = ctx->currentThread;
  if (finished == 0) {
    if (workerRecord != nullptr) {
      workerRecord->terminate = 1;
      // A worker blocked in a condition would not notice the flag by itself; the broadcast makes
      // its wait return and run the termination check.
      if (workerRecord->waitingOn != nullptr) {
        try {
          workerRecord->waitingOn->broadcastWaiters();
        } catch (const error&) {
        }
      }
    } else {
      cancelled_ = 1;  // not in the engine yet: it will skip run()
    }
  }
  // The caller holds the mutex again afterwards whenever it gave it up.
  bool unlocked = unlockEngine(ctx) == 0;
  // Joined with the mutex released, because the worker needs it to wake up, unwind and leave;
  // holding it here would deadlock.
  pthread_join(*handlePtr, nullptr);
  if (unlocked && lockEngine(ctx) != 0) std::abort();
  ctx->currentThread = saved;
  handlePtr = nullptr;
}

EngineThread::~EngineThread() {
  // The worker may still be waiting on startCondition, so it is joined before the condition is
  // destroyed.
  stopAndJoin();
  startCondition.destroyCond();
}

// ---- Java attachment ----

namespace jni {

void attachCurrentThread(AppContext* ctx, JNIEnv** env) {
  *env = nullptr;
  JavaVM* vm = JNIGlobals::getJavaVM();
  if (vm == nullptr) return;
  void* e = nullptr;
  jint rc = vm->GetEnv(&e, JNI_VERSION_1_2);
  // A thread the VM already knows is left unmarked, so detachCurrentThread won't detach what this
  // code didn't attach.
  if (rc == JNI_OK) {
    *env = static_cast<JNIEnv*>(e);
    return;
  }
  if (rc != JNI_EDETACHED) throwRuntimeError(kErrEnvironment);
  JNIEnv* attachedEnv = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attachedEnv), nullptr) != JNI_OK ||
      attachedEnv == nullptr)
    throwRuntimeError(kErrEnvironment);
  *env = attachedEnv;
  if (ctx->currentThread != nullptr) ctx->currentThread->attached = 1;
}

void attachCurrentThread(JNIEnv** env) { attachCurrentThread(&AppContext::instance(), env); }

void detachCurrentThread(AppContext* ctx) {
  ThreadRecord* r = ctx->currentThread;
  // Does nothing unless the record shows an attachment made here, so calling it twice is harmless.
  if (r == nullptr || r->attached == 0) return;
  JavaVM* vm = JNIGlobals::getJavaVM();
  if (vm != nullptr) vm->DetachCurrentThread();
  r->attached = 0;
}

void detachCurrentThread() { detachCurrentThread(&AppContext::instance()); }

}  // namespace jni
}  // namespace lumora
