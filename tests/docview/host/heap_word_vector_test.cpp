// The engine-heap word vector: empty but allocated, resized with its prefix.
#include "host/heap_word_vector.h"

#include <gtest/gtest.h>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

namespace {

// Takes a word vector through growing, shrinking and a refused resize on a real engine heap. The
// heap's inUse counter, read before construction and after destruction, shows that the vector
// gives back its memory.
TEST(HeapWordVector, EmptyVectorHoldsABlockAndResizesKeepingItsPrefix) {
    lumora::AppContext context;
    lumora::Heap* heap = &context.heap;
    uint32_t before = heap->inUse;
    {
        lumora::HeapWordVector v(heap, heap);
        EXPECT_EQ(v.count(), 0);
        EXPECT_EQ(v.capacity(), 0);
        EXPECT_NE(v.data(), nullptr);
        v.resize(5);
        EXPECT_EQ(v.count(), 5);
        // Capacity is in bytes: 5 words of 4 bytes make 20.
        EXPECT_EQ(v.capacity(), 20);
        for (uint32_t i = 0; i < 5; ++i) v[i] = 100 + i;
        uint32_t* block = v.data();
        v.resize(5);
        // Resizing to the current count must not move the block, so pointers from data() stay
        // valid.
        EXPECT_EQ(v.data(), block);
        v.resize(3);
        EXPECT_EQ(v.capacity(), 12);
        v.resize(6);
        EXPECT_EQ(v[0], 100u);
        // Index 2 is the last word that survived the shrink to 3.
        EXPECT_EQ(v[2], 102u);
        EXPECT_GT(heap->inUse, before);
    }
    EXPECT_EQ(heap->inUse, before);
}

TEST(HeapWordVector, OversizedResizeFailsAndKeepsTheVector) {
    lumora::AppContext context;
    lumora::HeapWordVector v(&context.heap, &context.heap);
    v.resize(2);
    v[1] = 7;
    int code = -1;
    try {
        // 0x40000001 words take 0x100000004 bytes, which wraps to 4 in 32 bits. Without the
        // overflow check a tiny block would pass for a huge one.
        v.resize(0x40000001u);
    } catch (const lumora::error& e) {
        code = e.code;
    }
    EXPECT_EQ(code, lumora::kErrOverflow);
    EXPECT_EQ(v.count(), 2);
    EXPECT_EQ(v[1], 7u);
}

}  // namespace
