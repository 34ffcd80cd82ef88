/*
 * Checks three separate helpers: escaping of literal strings, growing of pixel and fixed-point
 * boxes, and the thread entry routine. Only the escaping test touches shared state, the
 * application context's heap.
 */
#include "host/support_routines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/runtime/app_context.h"
#include "engine/runtime/heap.h"

namespace {

TEST(SupportRoutines, EscapeLiteralString) {
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a(b)c\\d", "a\\(b\\)c\\\\d"}, {"plain text", "plain text"}, {"", ""}, {"((", "\\(\\("}};
    for (const Case& c : cases) {
        // The result is a block from the heap passed in, so it goes back to that heap, even for
        // empty input.
        char* e = pdfhost::escapeLiteralString(&heap, c.in);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e, c.out);
        heap.free(e);
    }
}

TEST(SupportRoutines, BoxesGrowByMappedPoints) {
    const lumora::Matrix identity = lumora::Matrix::identity();
    // The box starts inverted, so the first point sets all four edges.
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    pdfhost::growPixelBox(&left, &top, &right, &bottom, identity, 0x18000, -0x4000);  // (1.5, -0.25)
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(top, -1);
    EXPECT_EQ(bottom, 0);
    // x is 32767.5; rounding up would give 32768, but the edge stops at 32767.
    pdfhost::growPixelBox(&left, &top, &right, &bottom, identity, 0x7FFF8000, 0);
    EXPECT_EQ(right, 32767);
    const lumora::Matrix twice{0x20000, 0, 0, 0x20000, 0x10000, 0};
    lumora::Fixed l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    // (0.5, 1) maps to (2 * 0.5 + 1, 2 * 1) = (2, 2); the next point, (-1, 0), maps to (-1, 0).
    pdfhost::growFixedBox(&l, &t, &r, &b, twice, 0x8000, 0x10000);
    pdfhost::growFixedBox(&l, &t, &r, &b, twice, -0x10000, 0);
    EXPECT_EQ(l, -0x10000);
    EXPECT_EQ(r, 0x20000);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 0x20000);
}

TEST(SupportRoutines, ThreadStartRunsTheFunctionWithItsArgument) {
    int seen = 0;
    auto* record = new pdfhost::ThreadStartRecord{[](void* a) { *static_cast<int*>(a) = 35; }, &seen};
    // Called directly on this thread, so seen can be read without a join.
    EXPECT_EQ(pdfhost::runThreadStart(record), nullptr);
    EXPECT_EQ(seen, 35);
}

}  // namespace
