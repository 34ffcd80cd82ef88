#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

constexpr size_t A = MemoryContext::kAlign;

struct ArenaTest : testing::Test {
  AppContext ctx;
};

TEST_F(ArenaTest, BumpAllocationAndZeroRequests) {
  uint32_t heapBefore = ctx.heap.inUse;
  {
    MemoryContext arena(&ctx, 1024, 256);
    EXPECT_EQ(arena.allocate(0), nullptr);  // nothing allocated yet
    unsigned char* a = static_cast<unsigned char*>(arena.allocate(1));
    unsigned char* b = static_cast<unsigned char*>(arena.allocate(1));
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(A));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    void* z1 = arena.allocate(0);
    void* z2 = arena.allocate(0);
    EXPECT_EQ(z1, z2);
    EXPECT_EQ(z1, b + A);
    EXPECT_GT(ctx.heap.inUse, heapBefore);
  }
  EXPECT_EQ(ctx.heap.inUse, heapBefore);
  { MemoryContext unused(&ctx, 1024, 256); }  // never allocated: frees nothing
  EXPECT_EQ(ctx.heap.inUse, heapBefore);
}

TEST_F(ArenaTest, LargeRequestsGetTheirOwnBlock) {
  MemoryContext arena(&ctx, 1024, 256);
  void* large = arena.allocate(256);  // nothing fits: a dedicated block
  EXPECT_NE(large, nullptr);
  EXPECT_EQ(arena.bytesLeft(), 0u);
  EXPECT_EQ(arena.allocate(0), nullptr);  // bump pointer unchanged
  arena.allocate(16);
  EXPECT_EQ(arena.bytesLeft(), 1024u - 16u);
  arena.allocate(1024 - 16 - 2 * A);  // served from the chunk: it fits
  size_t tail = arena.bytesLeft();
  ASSERT_LT(tail, 240u);
  // 240 bytes do not fit the tail: a new chunk; the tail stays unused.
  uint32_t total = arena.total();
  arena.allocate(240);
  EXPECT_GT(arena.total(), total);
  EXPECT_EQ(arena.bytesLeft(), 1024u - 240u);
}

TEST_F(ArenaTest, ReleaseKeepsTwoChunksAndReusesThem) {
  MemoryContext arena(&ctx, 1024, 1024);
  arena.allocate(8);
  MemoryContext::Mark mark;
  arena.pushMark(&mark);
  for (int i = 0; i < 5; ++i) arena.allocate(700);  // one chunk each
  uint32_t heapFull = ctx.heap.inUse;
  uint32_t totalFull = arena.total();
  arena.releaseToMark(&mark);
  EXPECT_EQ(arena.freeChunkCount(), 2u);
  EXPECT_LT(ctx.heap.inUse, heapFull);
  EXPECT_LT(arena.total(), totalFull);
  uint32_t heapAfter = ctx.heap.inUse;
  arena.allocate(1000);  // the rest of the first chunk
  arena.allocate(1000);  // then the two kept chunks
  arena.allocate(1000);
  EXPECT_EQ(ctx.heap.inUse, heapAfter);
  EXPECT_EQ(arena.freeChunkCount(), 0u);
}

std::vector<std::string>* g_log;

struct Logged {
  std::string name;
  explicit Logged(std::string n) : name(std::move(n)) {}
  ~Logged() { g_log->push_back(name); }
};

TEST_F(ArenaTest, FinalizersRunNewestFirstPerMark) {
  std::vector<std::string> log;
  g_log = &log;
  {
    MemoryContext arena(&ctx, 256, 64);
    arena.create<Logged>("outer");
    {
      ArenaMark scope(arena);
      arena.create<Logged>("a");
      arena.create<Logged>("b");
      arena.allocate(1000);  // a large block inside the mark
    }
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    {
      MemoryContext::Mark m;
      arena.pushMark(&m);
      arena.create<Logged>("skipped");
      arena.releaseToMarkSkippingFinalizers(&m);
    }
    EXPECT_EQ(log.size(), 2u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "outer"}));
}

// An object whose constructor creates another finalized object in the
// same arena: each destructor runs once, on its own object.
struct Owner {
  Owner(MemoryContext* arena, const char* name) : name(name) { arena->create<Logged>("inner"); }
  ~Owner() { g_log->push_back(name); }
  std::string name;
};

TEST_F(ArenaTest, ConstructorsMayCreateFinalizedObjects) {
  std::vector<std::string> log;
  g_log = &log;
  {
    MemoryContext arena(&ctx, 256, 64);
    arena.create<Owner>(&arena, "owner");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "owner"}));
}

TEST_F(ArenaTest, ExhaustionAndOverflowLeaveArenaUnchanged) {
  MemoryContext arena(&ctx, 1024, 256);
  arena.allocate(8);
  uint32_t total = arena.total();
  ctx.heap.setHardLimit(ctx.heap.inUse + 100);
  try {
    arena.allocate(2000);
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(arena.total(), total);
  // Sizes whose rounding up to the alignment passes 32 bits, and the
  // largest that does not: all overflow (the last in the chunk header).
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFFFu - static_cast<uint32_t>(kMaxAlign - 2),
                     0xFFFFFFFFu - static_cast<uint32_t>(kMaxAlign - 1)}) {
    try {
      arena.allocate(n);
      FAIL() << n;
    } catch (const error& e) {
      EXPECT_EQ(e.code, 6) << n;
    }
  }
  ctx.heap.setHardLimit(kDefaultHardLimit);
  EXPECT_NE(arena.allocate(2000), nullptr);
}

}  // namespace
}  // namespace lumora
