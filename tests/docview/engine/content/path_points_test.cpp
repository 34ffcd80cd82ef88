// Path points: the packed encoding, truncation, kinds and segment growth.
#include "engine/paths/path_points.h"

#include "content_fixture.h"

using namespace lumora;
using contenttest::Engine;

namespace {

// The low 9 bits are cleared towards minus infinity, so 0x1FFBE becomes 0x1FE00. Each input runs
// under all four kinds, so a kind bit leaking into a coordinate would show.
TEST(PathPoint, TruncatesToOneOver128AndKeepsKindApart) {
  struct Case {
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {0x1FFBE, 0x1FE00},          // 1.999 -> 1 + 127/128
      {0xFFFFFFFF, 0xFFFFFE00},    // -1/65536 -> -1/128
      {0x80000000, 0x80000200},    // -32768.0 is kept off the absent-bound marker
      {0x801FF, 0x80000},          // below 1/128 is dropped
      {0x7FFFFFFF, 0x7FFFFE00},
  };
  for (const Case& c : cases) {
    for (int kind = 0; kind < 4; ++kind) {
      PackedPoint p = PathPoint::encode(static_cast<Fixed>(c.in), static_cast<Fixed>(c.in), kind);
      EXPECT_EQ(static_cast<uint32_t>(PathPoint::x(p)), c.out) << std::hex << c.in;
      EXPECT_EQ(static_cast<uint32_t>(PathPoint::y(p)), c.out) << std::hex << c.in;
      EXPECT_EQ(PathPoint::kind(p), kind);
    }
  }
}

TEST(PathPoint, ByteLayoutIsLittleEndianHalvesThenFractions) {
  // x = 0x1234.56 (kind bit 0 set), y = -2.5 (kind bit 1 set): kind 3.
  PackedPoint p = PathPoint::encode(0x12345678, static_cast<Fixed>(0xFFFD8000u), 3);
  // The fraction bytes keep 7 bits and lend their lowest bit to the kind: 0x56 with bit 0 set is
  // 0x57, and 0x80 with bit 1 set is 0x81.
  const uint8_t expected[6] = {0x34, 0x12, 0xFD, 0xFF, 0x57, 0x81};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.b[i], expected[i]) << i;
  Fixed x, y;
  // decode divides by the scale it is given: -2.5 / 2 is -1.25, or 0xFFFEC000.
  PathPoint::decode(p, 2 * kFixedOne, &x, &y);
  EXPECT_EQ(x, FixedDiv(0x12345600, 2 * kFixedOne));
  EXPECT_EQ(y, static_cast<Fixed>(0xFFFEC000u));
}

TEST(ArenaPathPointList, NextSegmentExistsBeforeTheLastSlotIsWritten) {
  Engine e;
  ArenaPathPointList list(&e.context, &e.arena, 4);
  auto segments = [&] {
    int n = 0;
    for (auto* s = list.begin().seg; s != nullptr; s = s->next) ++n;
    return n;
  };
  EXPECT_EQ(segments(), 1);
  for (int i = 0; i < 3; ++i) list.appendPoint(i << 16, 0, kPointLine);
  EXPECT_EQ(segments(), 1);
  list.appendPoint(3 << 16, 0, kPointLine);  // the last slot: a second segment first
  EXPECT_EQ(segments(), 2);
  // The end position already lies in the new, still empty segment, so it is valid to compare
  // against during iteration.
  EXPECT_EQ(list.end().p, list.end().seg->begin);
  for (int i = 4; i < 7; ++i) list.appendPoint(i << 16, 0, kPointLine);
  EXPECT_EQ(segments(), 2);
  // Points 4 to 6 took three slots of the second segment; the close takes its fourth and so brings
  // the third segment.
  list.appendPoint(0, 0, kPointClose);
  EXPECT_EQ(segments(), 3);
  int i = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++i) {
    if (i < 7) {
      EXPECT_EQ(PathPoint::x(*it), i << 16);
      EXPECT_EQ(PathPoint::kind(*it), kPointLine);
    } else {
      EXPECT_EQ(PathPoint::x(*it), 0);
      EXPECT_EQ(PathPoint::kind(*it), kPointClose);
    }
  }
  EXPECT_EQ(i, 8);
  EXPECT_EQ(PathPoint::kind(list.lastPoint()), kPointClose);
}

TEST(HeapPathPointList, FreesItsSegmentsWithAccounting) {
  Engine e;
  uint32_t before = e.heap()->inUse;
  {
    HeapPathPointList list(&e.context, 10);
    // An empty list has no last point and raises error 2.
    EXPECT_EQ(contenttest::errorCode([&] { list.lastPoint(); }), 2);
    for (int i = 0; i < 100; ++i) list.appendPoint(i, i, kPointMove);
    EXPECT_EQ(list.size(), 100u);
    EXPECT_GT(e.heap()->inUse, before);
  }
  // The 100 points fill many segments of 10, and the count of bytes in use must return exactly to
  // its start.
  EXPECT_EQ(e.heap()->inUse, before);
}

}  // namespace
