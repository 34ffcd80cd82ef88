// The small operations of engine classes, one row per edge case: key
// comparators, segmented-list steps, ordered node insertion, vector length
// and scale estimates, the rectangle-split source, the word builder's
// tolerance and the gamma decode of a converter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/group_target.h"
#include "engine/content/color_space.h"
#include "engine/raster/color_converter.h"
#include "engine/raster/ordered_node_list.h"
#include "engine/runtime/containers.h"
#include "engine/runtime/geometry.h"
#include "engine/store/pdf/key_compare.h"
#include "engine/text/spread_stat.h"

namespace {

using namespace lumora;

// The comparator is handed only the address of the header, so it has to find the key by its
// position behind it. The header must stay the first field and the two words must follow it, high
// word first.
struct Key64Node {
  TreeNode header;
  uint32_t words[2];
};

// The first pair is the key searched for, the second the node's. The result is the sign of the key
// against the node: {1, 0} against {0, 0xFFFFFFFF} gives 1, because the high words decide before
// the low ones are looked at.
int compare64(uint32_t kh, uint32_t kl, uint32_t nh, uint32_t nl) {
  const uint32_t key[2] = {kh, kl};
  Key64Node node{{nullptr, nullptr, nullptr, 0}, {nh, nl}};
  return pdf::compareKey64(key, &node.header, nullptr);
}

// A source that records whether it was asked for a run.
class Probe final : public raster::PixelSource {
 public:
  explicit Probe(raster::RasterContext* rc) {
    // Shape and alpha get a cursor each; the colour view stays null.
    set = raster::PlaneSet{rc->cursorFor(rc->fullPlane()), rc->cursorFor(rc->fullPlane()), nullptr};
    planeSetCount = 1;
    // Points into the object itself, so a copied Probe would still refer to the original's set.
    // The rows create probes in place through the context and pass only pointers.
    planeSets = &set;
  }
  void setRow(int32_t) override {}
  void nextRow() override {}
  // Accepts the whole run offered, so an end short of the requested one can only come from the
  // source that wraps the probe.
  int32_t prepareRun(int32_t, int32_t xEnd) override {
    ++asked;
    return xEnd;
  }
  void collect(raster::RowCollector*) override {}
  void resetCollect() override {}
  raster::PlaneSet set;
  // Counts calls, not pixels, and is never reset: it adds up over all rows visited.
  int asked = 0;
};

using SmallOperations = rastertest::RasterFixture;

TEST_F(SmallOperations, EdgeCases) {
  const struct {
    const char* what;
    // The lambdas that capture by reference use the fixture's app and rc, so they must be run
    // inside the test body.
    std::function<bool()> holds;
  } rows[] = {
      {"compareKey64 orders {1, 0} after {0, 0xFFFFFFFF}", [] { return compare64(1, 0, 0, 0xFFFFFFFFu) == 1; }},
      {"compareKey64 orders {0, 0xFFFFFFFF} before {1, 0}", [] { return compare64(0, 0xFFFFFFFFu, 1, 0) == -1; }},
      {"compareKey64 of equal keys is 0", [] { return compare64(7, 0x80000000u, 7, 0x80000000u) == 0; }},
      {"advance by 0 stays",
       [&] {
         // Segments hold three entries: 0 to 2, 3 to 5, then 6 alone. Each value equals its index,
         // so reading an entry tells the position.
         ArenaSegList<uint64_t> list(&app, &rc.arena(), 3);
         for (uint64_t i = 0; i < 7; ++i) list.push(i);
         auto it = list.begin();
         it.advance(4);
         it.advance(0);
         return *it == 4;
       }},
      {"stepping back from a segment's first entry lands on the previous segment's last",
       [&] {
         ArenaSegList<uint64_t> list(&app, &rc.arena(), 3);
         for (uint64_t i = 0; i < 7; ++i) list.push(i);
         auto it = list.begin();
         it.advance(3);
         // Checked before the step back: it proves the iterator stands on a segment boundary,
         // without which the step would stay within one segment.
         const bool first = it.p == it.seg->begin && *it == 3;
         it.advance(-1);
         return first && *it == 2;
       }},
      {"insertAfter of an equal key links nothing",
       [] {
         // The equal key sits on the very node the insertion starts from; this is the case that is
         // refused with 0.
         raster::OrderedNode p{nullptr, 5}, n{nullptr, 5};
         return raster::OrderedNodeList::insertAfter(&p, &n) == 0 && p.next == nullptr;
       }},
      {"insertAfter links in front of a node of an equal key further on",
       [] {
         // Declared from the tail so that each node can point at its successor: 1, 7, 9. The new 7
         // lands between 1 and the old 7.
         raster::OrderedNode c{nullptr, 9}, b{&c, 7}, a{&b, 1}, n{nullptr, 7};
         return raster::OrderedNodeList::insertAfter(&a, &n) == 1 && a.next == &n && n.next == &b;
       }},
      {"vectorLength of (100, 0) leaves (50, 0) and returns 50",
       [] {
         Fixed x = 100 * kFixedOne, y = 0;
         // The vector is passed by address and rewritten; the length returned belongs to the
         // halved vector. It may be off by 64/65536, while the components must be exact.
         const Fixed len = geom::vectorLength(&x, &y);
         return x == 50 * kFixedOne && y == 0 && std::abs(len - 50 * kFixedOne) <= 64;
       }},
      {"scaleEstimate of {2, 0, 0, -2} is 2",
       [] { return Matrix::scaleEstimate(Matrix{2 * kFixedOne, 0, 0, -2 * kFixedOne, 0, 0}) == 2 * kFixedOne; }},
      {"scaleEstimate of {0, 1, -1, 0} is 1",
       [] { return std::abs(Matrix::scaleEstimate(Matrix{0, kFixedOne, -kFixedOne, 0, 0, 0}) - kFixedOne) <= 16; }},
      {"the rectangle split never asks the inner source on a row outside the rectangle",
       [&] {
         Probe* inner = rc.create<Probe>(&rc);
         Probe* outer = rc.create<Probe>(&rc);
         raster::WindowedSource* s = rc.create<raster::WindowedSource>(&rc, inner, outer, IntRect{10, 10, 20, 20});
         s->setRow(25);
         // Row 25 lies below the rectangle, so even 12 and 19, inside its columns, go to the outer
         // source: three calls.
         for (int32_t x : {0, 12, 19}) s->prepareRun(x, 30);
         s->setRow(15);
         // Row 15 crosses the rectangle, but x = 0 is left of it. The outer source gets its fourth
         // call and the run stops at the left edge, 10.
         const int32_t end = s->prepareRun(0, 30);
         return inner->asked == 0 && outer->asked == 4 && end == 10;
       }},
      {"the tolerance takes the larger term: spread",
       [] {
         // sigma = sqrt(48 / 3) << 1 = 8; 0.875 x 8 = 7 beats 16 / 16 = 1.
         const text::SpreadStat s{4, 1, 2, 16 * kFixedOne, static_cast<uint32_t>(48 * kFixedOne), 2};
         // 0xE000 is 0.875 in 16.16. The square root is not exact in fixed point, hence the
         // allowance.
         return std::abs(s.tolerance(0xE000, kFixedOne) - 7 * kFixedOne) <= 64;
       }},
      {"the tolerance takes the larger term: value (no spread when a = b)",
       [] {
         // 40 / (2 x 2) = 10, just as 16 / (4 x 4) = 1 in the row above. No root is involved, so
         // the comparison is exact.
         const text::SpreadStat s{2, 3, 3, 40 * kFixedOne, 0, 0};
         return s.tolerance(0xE000, kFixedOne) == 10 * kFixedOne;
       }},
      {"the tolerance of an empty statistic is 0",
       [] { return text::SpreadStat{0, 1, 2, kFixedOne, 100, 0}.tolerance(0xE000, kFixedOne) == 0; }},
      {"decodePixel raises to 2.2 and clamps to [0, 1]",
       [&] {
         graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
         color::ColorConverter* c = gray->createConverter16(gray.get(), false, &rc.arena());
         const Fixed in[5] = {-kFixedOne / 2, 0, kFixedOne / 2, kFixedOne, 3 * kFixedOne / 2};
         bool ok = true;
         for (Fixed v : in) {
           // No expected result is negative, so a decode that writes nothing fails.
           Fixed out = -1;
           c->decodeGammaPixel(&out, sizeof(Fixed), &v, sizeof(Fixed));
           // 144179 / 65536 is about 2.2; one half decodes to roughly 0.218. Inputs at or beyond
           // either end skip the power and give exactly 0 or 1.
           const Fixed expected = v <= 0 ? 0 : v >= kFixedOne ? kFixedOne : FixedPow(v, 144179);
           ok = ok && out == expected;
         }
         return ok;
       }},
      {"a shift of 64 leaves no spread",
       [] { return text::SpreadStat{2, 1, 2, 0, 100, 64}.tolerance(0xE000, kFixedOne) == 0; }},
  };
  // EXPECT rather than ASSERT: a failing row prints its description and the remaining rows still
  // run.
  for (const auto& row : rows) EXPECT_TRUE(row.holds()) << row.what;
}

}  // namespace
