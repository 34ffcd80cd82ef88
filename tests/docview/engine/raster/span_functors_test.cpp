// Span functors on small planes: coverage 0 and 255 give the second and
// third values exactly (the table untouched), the backdrop removal and the
// knockout stay in range, missing planes are skipped and constant planes
// serve every pixel; the output transfer picks its BGRA forms by layout.
#include <gtest/gtest.h>

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/raster/span_functors.h"

using namespace lumora;
using namespace lumora::raster;

namespace {

struct Functors : rastertest::RasterFixture {
  IntRect rect{0, 0, 4, 1};
  PlaneLayout one{-1, 0, 0, 1, 0, 0};
  PlaneLayout three{3, 0, 1, 3, 0, 0};
  PlaneLayout constant{-1, 0, 0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> store;
  PlaneCursor* plane(std::vector<uint8_t> bytes, const PlaneLayout* layout) {
    store.push_back(std::move(bytes));
    uint8_t* p = store.back().data();
    return rc.create<PlaneCursor>(PlaneCursor{p, p, &rect, layout});
  }
};

TEST_F(Functors, LerpEndsAndTable) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  CompositeFunctor f(CompositeFunctor::kLerpTable, 7);
  f.table = table;
  f.first = PlaneSet{plane({0, 255, 128, 64}, &one), nullptr, nullptr};
  f.second = PlaneSet{nullptr, plane({10, 10, 10, 10}, &one), plane(std::vector<uint8_t>(12, 20), &three)};
  f.third = PlaneSet{nullptr, plane({200, 200, 200, 200}, &one), plane(std::vector<uint8_t>(12, 220), &three)};
  f.result = PlaneSet{nullptr, plane(std::vector<uint8_t>(4), &one), plane(std::vector<uint8_t>(12), &three)};
  f.processSpan(0, 4);
  EXPECT_EQ(f.marker, 7);
  const uint8_t* a = f.result.alpha->row;
  const uint8_t* c = f.result.colour->row;
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 200);
  EXPECT_EQ(c[0], 20);   // coverage 0: the second colour, no table
  EXPECT_EQ(c[3], 220);  // coverage 255: the third colour, no table
  EXPECT_EQ(c[6], 255 - lerp8(20, 220, 128));
}

TEST_F(Functors, RangesAndMissingPlanes) {
  // Remove backdrop: never above the new alpha, never below 0.
  CompositeFunctor r(CompositeFunctor::kRemoveBackdrop, 0);
  r.first = PlaneSet{nullptr, plane({0, 100, 255, 30}, &one), plane({255, 255, 255, 0, 0, 0, 40, 40, 40, 90, 90, 90}, &three)};
  r.second = PlaneSet{nullptr, plane({60, 100, 0, 30}, &one), plane({10, 10, 10, 250, 250, 250, 0, 0, 0, 5, 5, 5}, &three)};
  r.result = PlaneSet{nullptr, plane(std::vector<uint8_t>(4), &one), plane(std::vector<uint8_t>(12), &three)};
  r.processSpan(0, 4);
  for (int x = 0; x < 4; ++x) {
    for (int k = 0; k < 3; ++k) EXPECT_LE(r.result.colour->row[x * 3 + k], r.result.alpha->row[x]) << x;
  }
  // Knockout clamps its colour.
  CompositeFunctor k(CompositeFunctor::kKnockout, 1);
  k.first = PlaneSet{plane({0, 0, 0, 0}, &one), plane({0, 0, 0, 0}, &one), plane({255, 255, 255, 0, 0, 0, 9, 9, 9, 9, 9, 9}, &three)};
  k.second = PlaneSet{nullptr, nullptr, plane({0, 0, 0, 255, 255, 255, 9, 9, 9, 9, 9, 9}, &three)};
  k.third = PlaneSet{plane({0, 0, 0, 0}, &one), plane({0, 0, 0, 0}, &one), plane({255, 255, 255, 10, 10, 10, 9, 9, 9, 9, 9, 9}, &three)};
  k.result = PlaneSet{nullptr, nullptr, plane(std::vector<uint8_t>(12, 77), &three)};
  k.processSpan(0, 2);
  EXPECT_EQ(k.result.colour->row[0], 255);
  EXPECT_EQ(k.result.colour->row[3], 0);
  EXPECT_EQ(k.result.colour->row[6], 77);  // outside the span
  // Multiply by a constant mask; the missing colour view is skipped.
  CompositeFunctor m(CompositeFunctor::kMultiplyByMask, 2);
  m.first = PlaneSet{plane({128}, &constant), nullptr, nullptr};
  m.second = PlaneSet{plane({255, 100, 0, 2}, &one), nullptr, nullptr};
  m.result = PlaneSet{plane(std::vector<uint8_t>(4), &one), nullptr, nullptr};
  m.processSpan(0, 4);
  EXPECT_EQ(m.result.shape->row[0], 128);
  EXPECT_EQ(m.result.shape->row[1], mul8(128, 100));
  EXPECT_EQ(m.result.shape->row[2], 0);
}

TEST_F(Functors, TransferChoice) {
  PlaneLayout bgraAlpha{-1, 3, 0, 4, 0, 0};
  PlaneLayout bgraColour{3, 2, -1, 4, 0, 0};
  std::vector<uint8_t> pixels(16, 0);
  uint8_t* p = pixels.data();
  PlaneCursor a{p, p, &rect, &bgraAlpha}, c{p, p, &rect, &bgraColour};
  const PlaneSet bgra{nullptr, &a, &c};
  PlaneCursor* rgb = plane({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, &three);
  const PlaneSet packed{nullptr, nullptr, rgb};
  EXPECT_EQ(chooseTransfer(bgra, packed), TransferFunctor::kBgraFromRgbOpaque);
  EXPECT_EQ(chooseTransfer(bgra, bgra), TransferFunctor::kNothing);
  TransferFunctor t(chooseTransfer(bgra, packed), bgra, packed);
  t.processSpan(0, 2);
  EXPECT_EQ(pixels[0], 3);
  EXPECT_EQ(pixels[2], 1);
  EXPECT_EQ(pixels[3], 255);
  EXPECT_EQ(pixels[6], 4);
  EXPECT_EQ(pixels[8], 0);  // outside the span
  EXPECT_EQ(chooseTransfer(packed, bgra), TransferFunctor::kPlanes);
}

}  // namespace
