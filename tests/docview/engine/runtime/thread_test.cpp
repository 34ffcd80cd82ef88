/*
 * Exercises the rule that one thread at a time runs inside the engine, namely the one holding the
 * context's engineMutex. Creating a ThreadContext enters the engine and makes the thread's record
 * current; yields, condition waits and EngineUnlockScope give the mutex up for a while, and
 * afterwards the same record must be current again. Termination is requested through a flag in the
 * record and comes out of those calls as an exception. The tests also cover stack limits, worker
 * threads and attachment to a Java VM, for which a table of fake functions stands in.
 */
#include "engine/runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/runtime/jni_globals.h"

namespace lumora {
namespace {

struct ThreadTest : testing::Test {
  AppContext ctx;
};

// True when another thread cannot take the engine mutex right now.
bool mutexHeldElsewhere(AppContext& ctx) {
  bool held = false;
  // The probe needs its own thread: an attempt by the holder itself would not show whether others
  // are shut out.
  std::thread probe([&] {
    int rc = pthread_mutex_trylock(&ctx.engineMutex);
    held = rc != 0;
    // Gives the mutex back at once, so probing does not change the state under test.
    if (rc == 0) pthread_mutex_unlock(&ctx.engineMutex);
  });
  probe.join();
  return held;
}

TEST(StackBudget, FromProcessLimits) {
  // A finite limit loses a reserve of 2048 bytes, so 65536 becomes 63488, and the result is capped
  // at 131072, as 8 MB shows. With an infinite second argument the third one counts: 100000 - 2048
  // = 97952. If the first argument is false the numbers are ignored and the cap is returned.
  EXPECT_EQ(engineStackBudget(true, 65536, RLIM_INFINITY), 63488u);
  EXPECT_EQ(engineStackBudget(true, RLIM_INFINITY, RLIM_INFINITY), 131072u);
  EXPECT_EQ(engineStackBudget(true, 8u << 20, RLIM_INFINITY), 131072u);
  EXPECT_EQ(engineStackBudget(true, RLIM_INFINITY, 100000), 100000u - 2048u);
  EXPECT_EQ(engineStackBudget(false, 0, 0), 131072u);
}

TEST_F(ThreadTest, EnterAndLeave) {
  EXPECT_FALSE(mutexHeldElsewhere(ctx));
  ThreadContext* tc = ThreadContext::create(&ctx);
  ASSERT_NE(tc, nullptr);
  ThreadRecord* r = ctx.currentThread;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, tc->scope().record());
  EXPECT_EQ(r->active, 1);
  EXPECT_EQ(r->terminate, 0);
  EXPECT_EQ(r->arena.chunkSize(), 16384u);
  EXPECT_NE(r->arena.allocate(100), nullptr);
  EXPECT_TRUE(mutexHeldElsewhere(ctx));
  ThreadContext::destroy(tc);
  EXPECT_FALSE(mutexHeldElsewhere(ctx));
  // Null is accepted, so callers need not test a context that was not created.
  ThreadContext::destroy(nullptr);
}

// Recurses until the stack check stops it (or a depth no engine call reaches).
int recurse(AppContext& ctx, int depth) {
  // The volatile array makes each level use real stack, and reading it after the inner call keeps
  // the compiler from turning the recursion into a loop.
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  ctx.checkStackHeadroom();
  if (depth > 1000000) return 0;
  return recurse(ctx, depth + 1) + frame[0];
}

TEST_F(ThreadTest, DeepRecursionThrowsErrorFour) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  ASSERT_NE(tc, nullptr);
  try {
    recurse(ctx, 0);
    // Reached if the recursion hits its depth bound, meaning the stack check did not fire.
    FAIL();
  } catch (const error& e) {
    EXPECT_STREQ(e.domain, "lumora_runtime");
    EXPECT_EQ(e.code, 4);
  }
  // The exception has unwound to this level with the thread still inside the engine, so it leaves
  // in the normal way.
  ThreadContext::destroy(tc);
}

TEST_F(ThreadTest, YieldAfterTheBudgetRunsOut) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  uint32_t acquisitions = ctx.lockAcquisitions;
  ctx.yieldCountdown = kYieldBudget;
  // 99 calls use up 990000 of the budget and leave 10000, so the mutex has not been released yet.
  for (int i = 0; i < 99; ++i) ctx.yieldPoint(10000);
  EXPECT_EQ(ctx.lockAcquisitions, acquisitions);
  EXPECT_EQ(ctx.yieldCountdown, 10000);
  ctx.yieldPoint(10000);  // exactly 0 counts as exhausted
  // Yielding releases the mutex and takes it again, which shows as one more acquisition and a
  // refilled countdown.
  EXPECT_EQ(ctx.lockAcquisitions, acquisitions + 1);
  EXPECT_EQ(ctx.yieldCountdown, kYieldBudget);
  EXPECT_EQ(ctx.currentThread, tc->scope().record());
  ctx.currentThread->terminate = 1;
  // The flag is noticed at the next yield, not at the moment it is set.
  EXPECT_THROW(ctx.yieldNow(), ThreadTerminationException);
  ThreadContext::destroy(tc);
}

TEST_F(ThreadTest, TwoThreadsAlternateAtYieldPoints) {
  // A plain vector is enough, because both threads append to it while holding the engine mutex.
  // The test itself reads it after joining them.
  std::vector<int> order;
  std::atomic<int> inside{0};
  auto body = [&](int id) {
    ThreadContext* tc = ThreadContext::create(&ctx);
    ASSERT_NE(tc, nullptr);
    ThreadRecord* mine = ctx.currentThread;
    ++inside;
    // Wait (yielding) until the other thread is in the engine too.
    while (inside.load() < 2) ctx.yieldNow();
    for (int i = 0; i < 200; ++i) {
      order.push_back(id);
      // Spending the whole budget in one call makes each pass yield.
      ctx.yieldPoint(kYieldBudget);
      EXPECT_EQ(ctx.currentThread, mine);
    }
    ThreadContext::destroy(tc);
  };
  std::thread a(body, 1), b(body, 2);
  a.join();
  b.join();
  ASSERT_EQ(order.size(), 400u);
  int switches = 0;
  for (size_t i = 1; i < order.size(); ++i) switches += order[i] != order[i - 1];
  // Strict hand-over while both run; one run at the end when the other left.
  EXPECT_GE(switches, 397);
}

TEST_F(ThreadTest, ConditionsAutomaticAndManual) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  CondVar automatic(&ctx, false);
  automatic.notify();  // nobody waits: stays pending
  automatic.wait();    // returns at once and consumes it
  EXPECT_EQ(automatic.signalled, 0);
  // The following wait blocks until a notification from another thread.
  std::atomic<bool> notified{false};
  // The helper cannot enter the engine until this thread's wait gives up the mutex, so its
  // notification cannot come before the main thread is ready for it.
  std::thread helper([&] {
    ThreadContext* h = ThreadContext::create(&ctx);
    notified = true;
    automatic.notify();
    ThreadContext::destroy(h);
  });
  while (!notified.load()) automatic.wait();
  helper.join();
  EXPECT_EQ(ctx.currentThread, tc->scope().record());
  // After the wait the record must be unlinked again, leaving no trace in the condition's ring.
  EXPECT_EQ(ctx.currentThread->waitingOn, nullptr);
  EXPECT_EQ(automatic.ring.first, nullptr);

  // A manual condition stays signalled when a wait returns, so the second wait passes as well.
  CondVar manual(&ctx, true);
  manual.notify();
  manual.wait();
  manual.wait();
  EXPECT_EQ(manual.signalled, 1);
  ThreadContext::destroy(tc);
}

TEST(WaiterRing, MoveBetweenRings) {
  AppContext ctx;
  ThreadRecord a(&ctx, 0, 256, 64), b(&ctx, 0, 256, 64), c(&ctx, 0, 256, 64);
  WaiterRing r1, r2;
  // Moving appends at the end of the target ring, so it becomes a, b, c and back to a.
  WaiterRing::moveTo(&a, &r1);
  WaiterRing::moveTo(&b, &r1);
  WaiterRing::moveTo(&c, &r1);
  EXPECT_EQ(r1.first, &a);
  EXPECT_EQ(a.ringNext, &b);
  EXPECT_EQ(c.ringNext, &a);
  EXPECT_EQ(a.ringPrev, &c);
  // Taking out the first record makes b the new first and closes the ring around b and c. Alone in
  // r2, a is its own neighbour.
  WaiterRing::moveTo(&a, &r2);
  EXPECT_EQ(r1.first, &b);
  EXPECT_EQ(b.ringPrev, &c);
  EXPECT_EQ(r2.first, &a);
  EXPECT_EQ(a.ringNext, &a);
  // A null target just unlinks the record; when the last one goes, the ring's first pointer
  // becomes null.
  WaiterRing::moveTo(&b, nullptr);
  WaiterRing::moveTo(&c, nullptr);
  EXPECT_EQ(r1.first, nullptr);
}

struct WaitingWorker : EngineThread {
  CondVar* cv;
  bool* go;
  int* runs;
  WaitingWorker(AppContext* c, CondVar* v, bool* g, int* r) : EngineThread(c), cv(v), go(g), runs(r) {}
  // The join belongs in this destructor: by the time the base destructor runs, the derived part
  // that run uses is gone.
  ~WaitingWorker() override { stopAndJoin(); }
  // With go false the loop has no normal end, so a stop request has to leave it through the
  // exception thrown by wait.
  void run() override {
    ++*runs;
    while (!*go) cv->wait();
  }
};

TEST_F(ThreadTest, DestroyingAWaitingWorkerJoinsIt) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  ThreadRecord* mine = ctx.currentThread;
  CondVar cv(&ctx, false);
  bool go = false;
  int runs = 0;
  // Objects created on the heap are returned with deleteObject, which runs the destructor and so
  // the join.
  auto* w = ctx.heap.create<WaitingWorker>(&ctx, &cv, &go, &runs);
  w->start();
  while (w->workerRecord == nullptr || w->workerRecord->waitingOn != &cv) ctx.yieldNow();
  // The loop above first tests workerRecord for null, since the worker has no record until it
  // enters, and it yields so that the worker can get the mutex.
  EXPECT_EQ(ctx.currentThread, mine);
  EXPECT_EQ(runs, 1);
  w->stopAndJoin();
  EXPECT_EQ(w->finished, 1);
  EXPECT_EQ(w->outcome(), EngineThread::kRunTerminated);
  // The destructor calls stopAndJoin a second time, so a repeated call on a finished worker has to
  // be harmless.
  ctx.heap.deleteObject(w);
  EXPECT_EQ(ctx.currentThread, mine);
  EXPECT_TRUE(mutexHeldElsewhere(ctx));  // the caller holds the mutex again
  ThreadContext::destroy(tc);
}

TEST_F(ThreadTest, WorkerDestroyedBeforeEnteringSkipsRun) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  ThreadRecord* mine = ctx.currentThread;
  CondVar cv(&ctx, false);
  // With go already true, run would return at once if it were entered, so a mistake shows as runs
  // == 1 instead of a hang.
  bool go = true;
  int runs = 0;
  auto* w = ctx.heap.create<WaitingWorker>(&ctx, &cv, &go, &runs);
  w->start();
  // This thread has held the mutex since before start, so the worker first gets in when the
  // destructor lets it, and by then it has been told to stop.
  ctx.heap.deleteObject(w);  // no wait or yield in between
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(ctx.currentThread, mine);
  EXPECT_TRUE(mutexHeldElsewhere(ctx));
  ThreadContext::destroy(tc);
}

struct ResultWorker : EngineThread {
  // Manual, so that the signal stays set even if the worker notifies before anyone waits.
  CondVar done;
  int result = 0;
  int mode;
  ResultWorker(AppContext* c, int m) : EngineThread(c), done(c, true), mode(m) {}
  ~ResultWorker() override { stopAndJoin(); }
  // Mode 1 ends with a runtime error and mode 2 with a foreign exception, while any other mode
  // runs to completion.
  void run() override {
    if (mode == 1) throwRuntimeError(2);
    if (mode == 2) throw 42;
    void* p = context->currentThread->arena.allocate(64);  // the worker's own arena
    result = p != nullptr ? 7 : 0;
    // 300 steps of 10000 use up 3000000, three full budgets, so the worker yields in the middle of
    // its work.
    for (int i = 0; i < 300; ++i) context->yieldPoint(10000);
    done.notify();
  }
};

TEST_F(ThreadTest, WorkerOutcomes) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  auto* ok = ctx.heap.create<ResultWorker>(&ctx, 0);
  ok->start();
  ok->done.wait();
  while (ok->finished == 0) ctx.yieldNow();
  // The loop above is needed because done is signalled inside run, before the worker is marked
  // finished.
  EXPECT_EQ(ok->result, 7);
  EXPECT_EQ(ok->outcome(), EngineThread::kRunCompleted);
  ctx.heap.deleteObject(ok);

  testing::internal::CaptureStderr();
  auto* failing = ctx.heap.create<ResultWorker>(&ctx, 1);
  failing->start();
  failing->stopAndJoin();  // it may already be past run
  // This worker is left to finish without a stop request, so its failure is certain, unlike that
  // of the one before.
  auto* odd = ctx.heap.create<ResultWorker>(&ctx, 2);
  odd->start();
  while (odd->finished == 0) ctx.yieldNow();
  std::string err = testing::internal::GetCapturedStderr();
  // Either the failing worker ran (and its error is reported) or it was
  // stopped before it entered the engine.
  if (failing->outcome() == EngineThread::kRunFailed) {
    EXPECT_EQ(failing->runError().code, 2);
    EXPECT_NE(err.find("lumora_runtime 2"), std::string::npos);
  }
  EXPECT_EQ(odd->outcome(), EngineThread::kRunFailed);
  EXPECT_NE(err.find("unknown exception"), std::string::npos);
  ctx.heap.deleteObject(failing);
  ctx.heap.deleteObject(odd);
  ThreadContext::destroy(tc);
}

TEST_F(ThreadTest, UnlockScopeLetsOthersIn) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  ThreadRecord* mine = ctx.currentThread;
  std::atomic<bool> entered{false};
  {
    // Without this release the join below would deadlock, as the other thread needs the mutex to
    // enter.
    EngineUnlockScope unlocked(&ctx);
    std::thread other([&] {
      ThreadContext* o = ThreadContext::create(&ctx);
      entered = o != nullptr;
      ThreadContext::destroy(o);
    });
    other.join();
  }
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(ctx.currentThread, mine);
  mine->terminate = 1;
  bool threw = false;
  try {
    // The throw comes from the destructor at the closing brace: it takes the mutex back, then
    // checks the terminate flag.
    EngineUnlockScope unlocked(&ctx);
  } catch (const ThreadTerminationException&) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  // The mutex is held again even though the scope ended with an exception, so the code that
  // catches it is still inside the engine.
  EXPECT_TRUE(mutexHeldElsewhere(ctx));
  // The holder form: freed before the termination check throws.
  EngineUnlockScope* holder = EngineUnlockScope::create(&ctx);
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(mutexHeldElsewhere(ctx));
  // The terminate flag is still set from above, so the holder form throws as well.
  EXPECT_THROW(EngineUnlockScope::destroy(holder), ThreadTerminationException);
  EXPECT_TRUE(mutexHeldElsewhere(ctx));
  EXPECT_EQ(ctx.currentThread, mine);
  ThreadContext::destroy(tc);
}

TEST_F(ThreadTest, BusyGateAndJavaWithoutVM) {
  ThreadContext* tc = ThreadContext::create(&ctx);
  BusyGate gate(&ctx);
  gate.acquire();
  EXPECT_EQ(gate.busy, 1);
  gate.release();
  gate.acquire();
  gate.release();

  // The VM pointer is global to the process, so this relies on other tests clearing it.
  ASSERT_EQ(JNIGlobals::getJavaVM(), nullptr);
  // A non-null marker, so that the null seen below must have been written by the attach call.
  JNIEnv* env = reinterpret_cast<JNIEnv*>(1);
  jni::attachCurrentThread(&ctx, &env);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(ctx.currentThread->attached, 0);
  jni::detachCurrentThread(&ctx);
  ThreadContext::destroy(tc);
}

// A stand-in Java VM: GetEnv answers with the configured result; attach and
// detach are counted.
jint g_getEnvResult = JNI_EDETACHED;
int g_attaches = 0;
int g_detaches = 0;
// The pointer is compared but not dereferenced, so any recognisable value will do.
JNIEnv* const kFakeEnv = reinterpret_cast<JNIEnv*>(0x1000);

jint JNICALL fakeGetEnv(JavaVM*, void** env, jint version) {
  EXPECT_EQ(version, 0x10002);
  // The output stays untouched unless the thread counts as attached.
  if (g_getEnvResult == JNI_OK) *env = kFakeEnv;
  return g_getEnvResult;
}
jint JNICALL fakeAttach(JavaVM*, void** env, void* args) {
  EXPECT_EQ(args, nullptr);
  ++g_attaches;
  *env = kFakeEnv;
  return JNI_OK;
}
jint JNICALL fakeDetach(JavaVM*) {
  ++g_detaches;
  return JNI_OK;
}

TEST_F(ThreadTest, JavaAttachmentThroughTheRegisteredVM) {
  // Value initialisation leaves the other entries null; these three are the calls the test
  // expects.
  JNIInvokeInterface_ table{};
  table.GetEnv = fakeGetEnv;
  table.AttachCurrentThread = fakeAttach;
  table.DetachCurrentThread = fakeDetach;
  JavaVM vm;
  vm.functions = &table;
  JNIGlobals::setJavaVM(&vm);
  ThreadContext* tc = ThreadContext::create(&ctx);
  // Reset after entering, so the counts cover just the calls made below.
  g_attaches = g_detaches = 0;

  // Not attached yet: the engine attaches and later detaches.
  g_getEnvResult = JNI_EDETACHED;
  JNIEnv* env = nullptr;
  jni::attachCurrentThread(&ctx, &env);
  EXPECT_EQ(env, kFakeEnv);
  EXPECT_EQ(ctx.currentThread->attached, 1);
  jni::detachCurrentThread(&ctx);
  // The record's attached flag tells the detach call that the engine made the attachment and has
  // to undo it.
  EXPECT_EQ(g_detaches, 1);
  EXPECT_EQ(ctx.currentThread->attached, 0);

  // Already attached: neither attached nor detached by the engine.
  g_getEnvResult = JNI_OK;
  jni::attachCurrentThread(&ctx, &env);
  jni::detachCurrentThread(&ctx);
  EXPECT_EQ(g_attaches, 1);
  // Both counts are unchanged from the first round: a thread that Java already knew is left
  // attached.
  EXPECT_EQ(g_detaches, 1);

  // Any other answer is runtime error 1.
  g_getEnvResult = JNI_EVERSION;
  try {
    jni::attachCurrentThread(&ctx, &env);
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.code, 1);
  }
  ThreadContext::destroy(tc);
  // The VM and its table are locals, so the global pointer must be cleared before they go out of
  // scope.
  JNIGlobals::setJavaVM(nullptr);
}

}  // namespace
}  // namespace lumora
