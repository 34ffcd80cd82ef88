// The deblocking pass over macroblock rows (DeblockMacroblockRow): the
// chroma planes' thresholds follow each plane's own QP offset.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/decoder/slice_decoder.h"
#include "codec/kernels/dsp_table.h"

namespace {

using namespace TLXVC;

constexpr int32_t kMbWidth = 3, kMbHeight = 2, kStride = 80, kMargin = 16;

// The chroma planes of a 3x2-macroblock picture, with margins, deblocked
// with the given Cb and Cr QP offsets (the luma plane beside them).
struct Planes {
  std::vector<uint8_t> luma, cb, cr;
};

Planes Deblock(const DspTable& dsp, const std::vector<MbState>& mbs, const std::vector<uint8_t>& luma,
               const std::vector<uint8_t>& cb, const std::vector<uint8_t>& cr, int32_t cbOffset, int32_t crOffset) {
  Planes out{luma, cb, cr};
  PicParamSet pps{};
  pps.chroma_qp_index_offset = cbOffset;
  pps.second_chroma_qp_index_offset = crOffset;
  SliceRecord slice{};
  const SliceDeblockParams params = DeblockParamsOf(slice);
  FrameStore picture{};
  picture.luma = out.luma.data() + kMargin * kStride + kMargin;
  picture.cb = out.cb.data() + kMargin * kStride + kMargin;
  picture.cr = out.cr.data() + kMargin * kStride + kMargin;
  const DeblockView view = {&dsp, &pps, &picture, kStride, kMbWidth, mbs.data(), &params, 1};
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

}  // namespace
