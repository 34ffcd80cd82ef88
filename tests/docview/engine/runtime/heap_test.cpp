/*
 * Checks the engine heap through an AppContext: the budgets it starts with, the accounting of
 * bytes in use, the retries and errors when memory runs out, and the two services built beside it,
 * the JP2K block tracker and the on-demand FreeType library. The fixture gives each HeapTest its
 * own context. Some of those tests swap the heap's systemAlloc for a counting, refusing allocator
 * and read the call count to tell whether a request failed before or after reaching the system.
 */
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumora {
namespace {

// Returns -1 when nothing is thrown, so that error code 0, the out-of-memory answer, stays
// distinct from success. The plain function pointer means callers can pass just captureless
// lambdas, which is why the heap comes in as an argument.
int errorCode(void (*f)(Heap&), Heap& h) {
  try {
    f(h);
  } catch (const error& e) {
    EXPECT_STREQ(e.domain, "lumora_runtime");
    return e.code;
  }
  return -1;
}

// System allocator stand-in that refuses requests above a size.
size_t g_refuseAbove = SIZE_MAX;
int g_allocCalls = 0;
// Refused requests are counted too, so g_allocCalls is the number of attempts, not of blocks
// handed out.
void* refusingAlloc(size_t n) {
  ++g_allocCalls;
  return n > g_refuseAbove ? nullptr : std::malloc(n);
}

struct HeapTest : testing::Test {
  AppContext ctx;
  // The two globals outlive a test, so each one starts with no refusals and a zero count.
  void SetUp() override {
    g_refuseAbove = SIZE_MAX;
    g_allocCalls = 0;
  }
  // Runs before ctx is destroyed, so the heap has the ordinary allocator back by then.
  void TearDown() override { ctx.heap.systemAlloc = std::malloc; }
};

TEST_F(HeapTest, ContextStartsWithPartBudgets) {
  EXPECT_EQ(ctx.heap.softLimit, 10485760u);
  EXPECT_EQ(ctx.heap.accountingThreshold, 500000u);
  EXPECT_EQ(ctx.heap.minimumPurge, 2097152u);
  EXPECT_GT(ctx.heap.hardLimit, ctx.heap.softLimit);
  EXPECT_EQ(ctx.yieldCountdown, 1000000);
  EXPECT_EQ(ctx.purgeList.rerankLimit, 5000u);
  EXPECT_EQ(ctx.clock.ticksPerSecond, 1000000u);
  EXPECT_EQ(ctx.heap.owner, &ctx);
  EXPECT_NE(ctx.stringCaches[0], nullptr);
  EXPECT_NE(ctx.stringCaches[1], nullptr);
  EXPECT_EQ(ctx.cacheRegistry, ctx.stringCaches[1]);  // pushed at the head
  EXPECT_EQ(&AppContext::instance(), &AppContext::instance());
}

TEST_F(HeapTest, AlignmentAndAccounting) {
  Heap& h = ctx.heap;
  // A new context may already hold memory, so the counts below are taken relative to this value.
  uint32_t base = h.inUse;
  // Zero-byte requests give distinct non-null blocks that add nothing to inUse and still have to
  // be freed.
  void* zero1 = h.allocate(0);
  void* zero2 = h.allocate(0);
  EXPECT_NE(zero1, nullptr);
  EXPECT_NE(zero1, zero2);
  std::vector<void*> blocks;
  for (size_t n : {1, 3, 8, 13, 100, 4095}) {
    void* p = h.allocate(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << n;
    EXPECT_EQ(Heap::blockSize(p), n);
    std::memset(p, 0xAB, n);
    blocks.push_back(p);
  }
  EXPECT_EQ(h.inUse, base + 1 + 3 + 8 + 13 + 100 + 4095);
  void* big = h.allocate(600000);
  EXPECT_EQ(h.inUse, base + 4220u);  // above the threshold: not accounted
  h.free(big);
  EXPECT_EQ(h.inUse, base + 4220u);
  for (void* p : blocks) h.free(p);
  h.free(zero1);
  h.free(zero2);
  h.free(nullptr);
  EXPECT_EQ(h.inUse, base);
  // Frees lower inUse but not peak, which keeps at least the 4220 bytes reached above.
  EXPECT_GE(h.peak, base + 4220u);
}

TEST_F(HeapTest, FailuresAreErrorZero) {
  Heap& h = ctx.heap;
  h.systemAlloc = refusingAlloc;
  h.setHardLimit(0xFFFFFFFFu);  // no ceiling: the allocator decides
  uint32_t base = h.inUse;
  // A size whose prefix addition overflows 32 bits fails without any purge.
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(0xFFFFFFFFu); }, h), 0);
  // No call at all shows that the size check comes before the system allocator.
  EXPECT_EQ(g_allocCalls, 0);
  // 2^31 refused: doubling overflows before the first retry.
  g_refuseAbove = 1u << 20;
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(0x80000000u); }, h), 0);
  EXPECT_EQ(g_allocCalls, 1);
  // 2^30 refused: one retry.
  g_allocCalls = 0;
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(0x40000000u); }, h), 0);
  // Doubling 2^30 gives 2^31, which still fits in 32 bits and allows one retry; the next doubling
  // does not, so the count is 1 + 1.
  EXPECT_EQ(g_allocCalls, 2);
  // A zero-byte request the allocator refuses fails at once.
  g_refuseAbove = 0;
  g_allocCalls = 0;
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(0); }, h), 0);
  EXPECT_EQ(g_allocCalls, 1);
  // A small request refused every time: eight retries, then error 0.
  g_refuseAbove = 0;
  g_allocCalls = 0;
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(16); }, h), 0);
  EXPECT_EQ(g_allocCalls, 9);
  // tryAllocate reports the same refusal as null instead of throwing.
  EXPECT_EQ(h.tryAllocate(16), nullptr);
  // None of the failed requests may leave bytes behind in the accounting.
  EXPECT_EQ(h.inUse, base);
}

TEST_F(HeapTest, HardLimitStopsOverLargeRequests) {
  Heap& h = ctx.heap;
  h.systemAlloc = refusingAlloc;
  // A hostile gigabyte request meets the hard limit before the allocator.
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(0x40000000u); }, h), 0);
  EXPECT_EQ(g_allocCalls, 0);
  h.setHardLimit(2000000);
  void* big = h.allocate(1500000);  // large blocks count against the limit
  // 1500000 + 600000 = 2100000 is over the limit of 2000000. The next request is below the
  // accounting threshold and brings the requested bytes to 1999999, yet it is refused as well: the
  // limit covers more than the sizes asked for here.
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(600000); }, h), 0);
  EXPECT_EQ(errorCode([](Heap& hh) { hh.allocate(499999); }, h), 0);
  h.free(big);
  // The same size that failed a moment ago fits once the big block has been given back.
  void* ok = h.allocate(600000);
  h.free(ok);
}

TEST_F(HeapTest, SoftLimitAllocatesEvenWhenNothingCanBePurged) {
  Heap& h = ctx.heap;
  // Blocks of 480000 stay under the accounting threshold of 500000, so each one counts in inUse;
  // larger blocks would leave it unchanged and the fill loop would not end.
  std::vector<void*> blocks;
  while (h.inUse + 480000 <= 10480000) blocks.push_back(h.allocate(480000));
  blocks.push_back(h.allocate(10480000 - h.inUse));
  ASSERT_EQ(h.inUse, 10480000u);
  // 10480000 + 10000 = 10490000 passes the soft limit of 10485760, which may trigger a purge but
  // does not refuse the request.
  void* p = h.allocate(10000);  // over the soft limit, no cache to purge
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(h.inUse, 10490000u);
  h.free(p);
  for (void* b : blocks) h.free(b);
}

TEST(JP2KMemoryServices, TrackedBlocksAndHandles) {
  AppContext& ctx = AppContext::instance();
  const JP2KMemory* m = ctx.jp2kMemory();
  // The tracker belongs to the shared instance, so the test compares with the count it finds.
  size_t before = ctx.jp2kTracker()->blockCount();
  void* h = m->allocateHandle(100);
  ASSERT_NE(h, nullptr);
  void* block = m->lockHandle(h);
  EXPECT_EQ(static_cast<JP2KHandle*>(h)->block, block);
  EXPECT_EQ(m->fill(block, 0x5A, 100), block);
  EXPECT_EQ(static_cast<unsigned char*>(block)[99], 0x5A);
  EXPECT_EQ(m->unlockHandle(h), 0);
  void* p = m->allocate(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(m->copy(p, block, 64), p);
  EXPECT_EQ(static_cast<unsigned char*>(p)[63], 0x5A);
  // The handle accounts for two tracked blocks, itself and the memory it points to, and p is the
  // third.
  EXPECT_EQ(ctx.jp2kTracker()->blockCount(), before + 3);
  EXPECT_EQ(m->freeHandle(h), 0);
  m->free(p);
  EXPECT_EQ(ctx.jp2kTracker()->blockCount(), before);
  EXPECT_EQ(m->allocate(size_t{1} << 31), nullptr);  // the hard limit answers null
  // Whatever the decoder leaves behind goes in one step.
  m->allocate(10);
  m->allocateHandle(20);
  ctx.jp2kTracker()->freeAll();
  // freeAll empties the tracker completely, so the count is 0 here whatever it was at the start.
  EXPECT_EQ(ctx.jp2kTracker()->blockCount(), 0u);
}

TEST(FreeTypeHandle, CreatedOnceOnDemand) {
  AppContext ctx;
  EXPECT_EQ(ctx.freetypeReady, 0);
  FT_LibraryRec_* lib = ctx.ensureFreeType();
  EXPECT_NE(lib, nullptr);
  // The second call returns the library made by the first, and the ready flag stays at 1.
  EXPECT_EQ(ctx.ensureFreeType(), lib);
  EXPECT_EQ(ctx.freetypeReady, 1);
}

}  // namespace
}  // namespace lumora
