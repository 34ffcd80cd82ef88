/*
 * Checks how paint sources form a graph that is walked row by row. Buffer sources are the leaves
 * and hand out planes that may be absent, constant or stepping. A RowCollector gathers the nodes
 * with row state and the cursors that move, then drives them with setRow and nextRow; marks on the
 * nodes keep a shared node from being gathered twice and must be reset before the next collection.
 * The last test covers the arena list of plane sets, whose entries must survive growth.
 */
#include "engine/compositing/pixel_source.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

// A node with row state over two inputs, counting the rows it is given.
class CountingNode final : public PixelSource {
 public:
  // planeSets points into the node itself, so a node must stay where it was created. b may be null
  // for a node with one input.
  CountingNode(PixelSource* a, PixelSource* b) : a_(a), b_(b) {
    planeSetCount = 1;
    planeSets = &set_;
  }
  void setRow(int32_t y) override { rows.push_back(y); }
  // Continues from the last recorded row, so setRow has to come first; on an empty list back()
  // would be invalid.
  void nextRow() override { rows.push_back(rows.back() + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    // The second input is asked just for the part the first can deliver, so the returned end holds
    // for both. If a stops at 10 and b at 7, the run ends at 7.
    int32_t e = a_->prepareRun(x, xEnd);
    return b_ ? b_->prepareRun(x, e) : e;
  }
  void collect(RowCollector* c) override {
    collectLeaf(c);
    collectInput(a_, c);
    collectInput(b_, c);
  }
  void resetCollect() override {
    resetInput(a_);
    resetInput(b_);
  }
  std::vector<int32_t> rows;

 private:
  PixelSource* a_;
  PixelSource* b_;
  PlaneSet set_{};
};

TEST_F(RasterFixture, BufferSourcesOverAbsentAndConstantPlanes) {
  IntRect any{0, 0, 10, 10};
  BufferSource* empty = rc.createBufferSource(any, nullptr, nullptr, nullptr);
  EXPECT_EQ(empty->set.shape, nullptr);
  EXPECT_EQ(empty->set.alpha, nullptr);
  EXPECT_EQ(empty->set.colour, nullptr);
  // The run goes past the rectangle's right edge at 10, since the source is not bounded by it.
  EXPECT_EQ(empty->prepareRun(3, 17), 17);
  EXPECT_EQ(empty->activePlaneSet, 0);
  EXPECT_EQ(empty->flags, 3);
  // The box argument is not used: buffer sources are unbounded, exactly.
  EXPECT_EQ(empty->box.x0, INT32_MIN);
  EXPECT_EQ(empty->box.y0, INT32_MIN);
  EXPECT_EQ(empty->box.x1, INT32_MAX);
  EXPECT_EQ(empty->box.y1, INT32_MAX);
  EXPECT_EQ(empty->shapeIsFull + empty->alphaIsFull, 0);

  BufferSource* opaque = rc.createOpaqueSource(any);
  EXPECT_EQ(opaque->shapeIsFull, 1);
  EXPECT_EQ(opaque->alphaIsFull, 1);
  EXPECT_EQ(opaque->set.colour, nullptr);
  EXPECT_TRUE(RasterContext::isFull(opaque->set.shape));
  // Constant planes are addressed against the unbounded rectangle without
  // overflow and read the same byte everywhere.
  EXPECT_EQ(*opaque->set.alpha->at(INT32_MAX - 1), 255);
  opaque->set.alpha->setRow(INT32_MAX - 1);
  EXPECT_EQ(*opaque->set.alpha->at(INT32_MIN), 255);
  EXPECT_EQ(*rc.zeroPlane()->pixel(12345, -7), 0);
}

// The graph is a diamond: root reads left and right, and both read shared. Its four counting nodes
// are expected once each, and the buffer sources are not row sources.
TEST_F(RasterFixture, CollectRegistersSharedNodesOnceAndOnlySteppingCursors) {
  uint8_t bytes[8] = {0};
  IntRect r{0, 0, 4, 2};
  PlaneLayout stepping{-1, 0, 0, 1, 4, 1};
  PlaneDescriptor plane{bytes, &r, &stepping};
  BufferSource* rowPlane = rc.createBufferSource(r, &plane, rc.fullPlane(), nullptr);
  BufferSource* constant = rc.createOpaqueSource(r);
  CountingNode* shared = rc.create<CountingNode>(rowPlane, constant);
  CountingNode* left = rc.create<CountingNode>(shared, nullptr);
  CountingNode* right = rc.create<CountingNode>(shared, nullptr);
  CountingNode* root = rc.create<CountingNode>(left, right);

  // The second pass shows that the reset was complete: a mark left behind could make a node look
  // already gathered, above all if the new collector sits at the same address.
  for (int pass = 0; pass < 2; ++pass) {
    RowCollector c(&rc, 1);
    // The root is nobody's input, so the test sets its mark here and clears it by hand after
    // resetCollect, which handles the inputs.
    root->collectMark = &c;
    root->collect(&c);
    ASSERT_EQ(c.rowSources.count, 4u) << "pass " << pass;  // shared once
    // Only the stepping cursor: the full plane and the opaque source's
    // constant planes have row stride 0.
    ASSERT_EQ(c.steppedCursors.count, 1u);
    EXPECT_EQ(c.steppedCursors[0]->base, bytes);
    c.setRow(1);
    EXPECT_EQ(c.steppedCursors[0]->row, bytes + 4);
    c.nextRow();
    // One entry per row although two parents lead to the node; a second registration would advance
    // it twice.
    EXPECT_EQ(shared->rows, (std::vector<int32_t>{1, 2}));
    shared->rows.clear();
    root->resetCollect();
    root->collectMark = nullptr;
    EXPECT_EQ(shared->collectMark, nullptr);
    EXPECT_EQ(left->collectMark, nullptr);
  }
}

TEST_F(RasterFixture, ArenaListsGrowByElevenKeepingEntries) {
  // The set passed here does not count as an entry: the first push returns index 0.
  PlaneSetList list(PlaneSet{nullptr, nullptr, nullptr}, &rc, 2);
  std::vector<PlaneCursor*> marks;
  for (uint32_t i = 0; i < 30; ++i) {
    PlaneCursor* c = rc.create<PlaneCursor>();
    marks.push_back(c);
    EXPECT_EQ(list.push(PlaneSet{c, nullptr, nullptr}), i);
  }
  EXPECT_EQ(list.sets.capacity, 35u);  // 2, then 13, 24, 35
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(list[i].shape, marks[i]);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
