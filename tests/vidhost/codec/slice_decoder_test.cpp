// The deblocking pass over macroblock rows (DeblockMacroblockRow): the
// chroma planes' thresholds follow each plane's own QP offset, and the
// strengths follow coefficients, intra blocks and motion block by block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/decoder/slice_decoder.h"
#include "codec/kernels/dsp_table.h"

namespace {

using namespace TLXVC;

constexpr int32_t kMbWidth = 3, kMbHeight = 2, kStride = 80, kMargin = 16;

// The chroma planes of a 3x2-macroblock picture, with margins, deblocked
// with the given Cb and Cr QP offsets (the luma plane beside them), every
// slice the macroblocks name of the given disable_deblocking_filter_idc.
struct Planes {
  std::vector<uint8_t> luma, cb, cr;
};

Planes Deblock(const DspTable& dsp, const std::vector<MbState>& mbs, const std::vector<uint8_t>& luma,
               const std::vector<uint8_t>& cb, const std::vector<uint8_t>& cr, int32_t cbOffset, int32_t crOffset,
               uint32_t disableIdc = 0) {
  Planes out{luma, cb, cr};
  PicParamSet pps{};
  pps.chroma_qp_index_offset = cbOffset;
  pps.second_chroma_qp_index_offset = crOffset;
  SliceRecord slice{};
  slice.disable_deblocking_filter_idc = disableIdc;
  const std::vector<SliceDeblockParams> params(mbs.size(), DeblockParamsOf(slice));
  FrameStore picture{};
  picture.luma = out.luma.data() + kMargin * kStride + kMargin;
  picture.cb = out.cb.data() + kMargin * kStride + kMargin;
  picture.cr = out.cr.data() + kMargin * kStride + kMargin;
  const DeblockView view = {&dsp, &pps, &picture, kStride, kMbWidth, mbs.data(), params.data(),
                            static_cast<int32_t>(params.size())};
  DeblockThresholds last;
  for (int32_t y = 0; y < kMbHeight; ++y) DeblockMacroblockRow(view, y, &last);
  return out;
}

// Cr filtered with an offset of its own equals Cb filtered with that offset
// (the same samples in both planes), and Cb stays as with its own: random
// intra and inter macroblocks (coefficients, vectors apart) over noisy
// planes, through the plain and the NEON kernels.
TEST(DeblockMacroblockRow, CrWithAnOffsetOfItsOwnIsFilteredAsCbWithThatOffset) {
  DspTable plain{}, neon{};
  BuildDspTable(&plain, 0);
  BuildDspTable(&neon, kCpuArmv6 | kCpuNeon);
  std::mt19937 rng(46);
  for (int round = 0; round < 40; ++round) {
    std::vector<MbState> mbs(kMbWidth * kMbHeight);
    for (MbState& m : mbs) {
      memset(&m, 0, sizeof(m));
      m.intra = rng() % 3 == 0;
      m.type = m.intra ? 0 : 26;
      m.qp = static_cast<int8_t>(24 + rng() % 20);
      m.nzMask = m.intra ? 0 : static_cast<uint16_t>(rng() % 2 ? rng() & 0xFFFF : 0);
      for (int i = 0; i < 4; ++i) m.refPic[i] = 0;
      const int16_t mvx = static_cast<int16_t>(rng() % 3 * 4), mvy = static_cast<int16_t>(rng() % 2 * 5);
      for (int b = 0; b < 16; ++b) {
        m.mv[b][0] = mvx;
        m.mv[b][1] = b >= 8 && rng() % 2 ? static_cast<int16_t>(mvy + 4) : mvy;
      }
    }
    const size_t size = static_cast<size_t>(kStride) * (kMargin * 2 + kMbHeight * 16);
    const int32_t base = 60 + static_cast<int32_t>(rng() % 120);
    auto noisy = [&] {
      std::vector<uint8_t> p(size);
      for (auto& v : p) v = static_cast<uint8_t>(base + static_cast<int32_t>(rng() % 13) - 6);
      return p;
    };
    const std::vector<uint8_t> luma = noisy(), chroma = noisy();
    const int32_t own = round % 2 ? 7 : -9;
    for (const DspTable* dsp : {&plain, &neon}) {
      const Planes both = Deblock(*dsp, mbs, luma, chroma, chroma, 0, own);
      const Planes asCb = Deblock(*dsp, mbs, luma, chroma, chroma, own, own);
      const Planes neither = Deblock(*dsp, mbs, luma, chroma, chroma, 0, 0);
      ASSERT_NE(both.cr, both.cb) << "round " << round;  // the offset changes the filtering
      ASSERT_EQ(both.cr, asCb.cb) << "round " << round;
      ASSERT_EQ(both.cb, neither.cb) << "round " << round;
      ASSERT_EQ(both.luma, neither.luma) << "round " << round;
    }
  }
}

// The picture deblocked macroblock by macroblock with strengths worked out
// segment by segment (one QP throughout, no offsets), as a reference;
// withinSlices: edges with a macroblock of another slice are not filtered.
Planes DeblockBySegments(const DspTable& dsp, const std::vector<MbState>& mbs, int32_t qp, const Planes& in,
                         bool withinSlices) {
  Planes out = in;
  SliceRecord slice{};
  const SliceDeblockParams params = DeblockParamsOf(slice);
  const EdgeThresholds& ly = params.byQp[qp];
  const EdgeThresholds& ch = params.byQp[ChromaQpOf(qp)];
  const uint8_t la[3] = {ly.alpha, ly.alpha, ly.alpha}, lb[3] = {ly.beta, ly.beta, ly.beta};
  const uint8_t ca[3] = {ch.alpha, ch.alpha, ch.alpha}, cb[3] = {ch.beta, ch.beta, ch.beta};
  for (int32_t mby = 0; mby < kMbHeight; ++mby)
    for (int32_t mbx = 0; mbx < kMbWidth; ++mbx) {
      const MbState& q = mbs[static_cast<size_t>(mby * kMbWidth + mbx)];
      alignas(16) uint8_t bs[32];
      for (int dir = 0; dir < 2; ++dir)
        for (int e = 0; e < 4; ++e)
          for (int s = 0; s < 4; ++s) {
            const int32_t x = dir == 0 ? e : s, y = dir == 0 ? s : e;  // q's block
            int32_t px = dir == 0 ? x - 1 : x, py = dir == 0 ? y : y - 1;
            const MbState* p = &q;
            if (px < 0 || py < 0) {
              if ((px < 0 && mbx == 0) || (py < 0 && mby == 0)) {
                bs[dir * 16 + e * 4 + s] = 0;
                continue;
              }
              p = px < 0 ? &q - 1 : &q - kMbWidth;
              if (withinSlices && p->slice != q.slice) {
                bs[dir * 16 + e * 4 + s] = 0;
                continue;
              }
              px &= 3;
              py &= 3;
            }
            const int32_t qb = y * 4 + x, pb = py * 4 + px;
            const int32_t qq = (y / 2) * 2 + x / 2, pq = (py / 2) * 2 + px / 2;
            uint8_t v = 0;
            if (q.intra || p->intra)
              v = e == 0 ? 4 : 3;
            else if ((q.nzMask >> qb & 1) || (p->nzMask >> pb & 1))
              v = 2;
            else if (q.refPic[qq] != p->refPic[pq] || abs(q.mv[qb][0] - p->mv[pb][0]) >= 4 ||
                     abs(q.mv[qb][1] - p->mv[pb][1]) >= 4)
              v = 1;
            bs[dir * 16 + e * 4 + s] = v;
          }
      alignas(16) int8_t tc0[32], tcc[16];
      dsp.deblockLumaTc0(tc0, bs, ly.row, ly.row, ly.row);
      dsp.deblockChromaTc0(tcc, bs, ch.row, ch.row, ch.row);
      const int32_t at = (kMargin + mby * 16) * kStride + kMargin + mbx * 16;
      const int32_t cat = (kMargin + mby * 8) * kStride + kMargin + mbx * 8;
      dsp.deblockLumaMb(out.luma.data() + at, kStride, la, lb, tc0, bs);
      dsp.deblockChromaMb(out.cb.data() + cat, kStride, ca, cb, tcc, bs);
      dsp.deblockChromaMb(out.cr.data() + cat, kStride, ca, cb, tcc, bs);
    }
  return out;
}

// Blocks of their own vectors and references (vectors near a sample apart
// from their neighbours', each 8x8 block's reference of two), with
// coefficients and intra macroblocks here and there, filter as their
// strengths segment by segment give: in one slice, in slices starting
// anywhere in a row (filtered across them or not).
TEST(DeblockMacroblockRow, MotionOfEachBlockGivesItsStrengths) {
  DspTable plain{};
  BuildDspTable(&plain, 0);
  std::mt19937 rng(7);
  const int32_t qp = 34;
  for (int round = 0; round < 300; ++round) {
    const int layout = round % 3;  // one slice; slices filtered across; slices filtered within
    std::vector<MbState> mbs(kMbWidth * kMbHeight);
    int32_t sliceNum = 0;
    for (MbState& m : mbs) {
      memset(&m, 0, sizeof(m));
      if (layout > 0 && &m != &mbs[0] && rng() % 3 == 0) ++sliceNum;
      m.slice = sliceNum;
      m.intra = rng() % 8 == 0;
      m.type = m.intra ? 0 : 26;
      m.qp = qp;
      m.nzMask = m.intra || rng() % 2 ? 0 : static_cast<uint16_t>(rng() & rng() & 0xFFFF);
      const int form = static_cast<int>(rng() % 3);  // one vector, one per 8x8 block, one per block
      const int16_t base[2] = {static_cast<int16_t>(rng() % 3), static_cast<int16_t>(rng() % 3)};
      int16_t quad[4][2];
      for (int i = 0; i < 4; ++i) {
        m.refPic[i] = static_cast<int8_t>(form == 0 ? 0 : rng() % 4 == 0);
        for (int c = 0; c < 2; ++c) quad[i][c] = static_cast<int16_t>(base[c] + (form ? rng() % 9 : 0) - 4);
      }
      for (int b = 0; b < 16; ++b) {
        const int i = (b / 8) * 2 + (b % 4) / 2;
        for (int c = 0; c < 2; ++c)
          m.mv[b][c] = static_cast<int16_t>(quad[i][c] + (form == 2 ? static_cast<int32_t>(rng() % 9) - 4 : 0));
      }
    }
    const size_t size = static_cast<size_t>(kStride) * (kMargin * 2 + kMbHeight * 16);
    auto noisy = [&] {
      std::vector<uint8_t> p(size);
      for (auto& v : p) v = static_cast<uint8_t>(100 + static_cast<int32_t>(rng() % 9) - 4);
      return p;
    };
    const Planes in{noisy(), noisy(), noisy()};
    const Planes got = Deblock(plain, mbs, in.luma, in.cb, in.cr, 0, 0, layout == 2 ? 2 : 0);
    const Planes want = DeblockBySegments(plain, mbs, qp, in, layout == 2);
    ASSERT_EQ(got.luma, want.luma) << "round " << round;
    ASSERT_EQ(got.cb, want.cb) << "round " << round;
    ASSERT_EQ(got.cr, want.cr) << "round " << round;
  }
}

// Vectors at the ends of their range (differences that would wrap in 16
// bits to under a sample) still count as a sample or more apart.
TEST(DeblockMacroblockRow, VectorsAtTheEndsOfTheirRangeAreFarApart) {
  DspTable plain{};
  BuildDspTable(&plain, 0);
  std::mt19937 rng(11);
  const int16_t ends[] = {-32768, -32767, -32765, -2, 1, 32764, 32766, 32767};
  const int32_t qp = 34;
  const size_t size = static_cast<size_t>(kStride) * (kMargin * 2 + kMbHeight * 16);
  for (int round = 0; round < 40; ++round) {
    std::vector<MbState> mbs(kMbWidth * kMbHeight);
    for (MbState& m : mbs) {
      memset(&m, 0, sizeof(m));
      m.type = 26;
      m.qp = qp;
      for (auto& v : m.mv)
        for (auto& c : v) c = ends[rng() % 8];
    }
    std::vector<uint8_t> p(size);
    for (auto& v : p) v = static_cast<uint8_t>(100 + static_cast<int32_t>(rng() % 9) - 4);
    const Planes in{p, p, p};
    const Planes got = Deblock(plain, mbs, in.luma, in.cb, in.cr, 0, 0);
    const Planes want = DeblockBySegments(plain, mbs, qp, in, false);
    ASSERT_EQ(got.luma, want.luma) << "round " << round;
    ASSERT_EQ(got.cb, want.cb) << "round " << round;
  }
}

// A slice's deblocking parameters match the header they were made from and
// no header that differs in disable_deblocking_filter_idc or either offset;
// headers that match give the same parameters (what keeping them relies on).
TEST(DeblockParamsMatch, FollowsTheHeadersDeblockingFields) {
  SliceRecord made{};
  made.disable_deblocking_filter_idc = 2;
  made.slice_alpha_c0_offset_div2 = -3;
  made.slice_beta_offset_div2 = 4;
  const SliceDeblockParams params = DeblockParamsOf(made);
  struct Case {
    uint32_t idc;
    int32_t alpha, beta;
    bool match;
  };
  const Case cases[] = {{2, -3, 4, true}, {0, -3, 4, false}, {1, -3, 4, false},
                        {2, 3, 4, false}, {2, -2, 4, false}, {2, -3, -4, false}, {2, -3, 0, false}};
  for (const Case& c : cases) {
    SliceRecord slice{};
    slice.disable_deblocking_filter_idc = c.idc;
    slice.slice_alpha_c0_offset_div2 = c.alpha;
    slice.slice_beta_offset_div2 = c.beta;
    EXPECT_EQ(DeblockParamsMatch(params, slice), c.match) << c.idc << " " << c.alpha << " " << c.beta;
    if (c.match) {
      const SliceDeblockParams again = DeblockParamsOf(slice);
      EXPECT_EQ(memcmp(&again, &params, sizeof(params)), 0);
    }
  }
}

}  // namespace
