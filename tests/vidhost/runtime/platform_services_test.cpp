// Files, random numbers, start time and the buffer pool.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "runtime/buffer_pool.h"
#include "runtime/file.h"
#include "runtime/random.h"
#include "test_support.h"

using namespace TlxTl;

TEST(File, OpenModesAndWholeFile) {
  TlxTlTest::TempDir dir;
  std::string p = dir.file("a.txt");
  EXPECT_FALSE(File::exists(p.c_str()));
  File* f = File::create(p.c_str(), false, false, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write("hello", 5), 5u);
  delete f;
  EXPECT_TRUE(File::exists(p.c_str()));
  EXPECT_NE(File::FileChangeDate(p.c_str()), 0u);
  EXPECT_EQ(File::FileChangeDate(dir.file("missing").c_str()), 0u);

  File keep;
  EXPECT_FALSE(keep.openForWrite(p.c_str(), true, false, true));  // exists: untouched
  EXPECT_EQ(TlxTlTest::readFileText(p), "hello");
  EXPECT_TRUE(keep.openForWrite(p.c_str(), false, true, false));  // append
  keep.write(" world", 6);
  keep.close();

  bool ok = false;
  File r(p.c_str(), &ok);
  ASSERT_TRUE(ok);
  r.setPosition(6);
  EXPECT_STREQ(readWholeFile(r).c_str(), "world");
  EXPECT_EQ(readWholeFile(r).length(), 0u);  // at the end: empty
  r.setPosition(0);
  EXPECT_STREQ(readWholeFile(r).c_str(), "hello world");

  File closed;
  char buf[4];
  EXPECT_EQ(closed.read(buf, 4), 0u);
  EXPECT_EQ(closed.write(buf, 4), 0u);
  EXPECT_EQ(closed.getPosition(), 0);
  EXPECT_STREQ(readWholeFile(closed).c_str(), "");
  EXPECT_EQ(File::create(dir.file("no/such/dir").c_str(), false, false, false), nullptr);
}

TEST(Random, XorshiftSequence) {
  Random a(0), b(123456789u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.nextU32(), b.nextU32());
  // Reference step computed by hand from the xorshift definition.
  Random c(1);
  uint32_t s = 1, x = s ^ (s << 13);
  x ^= x >> 17;
  x ^= x << 5;
  EXPECT_EQ(c.nextU32(), s + x);
  EXPECT_EQ(c.state(), x);
  float f[100];
  Random d(7);
  d.fill(f, 100);
  for (float v : f) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_EQ(getProcessStartTimeMs(), getProcessStartTimeMs());
}

TEST(BufferPool, RecyclesAndBounds) {
  BufferPool pool;
  uint8_t* a = pool.acquire();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0);
  a[0] = 0x5A;
  pool.release(a);
  uint8_t* b = pool.acquire();
  EXPECT_EQ(a, b);
  EXPECT_EQ(b[0], 0x5A);  // old content kept
  pool.release(b);
  pool.release(nullptr);

  PoolBuffer big(pool, 2049);
  EXPECT_EQ(big.data(), nullptr);
  EXPECT_EQ(big.size(), 0u);
  EXPECT_EQ(big.capacity(), 0u);
  PoolBuffer full(pool, 2048);
  EXPECT_NE(full.data(), nullptr);
  EXPECT_EQ(full.capacity(), 2048u);
  PoolBuffer copy("abc", 3);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.data()), 3), "abc");
}

TEST(BufferPool, ConcurrentUseHandsOutEachBufferOnce) {
  BufferPool pool;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        uint8_t* p[3];
        for (auto& q : p) {
          q = pool.acquire();
          q[0] = static_cast<uint8_t>(t);
        }
        for (auto& q : p)
          if (q[0] != t) ++clashes;
        for (auto& q : p) pool.release(q);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(clashes.load(), 0);
}
