#include "runtime/lockfree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/shared_pointer.h"

using namespace TlxTl;

namespace {

// Runs fn(t) on n threads and joins them.
template <typename F>
void onThreads(int n, F fn) {
  std::vector<std::thread> ts;
  for (int t = 0; t < n; ++t) ts.emplace_back(fn, t);
  for (auto& th : ts) th.join();
}

constexpr int kThreads = 8;
constexpr int kPerThread = 20000;

}  // namespace

TEST(StaticQueue, CapacityAndOrder) {
  StaticQueue<int> q(32);
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(q.push(i));
  EXPECT_FALSE(q.push(99));
  int newest = -1, oldest = -1;
  EXPECT_TRUE(q.peekNewest(&newest));
  EXPECT_TRUE(q.peekOldest(&oldest));
  EXPECT_EQ(newest, 30);
  EXPECT_EQ(oldest, 0);
  EXPECT_EQ(q.at(5), 5);
  EXPECT_EQ(q.size(), 31u);
  for (int i = 0; i < 31; ++i) {
    int v = -1;
    EXPECT_TRUE(q.pop(&v));
    EXPECT_EQ(v, i);
  }
  int v;
  EXPECT_FALSE(q.pop(&v));
}

TEST(StaticStack, Bounds) {
  StaticStack<int> s(8);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(s.push(i));
  EXPECT_FALSE(s.push(8));
  for (int i = 7; i >= 0; --i) {
    int v = -1;
    EXPECT_TRUE(s.pop(&v));
    EXPECT_EQ(v, i);
  }
  int v;
  EXPECT_FALSE(s.pop(&v));
}

TEST(List, PushRemoveAndSentinel) {
  List<int> l;
  for (int v : {3, 2, 1, 0}) l.pushFront(v);
  int i = 0;
  for (auto* n = l.first(); n != l.end(); n = n->next) EXPECT_EQ(n->value, i++);
  EXPECT_EQ(l.count(), 4);
  auto* s = l.end();
  EXPECT_FALSE(l.remove(s));
  EXPECT_EQ(l.count(), 4);
  auto* p = l.first()->next;  // value 1
  EXPECT_TRUE(l.remove(p));
  EXPECT_EQ(p->value, 0);
  EXPECT_EQ(l.count(), 3);
}

TEST(CollectorMRMW, EmptyAndOrder) {
  CollectorMRMW c;
  EXPECT_EQ(c.takeAll(), nullptr);
  for (int i = 0; i < 5; ++i) {
    ListNode* n = newListNode();
    n->set(i);
    c.add(n);
  }
  int expect = 0;
  for (ListNode* n = c.takeAll(); n;) {
    EXPECT_EQ(n->get<int>(), expect++);
    ListNode* next = CollectorMRMW::nextOf(n);
    freeListNode(n);
    n = next;
  }
  EXPECT_EQ(expect, 5);
}

TEST(QueueMRMW, EmptyAndFifo) {
  QueueMRMW<int> q;
  int v;
  EXPECT_FALSE(q.pop(&v));
  for (int i = 1; i <= 3; ++i) q.push(i);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(q.pop(&v));
    EXPECT_EQ(v, i);
  }
  EXPECT_FALSE(q.pop(&v));
}

// Every element pushed by many producers is popped exactly once by many
// consumers, and each producer's elements arrive in order.
TEST(Stress, QueueMRMWExactlyOnce) {
  QueueMRMW<uint32_t> q;
  std::vector<std::atomic<uint8_t>> seen(kThreads * kPerThread);
  std::atomic<int> popped{0};
  std::atomic<bool> orderOk{true};
  onThreads(kThreads * 2, [&](int t) {
    if (t < kThreads) {
      for (int i = 0; i < kPerThread; ++i) q.push(uint32_t(t * kPerThread + i + 1));
    } else {
      std::vector<int> last(kThreads, -1);
      while (popped.load() < kThreads * kPerThread) {
        uint32_t v;
        if (!q.pop(&v)) {
          yieldThread();
          continue;
        }
        uint32_t id = v - 1;
        seen[id].fetch_add(1);
        int producer = id / kPerThread, seq = id % kPerThread;
        if (seq <= last[producer]) orderOk = false;
        last[producer] = seq;
        popped.fetch_add(1);
      }
    }
  });
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
  EXPECT_TRUE(orderOk.load());
}

TEST(Stress, StaticQueueExactlyOnce) {
  StaticQueue<uint32_t> q(256);
  std::vector<std::atomic<uint8_t>> seen(kThreads * kPerThread);
  std::atomic<int> popped{0};
  onThreads(kThreads * 2, [&](int t) {
    if (t < kThreads) {
      for (int i = 0; i < kPerThread; ++i)
        while (!q.push(uint32_t(t * kPerThread + i + 1))) yieldThread();
    } else {
      while (popped.load() < kThreads * kPerThread) {
        uint32_t v;
        if (!q.pop(&v)) {
          yieldThread();
          continue;
        }
        seen[v - 1].fetch_add(1);
        popped.fetch_add(1);
      }
    }
  });
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
}

TEST(Stress, StackPoolCollectorKeepNodes) {
  // Nodes move between a pool, a stack and a collector from many threads;
  // every node keeps its own payload (no node is handed out twice).
  PoolAllocatorMRMW pool;
  StackMRMW stack;
  CollectorMRMW collector;
  std::atomic<int> clashes{0};
  std::atomic<long> collected{0};
  onThreads(kThreads, [&](int t) {
    for (int i = 0; i < kPerThread / 4; ++i) {
      ListNode* a = pool.take();
      ListNode* b = pool.take();
      a->set(t);
      b->set(t);
      stack.push(a);
      stack.push(b);
      for (int k = 0; k < 2; ++k) {
        ListNode* n = stack.pop();
        if (!n) {
          ++clashes;
          continue;
        }
        collector.add(n);
      }
      if (i % 64 == 0) {
        for (ListNode* n = collector.takeAll(); n;) {
          ListNode* next = CollectorMRMW::nextOf(n);
          pool.give(n);
          ++collected;
          n = next;
        }
      }
      ListNode* c = pool.take();
      c->set(t + 1000);
      yieldThread();
      if (c->get<int>() != t + 1000) ++clashes;
      pool.give(c);
    }
  });
  for (ListNode* n = collector.takeAll(); n;) {
    ListNode* next = CollectorMRMW::nextOf(n);
    pool.give(n);
    ++collected;
    n = next;
  }
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(collected.load(), long(kThreads) * (kPerThread / 4) * 2);
  EXPECT_EQ(stack.pop(), nullptr);
  EXPECT_TRUE(pool.drain());
}

TEST(SyncQueue, ProducerConsumerStop) {
  SyncQueue<int> q(8);
  std::atomic<int> got{0};
  std::thread consumer([&] {
    int v;
    while (q.pop(&v)) ++got;
  });
  int pushed = 0;
  for (int i = 0; i < 1000; ++i)
    if (q.push(i)) ++pushed;
    else yieldThread();
  while (got.load() < pushed) yieldThread();
  q.stop();
  consumer.join();
  EXPECT_EQ(got.load(), pushed);
}

TEST(SharedPointer, CountsAndReleases) {
  static std::atomic<int> alive{0};
  struct Obj {
    Obj() { ++alive; }
    ~Obj() { --alive; }
  };
  {
    SharedPointer<Obj> a(new Obj());
    SharedPointer<Obj> b(a);
    SharedPointer<Obj> c;
    c.assign(a);
    EXPECT_EQ(a.useCount(), 3);
    c.assign(b);  // same block: unchanged
    EXPECT_EQ(a.useCount(), 3);
    SharedPointer<Obj> d;
    d.reset(new Obj());
    EXPECT_EQ(alive.load(), 2);
    d.swap(a);
    EXPECT_EQ(d.get(), b.get());
    a.reset(nullptr);  // a held the second object alone
    EXPECT_EQ(alive.load(), 1);
  }
  EXPECT_EQ(alive.load(), 0);
}

TEST(Stress, SharedPointerConcurrentCopyAndReset) {
  SharedPointer<int> shared(new int(0));
  std::atomic<int> bad{0};
  onThreads(4, [&](int t) {
    for (int i = 0; i < 20000; ++i) {
      if (t == 0 && i % 4 == 0) {
        shared.reset(new int(i));
      } else {
        SharedPointer<int> copy(shared);
        if (!copy.get() || *copy.get() < 0) ++bad;
      }
    }
  });
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(shared.useCount(), 1);
}
