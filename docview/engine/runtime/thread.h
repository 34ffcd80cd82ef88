// Engine threads: one process-wide engine mutex held by whichever thread runs
// engine code, thread records with stack limit, termination request and a
// thread arena, conditions waited with the engine mutex, the yield rule, and
// engine worker threads.
#pragma once

#include <jni.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {

struct CondVar;
struct WaiterRing;

// The record of a thread inside the engine.
struct ThreadRecord {
  uintptr_t stackLimit;       // lowest stack address the engine may use
  uint8_t active = 1;
  uint8_t terminate = 0;      // set (under the mutex) to ask the thread to stop
  MemoryContext arena;        // the thread's temporary arena
  CondVar* waitingOn = nullptr;
  ThreadRecord* ringNext = nullptr;
  ThreadRecord* ringPrev = nullptr;
  WaiterRing* ring = nullptr;
  uint8_t attached = 0;       // the engine attached this thread to the Java VM
  uintptr_t spare = 0;

  ThreadRecord(AppContext* ctx, uintptr_t limit, uint32_t chunkSize, uint32_t threshold)
      : stackLimit(limit), arena(ctx, chunkSize, threshold) {}
};

// Circular ring of the records waiting on one condition.
struct WaiterRing {
  ThreadRecord* first = nullptr;
  // Takes r out of its current ring and appends it to ring (null: none).
  static void moveTo(ThreadRecord* r, WaiterRing* ring);
};

// Engine mutex operations. lockEngine / unlockEngine return the pthread
// result; a thread giving the mutex up at a yield point lets a waiting thread
// take it first.
int lockEngine(AppContext* ctx);
int unlockEngine(AppContext* ctx);

// Stack the engine allows itself below the entry point: 1 MB lowered to
// finite RLIMIT_STACK limits, less 2048, at most 131072.
size_t engineStackBudget(bool limitsKnown, rlim_t soft, rlim_t hard);

// Holds the engine mutex for its lifetime with a thread record of its own.
// When locking fails the scope is not entered (entered() false) and nothing
// else happens.
class EngineLockScope {
 public:
  // stackSize 0 derives the budget from the process limits.
  EngineLockScope(AppContext* ctx, size_t stackSize, uint32_t chunkSize, uint32_t threshold);
  // Destroys the thread arena and unlocks (currentThread is left as is).
  ~EngineLockScope();
  EngineLockScope(const EngineLockScope&) = delete;
  EngineLockScope& operator=(const EngineLockScope&) = delete;

  bool entered() const { return current_ != nullptr; }
  ThreadRecord* record() { return entered() ? record_ : nullptr; }
  AppContext* context() const { return ctx_; }

 private:
  AppContext* ctx_;
  ThreadRecord** current_ = nullptr;
  ThreadRecord* record_ = nullptr;
  alignas(ThreadRecord) unsigned char storage_[sizeof(ThreadRecord)];
};

// How a thread from outside enters and leaves the engine.
class ThreadContext {
 public:
  // Enters the process-wide engine (or ctx); null when the mutex cannot be
  // taken or memory is short. The holder is freed by destroy.
  static ThreadContext* create(AppContext* ctx = nullptr);
  // Leaves the engine; null is ignored.
  static void destroy(ThreadContext* holder);
  EngineLockScope& scope() { return scope_; }

 private:
  explicit ThreadContext(AppContext* ctx) : scope_(ctx, 0, 16384, 4096) {}
  EngineLockScope scope_;
};

// Gives the engine mutex up for a long outside wait. The destructor retakes
// it (aborting the process if that fails), restores currentThread and, unless
// an exception is already unwinding, runs the termination check.
class EngineUnlockScope {
 public:
  explicit EngineUnlockScope(AppContext* ctx);
  ~EngineUnlockScope() noexcept(false);

  // Holder form for waits that do not fit a scope: create gives the mutex up
  // (null when memory is short, runtime error 1 when unlocking fails);
  // destroy retakes it, frees the holder and then runs the termination check.
  static EngineUnlockScope* create(AppContext* ctx = nullptr);
  static void destroy(EngineUnlockScope* holder);
  EngineUnlockScope(const EngineUnlockScope&) = delete;
  EngineUnlockScope& operator=(const EngineUnlockScope&) = delete;

 private:
  AppContext* ctx_;
  ThreadRecord* saved_;
  bool checkOnExit_ = true;
};

// A condition waited with the engine mutex. Manual reset: a notification
// wakes every waiter and stays signalled; automatic: it wakes one waiter, or
// stays pending for the next wait when nobody waits. Engine mutex held for
// every call; pthread failures are runtime error 1.
struct CondVar {
  AppContext* context;
  AppContext* context2;
  pthread_cond_t cond;
  uint8_t signalled = 0;
  uint8_t manualReset;
  WaiterRing ring;

  CondVar(AppContext* ctx, bool manual);
  ~CondVar() { destroyCond(); }
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Returns after one wake-up (callers re-check their own condition), then
  // runs the termination check.
  void wait();
  void notify();
  void broadcastWaiters();
  void destroyCond();

 private:
  bool alive_ = true;
};

// Lets one user at a time work on a shared object.
struct BusyGate {
  AppContext* context;
  uint8_t busy = 0;
  pthread_cond_t cond;

  explicit BusyGate(AppContext* ctx);
  ~BusyGate();
  BusyGate(const BusyGate&) = delete;
  BusyGate& operator=(const BusyGate&) = delete;

  // Waits (with the engine mutex) while busy, then marks busy.
  void acquire();
  // Clears busy and wakes one waiter.
  void release();
};

// Base of the engine's worker threads.
class EngineThreadBase {
 public:
  explicit EngineThreadBase(AppContext* ctx) : context(ctx), startCondition(ctx, true) {}
  virtual ~EngineThreadBase() = default;
  virtual void run() = 0;

  AppContext* context;
  CondVar startCondition;
};

// An engine worker. Allocate it from the engine heap, set its task fields,
// call start() (engine mutex held); the worker enters the engine on its own
// thread once the creator waits or yields, and runs run(). Destroying it on a
// thread that holds the engine mutex asks an unfinished worker to terminate
// and joins it; the caller holds the mutex again afterwards. A subclass whose
// run() uses its own members calls stopAndJoin() first in its destructor.
class EngineThread : public EngineThreadBase {
 public:
  enum RunOutcome : uint8_t { kRunNotStarted, kRunCompleted, kRunTerminated, kRunFailed };

  explicit EngineThread(AppContext* ctx) : EngineThreadBase(ctx) {}
  ~EngineThread() override;

  // Creates the platform thread and releases the start condition; runtime
  // error 1 when the thread cannot be created.
  void start();
  // Requests termination, joins and keeps the caller holding the mutex;
  // idempotent.
  void stopAndJoin();

  static void* threadMain(void* object);

  // How run() ended; for kRunFailed with an engine error, that error.
  RunOutcome outcome() const { return outcome_; }
  const error& runError() const { return runError_; }

  ThreadRecord* workerRecord = nullptr;
  uint8_t finished = 0;
  uint32_t stackBudget = 131072;
  uint32_t chunkSize = 16384;
  uint32_t largeThreshold = 4096;
  pthread_t* handlePtr = nullptr;
  pthread_t handle{};

 private:
  void runGuarded();
  uint8_t cancelled_ = 0;
  RunOutcome outcome_ = kRunNotStarted;
  error runError_{kRuntimeDomain, 0};
};

namespace jni {
// Attaches the calling thread to the registered Java VM when it is not
// attached yet (marking the current record so the engine detaches it later).
// No VM registered: *env is null and nothing happens. Runtime error 1 when
// the VM answers otherwise.
void attachCurrentThread(AppContext* ctx, JNIEnv** env);
void attachCurrentThread(JNIEnv** env);
// Detaches the thread only when the engine attached it.
void detachCurrentThread(AppContext* ctx);
void detachCurrentThread();
}  // namespace jni

}  // namespace lumora
