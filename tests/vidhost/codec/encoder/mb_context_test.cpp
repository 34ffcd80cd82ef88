// Macroblock analysis context: lambdas, mode flags and metrics by SPEED,
// weighted-prediction inverses, neighbour availability, the source blocks
// of edge macroblocks, the search window every macroblock's holds and the
// sub-sample refinement's record.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <vector>

#include "codec/encoder/h264_encoder.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/subpel_refine.h"

namespace {

// An I420 picture over the given planes.
TLXVC::EncoderPicture I420Picture(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t lumaStride,
                                  int32_t chromaStride, int32_t width, int32_t height) {
  TLXVC::EncoderPicture pic{};
  pic.inY = y;
  pic.inCb = cb;
  pic.inCr = cr;
  pic.lumaStride = lumaStride;
  pic.chromaStride = chromaStride;
  pic.usedWidth = width;
  pic.usedHeight = height;
  pic.fourcc = TLXVC::kFourccI420;
  return pic;
}

struct Bed {
  Bed(int32_t w, int32_t h, uint8_t profile = 66) {
    memset(&sps, 0, sizeof(sps));
    sps.profile_idc = profile;
    sps.chroma_format_idc = 1;
    sps.pic_width_in_mbs_minus1 = static_cast<uint32_t>((w + 15) / 16 - 1);
    sps.pic_height_in_map_units_minus1 = static_cast<uint32_t>((h + 15) / 16 - 1);
    sps.frame_mbs_only_flag = 1;
    sps.vui.log2_max_mv_length_horizontal = sps.vui.log2_max_mv_length_vertical = 9;
    memset(&pps, 0, sizeof(pps));
    ctx.sps = &sps;
    ctx.pps = &pps;
    ctx.width = sps.WidthMbs() * 16;
    ctx.height = sps.HeightMbs() * 16;
    ctx.stride = (ctx.width + 95) & ~63;
    memset(&slice, 0, sizeof(slice));
    EXPECT_EQ(mb.Construct(&ctx, 0), 0);
    EXPECT_EQ(mb.AllocateBuffers(), 0);
    memset(&settings, 0, sizeof(settings));
    settings.speed = 7;
  }
  ~Bed() { mb.Release(); }
  TLXVC::SeqParamSet sps;
  TLXVC::PicParamSet pps;
  TLXVC::CodecContext ctx;
  TLXVC::SliceRecord slice;
  TLXVC::EncoderSettings settings;
  TLXVC::MacroblockContext mb;
};

TEST(MacroblockContext, LambdaTables) {
  const int32_t qp[5] = {0, 12, 24, 36, 51};
  const int32_t sad[5] = {4, 14, 58, 230, 1303}, ssd[5] = {1, 14, 218, 3482, 111411};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TLXVC::kLambda[0][qp[i]], sad[i]);
    EXPECT_EQ(TLXVC::kLambda[1][qp[i]], sad[i]);
    EXPECT_EQ(TLXVC::kLambda[2][qp[i]], ssd[i]);
  }
}

TEST(MacroblockContext, ModeFlagsAndMetricsBySpeed) {
  struct Case {
    int32_t speed;
    uint32_t sliceType;
    uint8_t profile;
    bool stale;
    int32_t flags;
    int32_t kinds[3];
  };
  const Case cases[] = {
      {15, 0, 66, false, 0x10, {0, 0, 0}},  // no intra analysis in P slices
      {15, 2, 100, false, 0x07, {0, 0, 0}},  // all intra analyses in I slices
      {15, 2, 66, false, 0x03, {0, 0, 0}},   // baseline: no Intra 8x8
      {7, 0, 100, true, 0xB7, {0, 0, 0}},   // distant references: SPEED 5 with Intra 4x4
      {0, 0, 77, false, 0x73, {0, 1, 2}},   // main: no Intra 8x8, no 8x8 transform
      {0, 0, 100, false, 0xF7, {0, 1, 2}},
      {3, 0, 100, false, 0xB7, {0, 1, 1}},
      {4, 0, 100, false, 0xB7, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    Bed b(64, 64, c.profile);
    b.settings.speed = c.speed;
    b.slice.slice_type = c.sliceType;
    TLXVC::EncoderPicture pic{};
    pic.refUseStale = c.stale;
    b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(b.mb.modeFlags, c.flags);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.mb.metrics[i].kind, c.kinds[i]);
    EXPECT_EQ(b.mb.metrics[2].withChroma, c.speed <= 8 ? 1 : 0);
    EXPECT_EQ(b.mb.metrics[0].withChroma, c.speed == 0 ? 1 : 0);
  }
}

// Every load's lambdas are those of its QP (clamped to 0..51) and of the
// metric kinds of the latest partition start, also when the QP repeats.
TEST(MacroblockContext, LoadsTakeTheLambdasOfTheirQpAndKinds) {
  Bed b(32, 32);
  std::vector<uint8_t> luma(32 * 32, 100), chroma(16 * 16, 128);
  TLXVC::EncoderPicture pic = I420Picture(luma.data(), chroma.data(), chroma.data(), 32, 16, 32, 32);
  struct Step {
    int32_t speed, qp, q;  // q: the QP the lambdas are of
  };
  const Step steps[] = {{0, 30, 30}, {0, 30, 30}, {0, 20, 20}, {15, 20, 20}, {15, 20, 20},
                        {0, 20, 20}, {0, -3, 0},  {0, 0, 0},   {0, 60, 51}, {0, 51, 51}};
  int32_t addr = 0;
  for (const Step& s : steps) {
    if (addr == 0 || s.speed != b.settings.speed) {
      b.settings.speed = s.speed;
      b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
      b.mb.BeginSlice(0);
    }
    b.mb.LoadMacroblock(addr % 2, addr / 2 % 2, s.qp, addr == 0);
    SCOPED_TRACE(addr);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(b.mb.metrics[m].lambda, TLXVC::kLambda[b.mb.metrics[m].kind][s.q]);
    ++addr;
  }
}

// The chroma QPs and the SAD lambdas of the three QPs follow every change
// of the QP or of an offset, and stay when all three repeat.
TEST(MacroblockContext, ChromaQpsAndSadLambdasFollowTheirKey) {
  Bed b(32, 32);
  struct Step {
    int32_t qp, cbOffset, crOffset, qpCb, qpCr;
  };
  const Step steps[] = {{20, 0, 0, 20, 20},  {40, 0, 0, 36, 36},  {40, 0, 0, 36, 36},   {40, -4, 2, 34, 37},
                        {40, -4, 3, 34, 37}, {41, -4, 3, 34, 37}, {51, 12, -12, 39, 35}, {20, 0, 0, 20, 20}};
  for (const Step& s : steps) {
    int32_t qpCb = -1, qpCr = -1;
    b.mb.ChromaQps(s.qp, s.cbOffset, s.crOffset, &qpCb, &qpCr);
    SCOPED_TRACE(s.qp);
    EXPECT_EQ(qpCb, s.qpCb);
    EXPECT_EQ(qpCr, s.qpCr);
    const int32_t* l = b.mb.SadLambdas();
    EXPECT_EQ(l[0], TLXVC::kLambda[0][s.qp]);
    EXPECT_EQ(l[1], TLXVC::kLambda[0][s.qpCb]);
    EXPECT_EQ(l[2], TLXVC::kLambda[0][s.qpCr]);
  }
}

TEST(MacroblockContext, WeightedPredictionInverses) {
  Bed b(64, 64);
  b.slice.slice_type = 0;
  b.slice.num_ref_idx_l0_active_minus1 = 3;
  const int16_t weights[4][2] = {{64, 0}, {128, 10}, {0, 5}, {32, -100}};
  for (int i = 0; i < 4; ++i) {
    b.slice.lumaWeightFlag[i] = 1;
    b.slice.lumaWeight[i] = weights[i][0];
    b.slice.lumaOffset[i] = weights[i][1];
  }
  b.mb.BeginPartition(&b.settings, nullptr, nullptr, &b.slice);
  b.mb.BeginSlice(0);
  EXPECT_EQ(b.mb.wpInverse[0][0], 0);  // the default weight needs no inverse
  EXPECT_EQ(b.mb.invWeight[0][0], 64);
  EXPECT_EQ(b.mb.wpInverse[0][1], 1);
  EXPECT_EQ(b.mb.invWeight[0][1], 32);
  EXPECT_EQ(b.mb.invOffset[0][1], -5);
  EXPECT_EQ(b.mb.wpInverse[0][2], 0);  // weight 0: no inverse, no division
  EXPECT_EQ(b.mb.invWeight[0][3], 127);  // 128 saturates
  EXPECT_EQ(b.mb.invOffset[0][3], 127);
  EXPECT_EQ(b.mb.qpPred, 26);
  EXPECT_EQ(b.mb.refPicId[0][0], 0xFF);
}

TEST(MacroblockContext, EdgeMacroblocksRepeatTheLastSamples) {
  // 20 x 20 picture: macroblock (1, 1) has 4 x 4 real luma samples, 2 x 2 chroma.
  Bed b(20, 20);
  b.slice.slice_type = 2;
  std::vector<uint8_t> luma(20 * 20), cb(10 * 10), cr(10 * 10);
  for (int i = 0; i < 400; ++i) luma[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 100; ++i) {
    cb[i] = static_cast<uint8_t>(i);
    cr[i] = static_cast<uint8_t>(200 - i);
  }
  TLXVC::EncoderPicture pic = I420Picture(luma.data(), cb.data(), cr.data(), 20, 10, 20, 20);
  b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
  b.mb.BeginSlice(0);
  b.mb.LoadMacroblock(1, 1, 30, true);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int sy = 16 + (y < 4 ? y : 3), sx = 16 + (x < 4 ? x : 3);
      ASSERT_EQ(b.mb.srcY[y * 32 + x], luma[sy * 20 + sx]) << x << "," << y;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sy = 8 + (y < 2 ? y : 1), sx = 8 + (x < 2 ? x : 1);
      ASSERT_EQ(b.mb.srcCb[y * 32 + x], cb[sy * 10 + sx]);
      ASSERT_EQ(b.mb.srcCr[y * 32 + x], cr[sy * 10 + sx]);
    }
  EXPECT_EQ(b.mb.metrics[0].lambda, 115);
}

// Every macroblock of a picture whose used area ends inside its last
// column and row (used 40 x 36 of 48 x 48, strides wider than the picture)
// reads its own samples, the last used ones repeated past the area: the
// macroblocks wholly inside and those on the edges.
TEST(MacroblockContext, EveryMacroblockReadsTheSamplesOfItsPlace) {
  Bed b(40, 36);
  // Each row of Cb and the same row of Cr form one aligned 16-byte block,
  // which the chroma SADs read at once.
  ASSERT_EQ(b.mb.srcCr, b.mb.srcCb + 8);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(b.mb.srcCb) % 16, 0u);
  b.slice.slice_type = 2;
  const int lumaStride = 56, chromaStride = 28;
  std::vector<uint8_t> luma(lumaStride * 36), cb(chromaStride * 18), cr(chromaStride * 18);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<uint8_t>(i * 3);
    cr[i] = static_cast<uint8_t>(250 - i * 5);
  }
  TLXVC::EncoderPicture pic = I420Picture(luma.data(), cb.data(), cr.data(), lumaStride, chromaStride, 40, 36);
  b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
  b.mb.BeginSlice(0);
  for (int my = 0; my < 3; ++my)
    for (int mx = 0; mx < 3; ++mx) {
      b.mb.LoadMacroblock(mx, my, 30, mx == 0 && my == 0);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int sy = std::min(16 * my + y, 35), sx = std::min(16 * mx + x, 39);
          ASSERT_EQ(b.mb.srcY[y * 32 + x], luma[sy * lumaStride + sx]) << mx << "," << my << " at " << x << "," << y;
        }
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int sy = std::min(8 * my + y, 17), sx = std::min(8 * mx + x, 19);
          ASSERT_EQ(b.mb.srcCb[y * 32 + x], cb[sy * chromaStride + sx]) << mx << "," << my;
          ASSERT_EQ(b.mb.srcCr[y * 32 + x], cr[sy * chromaStride + sx]) << mx << "," << my;
        }
    }
}

TEST(MacroblockContext, Nv21GivesTheChromaOfTheSwappedNv12) {
  std::vector<uint8_t> luma(32 * 32, 9), nv12(32 * 16), nv21(32 * 16);
  for (int i = 0; i < 32 * 16; i += 2) {
    nv12[i] = static_cast<uint8_t>(i);
    nv12[i + 1] = static_cast<uint8_t>(255 - i);
    nv21[i] = nv12[i + 1];
    nv21[i + 1] = nv12[i];
  }
  uint8_t blocks[2][2][64];
  for (int k = 0; k < 2; ++k) {
    Bed b(32, 32);
    b.slice.slice_type = 2;
    TLXVC::EncoderPicture pic{};
    pic.inY = luma.data();
    pic.inCb = pic.inCr = k == 0 ? nv12.data() : nv21.data();
    pic.lumaStride = pic.chromaStride = 32;
    pic.usedWidth = pic.usedHeight = 32;
    pic.fourcc = k == 0 ? TLXVC::kFourccNv12 : TLXVC::kFourccNv21;
    b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
    b.mb.BeginSlice(0);
    b.mb.LoadMacroblock(1, 0, 30, true);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        blocks[k][0][y * 8 + x] = b.mb.srcCb[y * 32 + x];
        blocks[k][1][y * 8 + x] = b.mb.srcCr[y * 32 + x];
      }
  }
  EXPECT_EQ(memcmp(blocks[0], blocks[1], sizeof(blocks[0])), 0);
  EXPECT_EQ(blocks[0][0][0], 16);  // first Cb pair of macroblock 1
  EXPECT_EQ(blocks[0][1][0], 255 - 16);
}

TEST(MacroblockContext, NeighbourAvailabilityFollowsSliceIds) {
  Bed b(64, 48);  // 4 x 3 macroblocks
  b.slice.slice_type = 0;
  b.mb.BeginPartition(&b.settings, nullptr, nullptr, &b.slice);
  // Row 0 belongs to slice 0; the slice starting at macroblock (2, 1) is 1.
  uint8_t* row0 = b.ctx.neighbourRows[0][0];
  uint8_t* row1 = b.ctx.neighbourRows[0][1];
  for (int x = 0; x < 4; ++x) row0[(x + 1) * 8 + 3] = 0;
  for (int x = 0; x < 2; ++x) row1[(x + 1) * 8 + 3] = 0;
  b.mb.BeginSlice(1);
  b.mb.LoadMacroblock(2, 1, 30, true);
  EXPECT_FALSE(b.mb.leftAvailable);  // macroblock (1, 1) is in slice 0
  EXPECT_FALSE(b.mb.topAvailable);
  for (int x = 0; x < 4; ++x) row0[(x + 1) * 8 + 3] = 1;
  b.mb.LoadMacroblock(3, 1, 30, false);
  EXPECT_TRUE(b.mb.topAvailable);
  EXPECT_TRUE(b.mb.topLeftAvailable);
  EXPECT_FALSE(b.mb.topRightAvailable);  // last macroblock of the row: the guard
  // The motion ring of an unavailable top is marked as such.
  b.mb.LoadMacroblock(0, 1, 30, true);
  EXPECT_EQ(b.mb.Best().record->refIdx[0][TLXVC::MacroblockRecord::At(1, 3)], -2);
}

TEST(MacroblockContext, CommonWindowIsWhatEveryMacroblockWindowHolds) {
  // Pictures of one macroblock and more, with vector ranges (2^log2
  // quarter samples) below, near and beyond the picture's size.
  const struct {
    int32_t w, h;
    uint8_t log2Range;
  } cases[] = {{16, 16, 9}, {48, 32, 4}, {48, 32, 6}, {64, 48, 7}, {320, 240, 9}, {320, 240, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " 2^" << int(c.log2Range));
    Bed b(c.w, c.h);
    b.sps.vui.log2_max_mv_length_horizontal = c.log2Range;
    b.sps.vui.log2_max_mv_length_vertical = c.log2Range > 6 ? c.log2Range - 2 : c.log2Range;
    ASSERT_EQ(b.mb.search.Init(&b.ctx), 0);
    // None before the first partition.
    EXPECT_GT(b.mb.commonWindow.minX, b.mb.commonWindow.maxX);
    b.mb.BeginPartition(&b.settings, nullptr, nullptr, &b.slice);
    TLXVC::MotionSearchState::VectorWindow all = {-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};
    for (int32_t y = 0; y < c.h; y += 16)
      for (int32_t x = 0; x < c.w; x += 16) {
        b.mb.search.SetWindow(x, y);
        const TLXVC::MotionSearchState::VectorWindow& w = b.mb.search.Window();
        all = {std::max(all.minX, w.minX), std::max(all.minY, w.minY), std::min(all.maxX, w.maxX),
               std::min(all.maxY, w.maxY)};
      }
    const TLXVC::MotionSearchState::VectorWindow& common = b.mb.commonWindow;
    if (all.minX > all.maxX || all.minY > all.maxY) {
      EXPECT_TRUE(common.minX > common.maxX || common.minY > common.maxY);
    } else {
      EXPECT_EQ(common.minX, all.minX);
      EXPECT_EQ(common.minY, all.minY);
      EXPECT_EQ(common.maxX, all.maxX);
      EXPECT_EQ(common.maxY, all.maxY);
    }
  }
}

TEST(MacroblockContext, WithoutRingsTheLoadKeepsSourcesAndLambdas) {
  // 48 x 32 picture in a P slice: both beds load the same macroblocks; the
  // one without rings leaves its records and row records as they were.
  Bed with(48, 32), without(48, 32);
  without.mb.neighbourRings = false;
  std::vector<uint8_t> luma(48 * 32), cb(24 * 16), cr(24 * 16);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<uint8_t>(i * 3);
    cr[i] = static_cast<uint8_t>(255 - i);
  }
  TLXVC::EncoderPicture pic = I420Picture(luma.data(), cb.data(), cr.data(), 48, 24, 48, 32);
  for (Bed* b : {&with, &without}) {
    b->slice.slice_type = 0;
    b->mb.BeginPartition(&b->settings, &pic, nullptr, &b->slice);
    b->mb.BeginSlice(0);
    for (int x = 0; x < 4; ++x) b->ctx.neighbourRows[0][0][(x + 1) * 8 + 3] = 0;
  }
  const size_t recordBytes = sizeof(TLXVC::MacroblockRecord);
  for (TLXVC::ModeCandidate& c : without.mb.candidates) memset(static_cast<void*>(c.record), 0x5A, recordBytes);
  const std::vector<uint8_t> untouched(recordBytes, 0x5A);
  for (int addr = 0; addr < 6; ++addr) {
    const int x = addr % 3, y = addr / 3, qp = 20 + 3 * addr;
    with.mb.LoadMacroblock(x, y, qp, addr == 0);
    without.mb.LoadMacroblock(x, y, qp, addr == 0);
    for (int r = 0; r < 16; ++r) ASSERT_EQ(memcmp(with.mb.srcY + 32 * r, without.mb.srcY + 32 * r, 16), 0) << addr;
    for (int r = 0; r < 8; ++r) {
      ASSERT_EQ(memcmp(with.mb.srcCb + 32 * r, without.mb.srcCb + 32 * r, 8), 0) << addr;
      ASSERT_EQ(memcmp(with.mb.srcCr + 32 * r, without.mb.srcCr + 32 * r, 8), 0) << addr;
    }
    for (int m = 0; m < 3; ++m) EXPECT_EQ(with.mb.metrics[m].lambda, without.mb.metrics[m].lambda) << addr;
    EXPECT_EQ(with.mb.mbX, without.mb.mbX);
    EXPECT_EQ(with.mb.mbY, without.mb.mbY);
    for (const TLXVC::ModeCandidate& c : without.mb.candidates)
      EXPECT_EQ(memcmp(c.record, untouched.data(), recordBytes), 0) << addr;
  }
  // The row records of row 0 were written with rings only.
  const uint8_t* row = with.ctx.rowBuffers[0][0];
  const uint8_t* rowWithout = without.ctx.rowBuffers[0][0];
  EXPECT_EQ(row[64 + 16], 0xFF);  // macroblock 0's bottom-row references: -1, intra
  EXPECT_EQ(rowWithout[64 + 16], 0);
}

// Every refinement refines against its own reference at the place and
// lambda of the macroblock loaded last, whichever came before it: the same
// result as a record made for it alone; one without a usable reference
// changes nothing.
TEST(MacroblockContext, RefinementsTakeTheLoadedMacroblockAndTheirReference) {
  Bed b(64, 48);
  b.mb.neighbourRings = false;
  std::mt19937 rng(7);
  std::vector<uint8_t> luma(64 * 48), cb(32 * 24), cr(32 * 24);
  for (uint8_t& v : luma) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : cb) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : cr) v = static_cast<uint8_t>(rng());
  TLXVC::EncoderPicture pic = I420Picture(luma.data(), cb.data(), cr.data(), 64, 32, 64, 48);
  // Two references of other samples, with their half-sample planes.
  TLXVC::FrameStore refs[2] = {};
  for (TLXVC::FrameStore& r : refs) {
    ASSERT_EQ(r.AllocatePlanes(&b.ctx, true, false, 32, 32), 0);
    for (int32_t i = 0; i < r.planeBytes; ++i) r.planeBlock[i] = static_cast<uint8_t>(rng());
  }
  b.slice.slice_type = 0;
  b.slice.refCount0 = 2;
  b.slice.refList0[0] = &refs[0];
  b.slice.refList0[1] = &refs[1];
  b.settings.speed = 5;
  b.mb.BeginPartition(&b.settings, &pic, nullptr, &b.slice);
  b.mb.BeginSlice(0);
  struct Step {
    int32_t x, y, qp, ref;
  };
  // Back to a reference after another, the same reference in the next
  // macroblock, at another QP.
  const Step steps[] = {{1, 1, 20, 0}, {1, 1, 20, 1}, {1, 1, 20, 0}, {2, 1, 34, 0}, {2, 1, 34, 1}, {1, 0, 20, 1}};
  TLXVC::MotionSearchState& st = b.mb.search;
  int32_t loadedX = -1, loadedY = -1;
  for (const Step& s : steps) {
    if (s.x != loadedX || s.y != loadedY) {
      b.mb.LoadMacroblock(s.x, s.y, s.qp, false);
      loadedX = s.x;
      loadedY = s.y;
    }
    st.SetWindow(16 * s.x, 16 * s.y);
    int32_t expected[4];
    for (int32_t pass = 0; pass < 2; ++pass) {
      st.predX = 2;
      st.predY = -3;
      st.bestX = 4;
      st.bestY = -4;
      st.bestCost = 1 << 20;
      if (pass == 0) {
        const TLXVC::FrameStore& r = refs[s.ref];
        TLXVC::RefineBlock rb{};
        rb.speed = 5;
        rb.search = &st;
        rb.srcY = b.mb.srcY;
        rb.mbX = s.x;
        rb.mbY = s.y;
        rb.planeStride = b.ctx.stride;
        rb.planes = {r.luma, r.halfPel[0], r.halfPel[1], r.halfPel[2]};
        rb.metricKind = b.mb.metrics[1].kind;
        rb.lambda = b.mb.metrics[1].lambda;
        TLXVC::RefineSubsample(rb, 4, 8, 8, 8, 1 << 20);
        const int32_t got[4] = {st.bestX, st.bestY, st.bestCost, st.bestBits};
        memcpy(expected, got, sizeof(got));
      } else {
        b.mb.RefineSubsample(s.ref, 4, 8, 8, 8, 1 << 20);
        EXPECT_EQ(st.bestX, expected[0]) << s.x << "," << s.y << " ref " << s.ref;
        EXPECT_EQ(st.bestY, expected[1]) << s.x << "," << s.y << " ref " << s.ref;
        EXPECT_EQ(st.bestCost, expected[2]) << s.x << "," << s.y << " ref " << s.ref;
        EXPECT_EQ(st.bestBits, expected[3]) << s.x << "," << s.y << " ref " << s.ref;
      }
    }
  }
  // A reference index the slice does not have, or one without half-sample
  // planes, leaves the whole-sample result as it is, also right after a
  // load (the list changes for a new slice).
  TLXVC::FrameStore flat{};
  ASSERT_EQ(flat.AllocatePlanes(&b.ctx, false, false, 32, 32), 0);
  memset(flat.planeBlock, 0, static_cast<size_t>(flat.planeBytes));
  b.slice.refList0[1] = &flat;
  b.mb.BeginSlice(1);
  for (int32_t refIdx : {-1, 2, 32, 1}) {
    b.mb.LoadMacroblock(1, 1, 20, false);
    st.bestX = 4;
    st.bestY = -4;
    st.bestCost = 1 << 20;
    b.mb.RefineSubsample(refIdx, 4, 8, 8, 8, 1 << 20);
    EXPECT_EQ(st.bestX, 4) << refIdx;
    EXPECT_EQ(st.bestY, -4) << refIdx;
    EXPECT_EQ(st.bestCost, 1 << 20) << refIdx;
  }
  flat.FreePlanes(&b.ctx);
  for (TLXVC::FrameStore& r : refs) r.FreePlanes(&b.ctx);
}

}  // namespace
