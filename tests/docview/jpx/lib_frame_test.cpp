// Memory tables, wrappers and the block arena.
#include <gtest/gtest.h>

#include "jpx/JP2KMem.h"
#include "jpx_test_support.h"

namespace {

int gAllocs = 0;
uint32_t gLastSize = 0;
// Records the size the library asks for. A zero size gets null even where std::malloc(0) would
// return a pointer, so the zero-count calloc case has a fixed result.
void* CountingAlloc(uint32_t n) {
  ++gAllocs;
  gLastSize = n;
  return n == 0 ? nullptr : std::malloc(n);
}

// Runs f and turns a thrown IJP2KException into its code; 0 means nothing was thrown. f is a plain
// function pointer, so the lambdas passed in cannot capture.
int32_t Code(void (*f)()) {
  try {
    f();
  } catch (const IJP2KException& e) {
    return e.code;
  }
  return 0;
}

}  // namespace

TEST(JpxLibFrame, AllocationSizes) {
  JP2KMemObjEx t = *jpxtest::HeapTable();
  t.Alloc = CountingAlloc;
  JP2KLibInitEx(&t);
  void* p = JP2KMemAlloc(0);
  // A request for 0 bytes reaches the allocator as 1, so the caller still gets a block.
  EXPECT_EQ(gLastSize, 1u);
  JP2KMemFree(p);
  EXPECT_EQ(JP2KMemCalloc(0, 16), nullptr);  // Alloc(0) gave null: no failure
  EXPECT_EQ(Code([] { JP2KMemFree(JP2KMemCalloc(2147483647, 1)); }), 0);
  EXPECT_EQ(Code([] { JP2KMemCalloc(2147483648LL, 1); }), 8);
  // The product is 2^32, which would wrap to 0 in 32 bits and look like an empty request.
  EXPECT_EQ(Code([] { JP2KMemCalloc(65536, 65536); }), 8);
  EXPECT_EQ(Code([] { JP2KMemAlloc(-1); }), 8);
  // Replaces the table that points at the local t before t leaves scope.
  jpxtest::InstallHeap();
}

TEST(JpxLibFrame, HandlesNeedTheirTag) {
  jpxtest::InstallHeap();
  void* h = JP2KMemNewHandle(0);
  EXPECT_EQ(*static_cast<uint8_t*>(h), 1);
  EXPECT_NE(JP2KMemLockHandle(h), nullptr);
  *static_cast<uint8_t*>(h) = 0;
  EXPECT_EQ(JP2KMemLockHandle(h), nullptr);
  JP2KMemDisposeHandle(h);  // untagged: nothing happens
  *static_cast<uint8_t*>(h) = 1;
  JP2KMemDisposeHandle(h);
  EXPECT_EQ(JP2KMemLockHandle(nullptr), nullptr);
}

TEST(JpxLibFrame, CopyAndSetGuards) {
  jpxtest::InstallHeap();
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {};
  EXPECT_EQ(JP2KMemCopy(b, a, 0), b);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(JP2KMemCopy(b, nullptr, 4), b);
  JP2KMemCopy(b, a, 4);
  EXPECT_EQ(b[3], 4);
  JP2KMemSet(nullptr, 0, 4);
  void* r = JP2KMemRealloc(nullptr, 0, 8);
  r = JP2KMemRealloc(r, 8, 16);
  // Byte 15 lies in the part added by growing from 8 to 16 bytes.
  EXPECT_EQ(static_cast<uint8_t*>(r)[15], 0);
  JP2KMemFree(r);
}

TEST(JpxLibFrame, OlderTableGetsAnAdapter) {
  JP2KMemObj old{};
  JP2KLibInit(&old);
  EXPECT_EQ(JP2KGetMemObj(), &old);
  EXPECT_NE(JP2KGetMemObjEx(), nullptr);
  JP2KLibShutDown();
  EXPECT_EQ(JP2KGetMemObjEx(), nullptr);
  EXPECT_STREQ(JP2KLibVersion(), "2.0.0.1");
  jpxtest::InstallHeap();
  EXPECT_NE(JP2KGetMemObj(), nullptr);
}

TEST(JpxLibFrame, DataBufferAlignsAndGrows) {
  jpxtest::InstallHeap();
  JP2KDataBuffer buf;
  ASSERT_EQ(buf.Init(16384, 32), 0);
  EXPECT_EQ(buf.TotalCapacity(), 16416);
  uint8_t* a = static_cast<uint8_t*>(buf.Allocate(10));
  uint8_t* b = static_cast<uint8_t*>(buf.Allocate(10));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  EXPECT_EQ(b, a + 32);
  buf.Allocate(20000);
  EXPECT_EQ(buf.BlockCount(), 2);
  // A block takes its size plus the alignment: 16384 + 32 first, then 20000 + 32 for the request
  // that does not fit.
  EXPECT_EQ(buf.TotalCapacity(), 16416 + 20032);
  buf.FreeAll();
  EXPECT_EQ(buf.BlockCount(), 0);
  EXPECT_EQ(buf.Rewind(), 16);
}

TEST(JpxLibFrame, DataBufferRewindsOnlyPastItsSecondBlock) {
  jpxtest::InstallHeap();
  JP2KDataBuffer buf;
  ASSERT_EQ(buf.Init(64, 32), 0);
  std::vector<void*> blocks;
  // 60 rounds up to 64 and fills a block, so the three requests take blocks 0, 1 and 2.
  for (int i = 0; i < 3; ++i) blocks.push_back(buf.Allocate(60));
  EXPECT_EQ(buf.CurrentIndex(), 2);
  static_cast<uint8_t*>(blocks[2])[0] = 7;
  for (void* p : blocks) buf.Release(p);
  EXPECT_EQ(buf.CurrentIndex(), 0);
  EXPECT_EQ(static_cast<uint8_t*>(blocks[2])[0], 0);  // zero-filled again
  buf.FreeAll();
}
