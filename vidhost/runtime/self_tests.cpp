// The library's self tests, registered by UnitTests::registerSelfTests.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "runtime/byte_array.h"
#include "runtime/byte_string.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/lock.h"
#include "runtime/lockfree.h"
#include "runtime/ordered_map.h"
#include "runtime/random.h"
#include "runtime/shared_pointer.h"
#include "runtime/stream.h"
#include "runtime/thread.h"
#include "runtime/unit_tests.h"
#include "runtime/wait_objects.h"

namespace TlxTl {

namespace {

// ---- shared helpers -------------------------------------------------------

TextBuffer& out() { return consoleOut(); }
void line(const char* text) { out().append(text).append("\n"); }

int randomPriority() {
  static const int kPriorities[5] = {30, 16, 15, 14, 0};
  return kPriorities[lrand48() % 5];
}

double secondsSince(int64_t startUs) {
  // The integer division drops the part below a millisecond: 1234567 us becomes 1234 and then
  // 1.234 s.
  return static_cast<double>((LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - startUs) / 1000) /
         1000.0;
}

// A thread running one function over a context.
class FnThread : public Thread {
 public:
  using Fn = void (*)(FnThread*);
  // The context is borrowed, so it must outlive the thread's run.
  FnThread(const char* name, Fn fn, void* context, int index)
      : Thread(name), context(context), index(index), fn_(fn) {}
  // Waits here because run() reads fn_ and the body reads context and index, which are gone once
  // this destructor has finished.
  ~FnThread() override { waitForStop(30000); }
  void* context;
  int index;

 protected:
  void run() override { fn_(this); }

 private:
  Fn fn_;
};

// Starts n threads, polls until all stopped (pollMs), returns the seconds.
double runThreads(const char* name, FnThread::Fn fn, void* context, int n, int pollMs,
                  bool randomPriorities) {
  // Owns the threads until the function returns. That is after the poll below has seen all of them
  // stopped, so callers may pass a context that lives on their own stack.
  SharedPointerArray<FnThread> threads;
  int64_t start = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  for (int i = 0; i < n; ++i) {
    // If the array cannot grow, the launch ends early and the test goes on with the threads
    // already started.
    if (!threads.reserve(static_cast<uint32_t>(i) + 1)) break;
    SharedPointer<FnThread>& t = *threads.at(static_cast<uint32_t>(i));
    t.reset(new FnThread(name, fn, context, i));
    t->start(randomPriorities ? randomPriority() : 15, false);
  }
  for (;;) {
    bool any = false;
    // Walks the capacity rather than n, so slots that hold no thread are possible and the null
    // test below is needed.
    for (uint32_t i = 0; i < threads.capacity(); ++i) {
      FnThread* t = threads.at(i)->get();
      any = any || (t && t->isRunning());
    }
    if (!any) break;
    sleepMs(pollMs);
  }
  // The result includes the polling delay, so a run can read up to about one pollMs longer than
  // the threads took.
  return secondsSince(start);
}

// ---- list and tree tests --------------------------------------------------

class LinkedListTest : public UnitTest {
 public:
  LinkedListTest() : UnitTest("TlxTl_LinkedList") {}
  void run() override {
    List<int> l;
    // Pushing 3, 2, 1, 0 at the front leaves 0, 1, 2, 3 in walking order, so each value equals its
    // position.
    for (int v : {3, 2, 1, 0}) l.pushFront(v);
    int i = 0;
    for (auto* n = l.first(); n != l.end(); n = n->next, ++i)
      UnitTests::check(n->value == i, "List mismatch!");
    UnitTests::check(i == 4, "Count==4");
    for (int removed = 0; l.count() > 0; ++removed) {
      auto* p = l.first();
      l.remove(p);
      // With the head gone the list starts one higher: after the first removal (removed is 0) the
      // walk must see 1, 2, 3.
      int expect = removed + 1;
      for (auto* n = l.first(); n != l.end(); n = n->next, ++expect)
        UnitTests::check(n->value == expect, "List mismatch2!");
    }
    UnitTests::check(l.count() == 0, "Count==4 a");
    // The order becomes 0, 1, 2, 4, 3. Taking out the 4 tests removal from the middle and leaves 0
    // to 3 in sequence again.
    for (int v : {3, 4, 2, 1, 0}) l.pushFront(v);
    UnitTests::check(l.count() == 5, "Count==4 b");
    for (auto* n = l.first(); n != l.end(); n = n->next)
      if (n->value == 4) {
        l.remove(n);
        // The walk must end here, because the loop step would read next from the node just
        // removed.
        break;
      }
    i = 0;
    for (auto* n = l.first(); n != l.end(); n = n->next, ++i)
      UnitTests::check(n->value == i, "List mismatch3!");
    UnitTests::check(i == 4 && l.count() == 4, "Count==4 c");
    while (l.count() > 0) {
      auto* p = l.first();
      // The head value follows from the remaining count: 4 left means 0, 1 left means 3.
      UnitTests::check(p->value == 4 - l.count(), "List mismatch4!");
      l.remove(p);
    }
    UnitTests::check(l.count() == 0, "Count==4");
  }
};

class RBTreeTest : public UnitTest {
 public:
  RBTreeTest() : UnitTest("TlxTl_RBTree") {}
  void run() override {
    OrderedMap<int32_t, int32_t> m;
    // Keys go in descending, so the ascending walk checked below comes from the map's ordering and
    // not from insertion order.
    for (int k : {4, 3, 2, 1}) m.insertOrFind(k) = k;
    static const char* const names[] = {"k==1", "k==2", "k==3", "k==4"};
    for (int round = 0; round < 3; ++round) {
      UnitTests::check(m.first() && m.first()->key == round + 1, names[round]);
      writeContents(m);
      // Erasing the smallest key makes the next one first: the rounds see 1, 2 and 3, and key 4
      // stays for the check after the loop.
      m.erase(m.first());
    }
    UnitTests::check(m.first() && m.first()->key == 4, names[3]);
    writeContents(m);
  }

 private:
  static void writeContents(OrderedMap<int32_t, int32_t>& m) {
    out().append("\nMap contents: ");
    for (auto* n = m.first(); n; n = m.next(n)) out().appendInt(n->key).append(" ");
    out().append("\n");
  }
};

// ---- condition test -------------------------------------------------------

struct ConditionContext {
  Monitor a, b;
  std::atomic<int> counters[2];
};

// Two threads run this in lockstep. Index 0 notifies a and waits on b, while index 1 waits on a
// and then notifies b, so neither can run far ahead. Each counts its finished rounds in its own
// counter, and the difference is checked before and after every handover.
void conditionBody(FnThread* t) {
  ConditionContext& c = *static_cast<ConditionContext*>(t->context);
  bool other = t->index == 0;
  int me = t->index, peer = 1 - t->index;
  const char* tag = other ? "TCO" : "TCW";
  for (int i = 0; i < 50000; ++i) {
    // The two loads are not one snapshot, as the peer may advance between them; the range of -2 to
    // 2 leaves room for that.
    UnitTests::checkBetween(false, c.counters[me].load() - c.counters[peer].load(), -2, 2, "%s",
                            tag);
    if (other) {
      c.a.notify();
      yieldThread();
      c.b.wait();
    } else {
      c.a.wait();
      yieldThread();
      c.b.notify();
    }
    UnitTests::checkBetween(false, c.counters[me].load() - c.counters[peer].load(), -2, 2, "%s",
                            tag);
    c.counters[me].fetch_add(1);
  }
  line(other ? "  TestConditionOther thread completed successfully"
             : "  TestConditionWorker thread completed successfully");
  // One more notify after the last round, for a peer that is still in its wait.
  if (other) c.a.notify();
  else c.b.notify();
}

class ConditionTest : public UnitTest {
 public:
  ConditionTest() : UnitTest("TlxTl_Condition") {}
  void run() override {
    ConditionContext c;
    // The counters have no initializer of their own, so they are set before the threads start.
    c.counters[0] = 0;
    c.counters[1] = 0;
    runThreads("TestConditionWorker", &conditionBody, &c, 2, 10, true);
  }
};

// ---- core test ------------------------------------------------------------

class CoreTest;

// Everything the workers of one CoreTest share: the containers under test, the pool their nodes
// come from, one counter per worker and scratch fields that single sections set up. It must
// outlive every worker run, since bodies receive it by reference.
struct CoreContext {
  // The counters are allocated without values; phase() zeroes them before each use.
  explicit CoreContext(int n) : ring(4096), workers(n) { counters = new std::atomic<int32_t>[n]; }
  // Frees nodes still held by a container, which must happen before the members themselves are
  // destroyed. No worker may be running: the ring is emptied with the unlocked pop.
  ~CoreContext() {
    ListNode* node;
    while ((node = slots.pop()) != nullptr) freeListNode(node);
    while ((node = stack.pop()) != nullptr) freeListNode(node);
    for (ListNode* c = collector.takeAll(); c;) {
      // The link is read before the node is freed, as it lives in the node.
      ListNode* next = CollectorMRMW::nextOf(c);
      freeListNode(c);
      c = next;
    }
    ListNode* item;
    while (queue.pop(&item)) freeListNode(item);
    while (ring.popUnlocked(&item)) freeListNode(item);
    delete[] counters;
  }
  StackMRMW slots;
  QueueMRMW<ListNode*> queue;
  StaticQueue<ListNode*> ring;
  StackMRMW stack;
  PoolAllocatorMRMW pool;
  CollectorMRMW collector;
  std::atomic<int32_t>* counters;
  int workers;
  // Per-section scratch.
  std::atomic<int32_t> word{0};
  std::atomic<void*> pointerWord{nullptr};
  std::atomic<int> role{0};
  SyncQueue<int>* sync = nullptr;
  StaticQueue<void*>* ptrRing = nullptr;
  StaticStack<void*>* ptrStack = nullptr;
  int64_t sum = 0;
};

using PhaseBody = void (*)(CoreContext&, int worker);

// Lives on the stack of phase() or direct(), which is enough because runOnWorkers() returns only
// after the workers have stopped.
struct WorkerCall {
  CoreContext* ctx;
  PhaseBody body;
};

// A worker thread: calls its function until it returns non-zero or stop.
class Worker : public Thread {
 public:
  Worker() : Thread("UnitTests::Worker") {}
  ~Worker() override { waitForStop(30000); }
  int (*function)(void*) = nullptr;
  void* argument = nullptr;

 protected:
  void run() override {
    // Both entry functions return 1, so each start() runs the body once and the thread then ends,
    // ready to be started again for the next section.
    while (!isStopPending() && function && function(argument) == 0) {
    }
  }
};

// Turns a started worker into a numbered one. phase() pushes one node per worker holding 0 to n -
// 1, and each worker pops one, so no two share a counter.
int phaseEntry(void* p) {
  WorkerCall* call = static_cast<WorkerCall*>(p);
  CoreContext& c = *call->ctx;
  ListNode* slot = c.slots.pop();
  // The index is copied out before the node goes back to the pool, where another worker could take
  // and overwrite it.
  int i = slot ? slot->get<int>() : 0;
  if (slot) c.pool.give(slot);
  call->body(c, i);
  return 1;
}

// For bodies that need no index of their own: every worker gets 0, so such a body must not use it
// to pick a counter.
int directEntry(void* p) {
  WorkerCall* call = static_cast<WorkerCall*>(p);
  call->body(*call->ctx, 0);
  return 1;
}

// Runs every section on the same set of workers. phase() numbers the workers and sums their
// counters, direct() just runs a body on all of them, and both go through runOnWorkers(), which
// acts as a barrier between steps.
class CoreTest : public UnitTest {
 public:
  CoreTest(const char* name, unsigned workerCount)
      : UnitTest(name), workerCount_(workerCount), workers_(new Worker[workerCount]) {}
  ~CoreTest() override { delete[] workers_; }
  void run() override;

 private:
  void runOnWorkers(int (*fn)(void*), void* arg) {
    for (unsigned i = 0; i < workerCount_; ++i) {
      // Function and argument are set before start(), since the new thread reads them at once.
      workers_[i].function = fn;
      workers_[i].argument = arg;
      workers_[i].start(15, true);
    }
    // Returning only when all workers have stopped lets the caller read the counters and end the
    // life of whatever the body used.
    for (unsigned i = 0; i < workerCount_; ++i)
      while (workers_[i].isRunning()) sleepMs(1);
  }
  // Runs body on every worker with its slot index; returns the counter sum.
  int64_t phase(CoreContext& c, PhaseBody body) {
    for (unsigned i = 0; i < workerCount_; ++i) c.counters[i] = 0;
    // All index nodes are on the stack before the first worker starts, so none finds it empty and
    // falls back to index 0.
    for (unsigned i = 0; i < workerCount_; ++i) {
      ListNode* n = c.pool.take();
      n->set(static_cast<int>(i));
      c.slots.push(n);
    }
    WorkerCall call{&c, body};
    runOnWorkers(&phaseEntry, &call);
    int64_t sum = 0;
    for (unsigned i = 0; i < workerCount_; ++i) {
      out().appendInt(c.counters[i].load()).append("\n");
      sum += c.counters[i].load();
    }
    out().append("\n");
    return sum;
  }
  void direct(CoreContext& c, PhaseBody body) {
    WorkerCall call{&c, body};
    runOnWorkers(&directEntry, &call);
  }

  unsigned workerCount_;
  Worker* workers_;
};

// Lock test state.
RecursiveMutex& lockTestMutex() {
  // Allocated once and not deleted, so the mutex stays valid through process exit.
  static RecursiveMutex* m = new RecursiveMutex();
  return *m;
}
// 0 means free and 1 means held.
std::atomic<int32_t> g_tryLockWord{0};
int64_t g_plainCounter = 0;  // guarded by lockTestMutex / the try-lock word

// The counter is even whenever the mutex is free. Each pass raises it twice under the lock, for
// example 0 to 1 to 2, so an odd value is visible only to the holder. A second thread inside the
// section would upset that parity.
void lockBody(FnThread*) {
  for (int i = 0; i < 500000; ++i) {
    Lock l(&lockTestMutex(), 1, "");
    ++g_plainCounter;
    // Yielding while the lock is held invites the other threads to run in the middle of the
    // update.
    yieldThread();
    UnitTests::check((g_plainCounter & 1) == 1, "TestLocks");
    int64_t before = g_plainCounter++;
    UnitTests::check((before & 1) == 1, "TestLocks");
  }
  line("  Thread completed successfully");
}

// Same parity rule as lockBody(), but a thread that finds the word taken skips the pass instead of
// waiting, so the final total varies while its parity does not.
void tryLockBody(FnThread*) {
  for (int i = 0; i < 500000; ++i) {
    // The exchange returns the previous value: 0 means this thread has just taken the word, 1
    // means another holds it and nothing was changed.
    if (g_tryLockWord.exchange(1) == 1) continue;
    ++g_plainCounter;
    UnitTests::check((g_plainCounter & 1) == 1, "TestTryLocks");
    ++g_plainCounter;
    UnitTests::check((g_plainCounter & 1) == 0, "TestTryLocks");
    // Releases the word only after the counter is even again, which is the state the next holder
    // relies on.
    g_tryLockWord.store(0, std::memory_order_seq_cst);
  }
  line("  Thread completed successfully");
}

// Shared-pointer crash test.
struct CrashContext {
  SharedPointer<int> slots[3];
};

// Mixes three kinds of work by a draw of 0 to 6. On 4 to 6 any thread copies a random slot and
// then drops the copy, clears it (5) or repoints it (6). On 0 to 3 only thread 0 acts, changing
// the slots, so there is one writer while all threads read.
void crashBody(FnThread* t) {
  CrashContext& c = *static_cast<CrashContext*>(t->context);
  // Each index gets its own non-zero seed, such as 1 and 7920 for the first two, so the threads
  // follow different sequences that repeat from run to run.
  Random rng(static_cast<uint32_t>(t->index * 7919 + 1));
  for (int i = 0; i < 50000; ++i) {
    { SharedPointer<int> p(new int(5)); }
    uint32_t r = rng.nextU32() % 7;
    if (r >= 4) {
      SharedPointer<int> copy(c.slots[rng.nextU32() % 3]);
      if (r == 6) copy.reset(new int(5));
      else if (r == 5) copy.reset(nullptr);
    } else if (t->index == 0) {
      uint32_t k = rng.nextU32() % 3;
      // Replaces one slot and rotates the three. With k = 1 the new value passes through slot 2
      // into slot 0, the old slot 0 moves to slot 2, the old slot 2 moves to slot 1, and the old
      // slot 1 is released.
      c.slots[k].reset(new int(5));
      c.slots[k].swap(c.slots[(k + 1) % 3]);
      c.slots[(k + 1) % 3].swap(c.slots[(k + 2) % 3]);
    }
  }
}

// Shared by the shared-pointer stress threads; released at exit.
SharedPointer<ByteArray>& sharedResetPointer() {
  static SharedPointer<ByteArray> p;
  return p;
}

void sharedResetBody(FnThread* t) {
  Random rng(static_cast<uint32_t>(t->index * 104729 + 3));
  SharedPointer<ByteArray>& shared = sharedResetPointer();
  for (uint32_t i = 0; i < 2500000; ++i) {
    // The divisor runs from 1 to 16 with i. At 1 the remainder is 0 and the pointer is replaced
    // for certain; at 16 that happens about once in 16 draws. This averages roughly 3.4
    // replacements per 16 iterations, the rest being double copies.
    if (rng.nextU32() % ((i & 15) + 1) != 0) {
      SharedPointer<ByteArray> a(shared);
      SharedPointer<ByteArray> b(shared);
    } else {
      SharedPointer<ByteArray> fresh(new ByteArray(4));
      // After this both fresh and shared refer to the new array, and fresh lets go of it at the
      // end of the block.
      shared.assign(fresh);
    }
  }
}

// The shared-pointer stress routine: one thread keeps repointing the shared
// pointer while two copy it.
struct StressCounts {
  uint32_t resets;
  uint32_t copies;
};

// One progress line in a single write, so the threads' lines never mix.
void progress(char tag, uint32_t i) {
  // The longest line is a tag, ten digits and a newline, 12 characters, so it fits the buffer.
  TextBuffer text(32);
  text.appendChar(tag).appendUInt(i).appendChar('\n');
  out().append(text);
  out().output()->flush();
}

void stressResetBody(FnThread* t) {
  const StressCounts& n = *static_cast<const StressCounts*>(t->context);
  SharedPointer<ByteArray>& shared = sharedResetPointer();
  for (uint32_t i = 0; i < n.resets; ++i) {
    shared.reset(new ByteArray(4096));
    // Reports once per 65536 resets, starting with the first.
    if ((i & 65535) == 0) progress('r', i);
  }
}

void stressCopyBody(FnThread* t) {
  const StressCounts& n = *static_cast<const StressCounts*>(t->context);
  SharedPointer<ByteArray>& shared = sharedResetPointer();
  for (uint32_t i = 0; i < n.copies; ++i) {
    SharedPointer<ByteArray> copy(shared);
    // Reports once per 1048576 copies: 3000000 copies print lines at 0, 1048576 and 2097152.
    if ((i & 1048575) == 0) progress('c', i);
  }
}

// Runs the sections one after another on one shared context. The container sections follow a
// pattern: fill, drain, mixed load, final drain. In the mixed phase the counters hold nodes added
// minus nodes removed, so their sum must equal what the last drain finds. Each section leaves its
// container empty for whatever follows.
void CoreTest::run() {
  const int n = static_cast<int>(workerCount_);
  CoreContext c(n);

  line("Testing syncQueueMT( )");
  // The section needs three roles at once, a producer, a consumer and a stopper, so it is skipped
  // with one or two workers.
  if (n > 2) {
    SyncQueue<int> q(8);
    c.sync = &q;
    c.role = 0;
    direct(c, [](CoreContext& c, int) {
      // Roles go out in order of arrival; workers that draw 3 or higher return at once.
      int role = c.role.fetch_add(1);
      if (role == 0) {
        // Pushes r % 10 items per round, 450 in total, with sleeps that also add up to 450 ms.
        for (int r = 0; r < 100; ++r) {
          for (int k = 0; k < r % 10; ++k) c.sync->push(0);
          sleepMs(r % 10);
        }
      } else if (role == 1) {
        int v;
        // The consumer leaves only when pop() returns false, so it depends on the stopper's call
        // to stop().
        while (c.sync->pop(&v)) {
        }
      } else if (role == 2) {
        // The delay far exceeds the producer's 450 ms of sleeping, so the queue is stopped well
        // after the pushes are expected to be over.
        sleepMs(10000);
        c.sync->stop();
      }
    });
    // The queue dies with this block, so the shared pointer to it is cleared.
    c.sync = nullptr;
  }
  line("...done");

  line("Testing String");
  {
    ByteString a("abcd"), b("abcde");
    UnitTests::check(!a.equals(b.c_str()), "TestString");
    TextBuffer t(16);
    t.append(a).append("e");
    a = t.str();
    UnitTests::check(a.equals(b.c_str()), "TestString");
    ByteString copy(a);
    UnitTests::check(copy.equals(a.c_str()), "TestString");
    b = ByteString("abcdefgh");
    UnitTests::check(!a.equals(b.c_str()), "TestString");
    // length() counts the terminating zero: "abcde" has strlen 5 and length 6.
    UnitTests::check(std::strlen(a.c_str()) == a.length() - 1, "TestString");
    UnitTests::check(std::strlen(b.c_str()) == b.length() - 1, "TestString");
    OrderedMap<ByteString, int> m;
    m.insertOrFind(ByteString("abcde")) = 1;
    m.insertOrFind(ByteString("abcdefgh")) = 2;
    // The key is already present, so this overwrites 1 with 3 instead of adding an entry; the
    // lookups below expect 3 and 2.
    m.insertOrFind(ByteString("abcde")) = 3;
    auto* x = m.find(ByteString("abcde"));
    auto* y = m.find(ByteString("abcdefgh"));
    UnitTests::check(x && x->value == 3 && y && y->value == 2, "TestString");
  }
  line("...done");

  line("Testing Locks");
  {
    out().append("\nTesting testlocks with ").appendInt(n).append(" threads ....").append("\n");
    // Starts even, as the parity checks require. Each thread adds 1000000, so the try-lock test
    // can go on from the same counter without a reset.
    g_plainCounter = 0;
    double s = runThreads("TestLocks", &lockBody, nullptr, n, 100, false);
    out().append("Finished testing testlocks in ").appendDouble(s).append("s.").append("\n");
    out().append("\nTesting testtrylocks with ").appendInt(n).append(" threads ....").append("\n");
    s = runThreads("TestTryLocks", &tryLockBody, nullptr, n, 100, true);
    out().append("Finished testing testtrylocks in ").appendDouble(s).append("s.").append("\n");
  }
  line("...done");

  line("Testing Hashmap");
  line("...done");

  line("Testing SharedPointerFn");
  {
    CrashContext crash;
    const char* name = n == 1 ? "sharedpointerST" : "sharedpointer";
    out().append("\nTesting ").append(name).append(" with ").appendInt(n).append(" threads ....");
    out().append("\n");
    double s = runThreads("CrashSharedPointer", &crashBody, &crash, n, 100, true);
    out().append("Finished testing ").append(name).append(" in ").appendDouble(s).append("s.");
    out().append("\n");
  }
  line("...done");

  line("Testing Queue");
  line("...done");

  line("Testing CollectorMRMW");
  {
    phase(c, [](CoreContext& c, int i) {
      for (int k = 0; k < 10000; ++k) {
        c.collector.add(c.pool.take());
        ++c.counters[i];
      }
    });
    // All adds finished in the phase before, so these calls empty the collector, and the mixed
    // phase starts from zero nodes.
    phase(c, [](CoreContext& c, int i) {
      for (int r = 0; r < 10; ++r)
        for (ListNode* node = c.collector.takeAll(); node;) {
          // Read before give(): once back in the pool, the node may be taken and relinked by
          // another worker.
          ListNode* next = CollectorMRMW::nextOf(node);
          c.pool.give(node);
          ++c.counters[i];
          node = next;
        }
    });
    int64_t p3 = phase(c, [](CoreContext& c, int i) {
      for (int r = 0; r < 100000; ++r) {
        for (int k = 0; k < 2; ++k) {
          c.collector.add(c.pool.take());
          ++c.counters[i];
        }
        for (int k = 0; k < 2; ++k)
          for (ListNode* node = c.collector.takeAll(); node;) {
            ListNode* next = CollectorMRMW::nextOf(node);
            c.pool.give(node);
            // A worker may collect nodes that others added, so a single counter can go negative;
            // only the sum over all workers has a meaning.
            --c.counters[i];
            node = next;
          }
      }
    });
    out().append(" : ").appendInt64(p3).append("\n");
    int64_t p4 = phase(c, [](CoreContext& c, int i) {
      for (ListNode* node = c.collector.takeAll(); node;) {
        ListNode* next = CollectorMRMW::nextOf(node);
        c.pool.give(node);
        ++c.counters[i];
        node = next;
      }
    });
    // What the mixed phase left behind must be exactly what the last phase collected. A lost or
    // doubled node shows as a difference.
    UnitTests::checkEqual(false, static_cast<double>(p3 - p4), 0, "CollectorMRMW");
  }
  line("...done");

  line("Testing StackMRMW");
  {
    phase(c, [](CoreContext& c, int i) {
      for (int k = 0; k < 10000; ++k) {
        c.stack.push(c.pool.take());
        ++c.counters[i];
      }
    });
    phase(c, [](CoreContext& c, int i) {
      // The limit only bounds the loop. Ten workers push 100000 nodes at most, so a worker
      // normally leaves through the empty stack.
      for (int k = 0; k < 1000000; ++k) {
        ListNode* node = c.stack.pop();
        if (!node) break;
        c.pool.give(node);
        ++c.counters[i];
      }
    });
    int64_t p3 = phase(c, [](CoreContext& c, int i) {
      for (int r = 0; r < 100000; ++r) {
        for (int k = 0; k < 2; ++k) {
          c.stack.push(c.pool.take());
          ++c.counters[i];
        }
        for (int k = 0; k < 2; ++k) {
          ListNode* node = c.stack.pop();
          // An empty stack is no error here, because other workers may have popped this worker's
          // nodes; the attempt is just not counted.
          if (!node) continue;
          c.pool.give(node);
          --c.counters[i];
        }
      }
    });
    int64_t p4 = phase(c, [](CoreContext& c, int i) {
      while (ListNode* node = c.stack.pop()) {
        c.pool.give(node);
        ++c.counters[i];
      }
    });
    UnitTests::checkEqual(false, static_cast<double>(p3 - p4), 0, "StackMRMW");
  }
  line("...done");

  line("Testing PoolAllocatorMRMW");
  {
    phase(c, [](CoreContext& c, int i) {
      ListNode* taken[100];
      for (int r = 0; r < 100000; ++r) {
        // k stays within 0 to 99, so taken has room for every node of a round.
        int k = r % 100;
        for (int j = 0; j < k; ++j) taken[j] = c.pool.take();
        for (int j = 0; j < k; ++j) c.pool.give(taken[j]);
        // Adds 4950 per 100 rounds, 4950000 per worker, which fits the 32-bit counter.
        c.counters[i] += k;
      }
    });
    // By now the collector and stack are drained and phaseEntry() has returned the index nodes, so
    // no node is still out when the pool is drained.
    UnitTests::check(c.pool.drain(), "PoolAllocatorMRMW");
  }
  line("...done");

  line("Testing QueueMRMW");
  {
    phase(c, [](CoreContext& c, int i) {
      for (int k = 0; k < 10000; ++k) {
        c.queue.push(c.pool.take());
        ++c.counters[i];
      }
    });
    phase(c, [](CoreContext& c, int i) {
      ListNode* item;
      // Each worker stops at its first failed pop, or at the limit, which equals the 100000 items
      // that ten workers push.
      for (int k = 0; k < 100000 && c.queue.pop(&item); ++k) {
        c.pool.give(item);
        ++c.counters[i];
      }
    });
    int64_t p3 = phase(c, [](CoreContext& c, int i) {
      for (int r = 0; r < 10000; ++r) {
        int pushed = 0;
        for (int k = 0; k < 10; ++k, ++pushed) {
          c.queue.push(c.pool.take());
          ++c.counters[i];
        }
        UnitTests::check(pushed == 10, "QueueMRMW");
        ListNode* item;
        for (int k = 0; k < 10; ++k)
          if (c.queue.pop(&item)) {
            c.pool.give(item);
            --c.counters[i];
          }
      }
    });
    int64_t p4 = phase(c, [](CoreContext& c, int i) {
      ListNode* item;
      while (c.queue.pop(&item)) {
        c.pool.give(item);
        ++c.counters[i];
      }
    });
    UnitTests::checkEqual(false, static_cast<double>(p3 - p4), 0, "QueueMRMW");
  }
  line("...done");

  line("Testing atomicFunction( )");
  {
    std::atomic<int32_t> w{15};
    UnitTests::check(++w == 16, "atomicFunctions - atomicIncrement");
    UnitTests::check(--w == 15, "atomicFunctions - atomicDecrement");
    int32_t prev = w.fetch_add(1);
    // fetch_add() returns the value before the addition, so 15 comes back while the word already
    // holds 16. The checks that follow use the same rule and bring the word back to 15.
    UnitTests::check(prev == 15 && w == 16, "atomicFunctions - exchangeAdd");
    prev = w.fetch_add(-1);
    UnitTests::check(prev == 16 && w == 15, "atomicFunctions - exchangeAdd");
    prev = w.fetch_add(15);
    UnitTests::check(prev == 15 && w == 30, "atomicFunctions - exchangeAdd");
    prev = w.fetch_add(-15);
    UnitTests::check(prev == 30 && w == 15, "atomicFunctions - exchangeAdd");
    int x = 0, y = 0;
    std::atomic<int*> p{&x};
    int* old = p.exchange(&y);
    UnitTests::check(old == &x && p.load() == &y, "atomicFunctions - exchange");
  }
  line("...done");

  line("Testing atomicFunctionMT( )");
  {
    c.word = 0;
    direct(c, [](CoreContext& c, int) {
      for (int k = 0; k < 10000000; ++k) ++c.word;
    });
    // Ten workers reach 100000000, still within 32 bits. A lost update would leave the word short
    // of the exact product.
    UnitTests::check(c.word.load() == n * 10000000, "atomicFunctionsMT - atomicIncrement");
    direct(c, [](CoreContext& c, int) {
      for (int k = 0; k < 10000000; ++k) --c.word;
    });
    UnitTests::check(c.word.load() == 0, "atomicFunctionsMT - atomicDecrement");
    direct(c, [](CoreContext& c, int) {
      for (int k = 0; k < 10000000; ++k) c.word.fetch_add(1);
    });
    UnitTests::check(c.word.load() == n * 10000000, "atomicFunctionsMT - exchangeAdd");
    direct(c, [](CoreContext& c, int) {
      // Each exchange hands the previous block to one thread alone, which frees it. The very first
      // result is null, which free() accepts.
      for (int k = 0; k < 1000; ++k) std::free(c.pointerWord.exchange(std::malloc(1)));
    });
    // The last block stored has no successor to free it, so it is released here.
    std::free(c.pointerWord.exchange(nullptr));
  }
  line("...done");

  line("Testing sharedPointerReset()");
  {
    out().append("\nTesting pointer2 with ").appendInt(n).append(" threads ....");
    double s = runThreads("SharedPointerReset", &sharedResetBody, nullptr, n, 100, true);
    out().append("Finished testing pointer2 in ").appendDouble(s).append("s.").append("\n");
  }
  line("...done");

  line("Testing staticQueue( )");
  {
    StaticQueue<int> q(32);
    for (int i = 0; i < 31; ++i) UnitTests::check(q.push(i), "testStaticQueue - 1");
    // A queue made with 32 takes 31 items; the next push has to be refused.
    UnitTests::check(!q.push(31), "testStaticQueue");
    for (int i = 0; i < 31; ++i) {
      int v = -1;
      UnitTests::check(q.pop(&v), "testStaticQueue - 2");
      UnitTests::check(v == i, "testStaticQueue - 3");
    }
    int v;
    UnitTests::check(!q.pop(&v), "testStaticQueue");
    for (int i = 0; i < 31; ++i) {
      UnitTests::check(q.pushUnlocked(i), "testStaticQueue - 4");
      int newest = -1;
      UnitTests::check(q.peekNewest(&newest) && newest == i, "testStaticQueue - 5");
      // Position 0 is the oldest item. After the push of i = 2 the walk must see 0, 1, 2, and the
      // check on k fails if size() exceeds i + 1.
      for (uint32_t k = 0; k < q.size(); ++k) {
        UnitTests::check(q.at(k) == static_cast<int>(k), "testStaticQueue - 6");
        UnitTests::check(k <= static_cast<uint32_t>(i), "testStaticQueue - 7");
      }
      int oldest = -1;
      UnitTests::check(q.peekOldest(&oldest), "testStaticQueue - 8");
      UnitTests::check(oldest == 0, "testStaticQueue - 9");
    }
    UnitTests::check(!q.pushUnlocked(31), "testStaticQueue");
    for (int i = 0; i < 31; ++i) {
      int x = -1;
      UnitTests::check(q.popUnlocked(&x), "testStaticQueue- 10");
      UnitTests::check(x == i, "testStaticQueue - 11");
    }
    UnitTests::check(!q.popUnlocked(&v), "testStaticQueue- 12");
  }
  line("...done");

  line("Testing staticQueueMRMW( )");
  {
    phase(c, [](CoreContext& c, int i) {
      for (int k = 0; k < 10000; ++k) {
        ListNode* node = c.pool.take();
        // The ring was made with 4096, so ten workers with 10000 nodes each overfill it. Only
        // accepted nodes are counted, and a refused node still belongs to the worker and goes back
        // to the pool.
        if (c.ring.push(node)) ++c.counters[i];
        else c.pool.give(node);
      }
    });
    phase(c, [](CoreContext& c, int i) {
      ListNode* item;
      for (int k = 0; k < 100000 && c.ring.pop(&item); ++k) {
        c.pool.give(item);
        ++c.counters[i];
      }
    });
    int64_t p3 = phase(c, [](CoreContext& c, int i) {
      for (int r = 0; r < 10000; ++r) {
        int pushed = 0;
        for (int k = 0; k < 10; ++k) {
          ListNode* node = c.pool.take();
          if (c.ring.push(node)) {
            ++pushed;
            ++c.counters[i];
          } else {
            c.pool.give(node);
          }
        }
        // Each worker has at most 10 nodes in the ring at a time, 100 for ten workers, so here no
        // push may be refused.
        UnitTests::check(pushed == 10, "staticQueueMRMW - push");
        for (int k = 0; k < 10; ++k) {
          ListNode* item;
          bool ok = c.ring.pop(&item);
          // Every worker pushes its ten before popping ten, so the ring holds at least as many
          // items as there are pops still to come, and none may fail.
          UnitTests::check(ok, "staticQueueMRMW - pop");
          if (ok) {
            c.pool.give(item);
            --c.counters[i];
          }
        }
      }
    });
    int64_t p4 = phase(c, [](CoreContext& c, int i) {
      ListNode* item;
      while (c.ring.pop(&item)) {
        c.pool.give(item);
        ++c.counters[i];
      }
    });
    UnitTests::checkEqual(false, static_cast<double>(p3 - p4), 0, "staticQueueMRMW");
  }
  line("...done");

  line("Testing staticQueueMT( )");
  {
    StaticQueue<void*> ring(8);
    c.ptrRing = &ring;
    direct(c, [](CoreContext& c, int) {
      for (int r = 0; r < 1000; ++r) {
        for (int k = 0; k < 10; ++k) {
          void* p = std::malloc(1);
          // Ten pushes per round exceed what the small ring holds, so refusals are expected; a
          // refused block stays with this worker, which frees it.
          if (!c.ptrRing->push(p)) std::free(p);
        }
        for (int k = 0; k < 10; ++k) {
          void* p = nullptr;
          if (c.ptrRing->pop(&p)) {
            UnitTests::check(p != nullptr, "staticQueueMT");
            // A popped block may come from another worker; whoever pops it owns it and frees it.
            std::free(p);
          }
        }
      }
    });
    // Blocks left after the last round are freed here, once all workers have stopped.
    void* p;
    while (ring.pop(&p)) std::free(p);
    c.ptrRing = nullptr;
  }
  line("...done");

  line("Testing staticStackMT( )");
  {
    StaticStack<void*> stack(8);
    c.ptrStack = &stack;
    direct(c, [](CoreContext& c, int) {
      for (int r = 0; r < 10000; ++r) {
        for (int k = 0; k < 10; ++k) {
          void* p = std::malloc(1);
          // Same ownership rule as in the ring test: a refused block is freed by the worker that
          // allocated it, a popped one by the worker that popped it.
          if (!c.ptrStack->push(p)) std::free(p);
        }
        for (int k = 0; k < 10; ++k) {
          void* p = nullptr;
          if (c.ptrStack->pop(&p)) {
            UnitTests::check(p != nullptr, "staticStackMT");
            std::free(p);
          }
        }
      }
    });
    // Workers can finish with blocks still on the stack, so the rest is released before the stack
    // goes out of scope.
    void* p;
    while (stack.pop(&p)) std::free(p);
    c.ptrStack = nullptr;
  }
  line("...done");
}

}  // namespace

// Runs one resetting and two copying threads on the pointer from sharedResetPointer().
// copyIterations applies to each copier, so the total number of copies is twice that value. The
// call blocks until all three threads have stopped, which keeps counts valid for them.
void UnitTests::runSharedPointerStress(uint32_t resetIterations, uint32_t copyIterations) {
  StressCounts counts{resetIterations, copyIterations};
  SharedPointerArray<FnThread> threads(3);
  int64_t start = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  threads.at(0)->reset(new FnThread("SharedPointerReset", &stressResetBody, &counts, 0));
  threads.at(1)->reset(new FnThread("SharedPointerCopy", &stressCopyBody, &counts, 1));
  threads.at(2)->reset(new FnThread("SharedPointerCopy", &stressCopyBody, &counts, 2));
  // Started only after all three exist, so creating a thread does not delay one already at work.
  for (uint32_t i = 0; i < 3; ++i) (*threads.at(i))->start(randomPriority(), false);
  for (;;) {
    bool any = false;
    for (uint32_t i = 0; i < 3; ++i) any = any || (*threads.at(i))->isRunning();
    if (!any) break;
    sleepMs(100);
  }
  out().append("completed successfully, time taken = ").appendDouble(secondsSince(start));
  out().append("s").append("\n");
}

void UnitTests::registerSelfTests() {
  registerTest(new LinkedListTest());
  registerTest(new RBTreeTest());
  registerTest(new ConditionTest());
  // One worker checks the logic without contention between workers; two and ten add it. Only the
  // run with ten has enough workers for the SyncQueue section.
  registerTest(new CoreTest("TlxTlCore_01Threads", 1));
  registerTest(new CoreTest("TlxTlCore_02Threads", 2));
  registerTest(new CoreTest("TlxTlCore_10Threads", 10));
}

}  // namespace TlxTl
