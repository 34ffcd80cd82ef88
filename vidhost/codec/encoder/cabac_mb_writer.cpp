// The slice coder's CABAC macroblock layer: each syntax element of a
// decided macroblock binarised and coded with the context its neighbours
// select, and the residual blocks as coded_block_flag, significance map and
// levels.
#include <cstring>

#include "codec/decoder/mb_parse.h"
#include "codec/encoder/slice_coder.h"

namespace TLXVC {

namespace {

// Coefficients per block by category.
constexpr int32_t kMaxCoeff[5] = {16, 15, 16, 4, 15};

// Increments of the mvd prefix bins after the first.
const uint8_t kMvdInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};

// coded_block_flag bits of the macroblock state: luma DC, Cb DC, Cr DC.
constexpr int32_t kCbfLumaDc = 24, kCbfChromaDc = 25;

template <typename Coder>
void ExpGolombBypass(Coder* w, uint32_t value, int32_t k) {
  while (value >= (1u << k)) {
    w->Bypass(1);
    value -= 1u << k;
    ++k;
  }
  w->Bypass(0);
  w->BypassBits(value, k);
}

}  // namespace

void SliceCoder::BeginSliceCabac(const SliceRecord& slice, int32_t sliceQp, CabacWriter* writer) {
  cabac_ = writer;
  InitCabacContexts(contexts_, static_cast<int32_t>(slice.slice_type % 5), static_cast<int32_t>(slice.cabac_init_idc),
                    sliceQp);
  lastQpDelta_ = 0;
}

const MbState* SliceCoder::Left(int32_t addr) const {
  // addr is the coded macroblock, whose column is mbX_: no division.
  return mbX_ > 0 && Available(addr, addr - 1) ? &states_[addr - 1] : nullptr;
}

const MbState* SliceCoder::Top(int32_t addr) const {
  return addr >= mbWidth_ && Available(addr, addr - mbWidth_) ? &states_[addr - mbWidth_] : nullptr;
}

namespace {

// The significance map and the levels of one block: levels[0] is the
// highest nonzero coefficient, runs[k] the zeros before levels[k]. sig and
// last give the context of the flags at each scan position, level the
// first coeff_abs_level_minus1 context.
template <typename Coder>
void WriteLevels(Coder* w, uint8_t* sig, uint8_t* last, const uint8_t* sigInc, const uint8_t* lastInc,
                 uint8_t* level, int32_t gtCap, int32_t maxCoeff, const int16_t* levels, const uint8_t* runs,
                 int32_t count) {
  // Positions of the levels relative to the block's first coefficient.
  int32_t pos[64];
  pos[count - 1] = runs[count - 1];
  for (int32_t k = count - 2; k >= 0; --k) pos[k] = pos[k + 1] + 1 + runs[k];
  int32_t k = count - 1;
  for (int32_t i = 0; i < maxCoeff - 1; ++i) {
    const int32_t si = sigInc ? sigInc[i] : i, li = lastInc ? lastInc[i] : i;
    if (pos[k] != i) {
      w->Decision(sig + si, 0);
      continue;
    }
    w->Decision(sig + si, 1);
    w->Decision(last + li, k == 0);
    if (k == 0) break;
    --k;
  }
  int32_t eq1 = 0, gt1 = 0;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t v = levels[j];
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v) - 1;
    w->Decision(level + (gt1 ? 0 : (eq1 < 3 ? eq1 + 1 : 4)), a != 0);
    if (a) {
      uint8_t* rest = level + 5 + (gt1 < gtCap ? gt1 : gtCap);
      const uint32_t prefix = a < 14 ? a : 14;
      for (uint32_t b = 1; b < prefix; ++b) w->Decision(rest, 1);
      if (a < 14)
        w->Decision(rest, 0);
      else
        ExpGolombBypass(w, a - 14, 0);
      ++gt1;
    } else {
      ++eq1;
    }
    w->Bypass(v < 0);
  }
}

}  // namespace

template <typename Coder>
void SliceCoder::WriteResidualCabac(Coder* w, int32_t cat, int32_t cbfInc, const ResidualBlock& block,
                                    int32_t count) {
  uint8_t* ctx = contexts_;
  w->Decision(ctx + kCtxCbf[cat] + cbfInc, count != 0);
  if (!count) return;
  WriteLevels(w, ctx + kCtxSig[cat], ctx + kCtxLast[cat], nullptr, nullptr, ctx + kCtxAbs[cat],
              cat == kCatChromaDc ? 3 : 4, kMaxCoeff[cat], block.levels, block.runs, count);
}

template <typename Coder>
void SliceCoder::WriteResidual8x8Cabac(Coder* w, const ResidualBlock8x8& block, int32_t count) {
  uint8_t* ctx = contexts_;
  WriteLevels(w, ctx + kCtxSig8x8, ctx + kCtxLast8x8, kSig8x8Inc, kLast8x8Inc, ctx + kCtxAbs8x8, 4, 64,
              block.levels, block.runs, count);
}

template <typename Coder>
void SliceCoder::WriteMvdCabac(Coder* w, int32_t addr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t mvd[2]) {
  MbState& cur = states_[addr];
  const MbState* a = Left(addr);
  const MbState* b = Top(addr);
  for (int32_t comp = 0; comp < 2; ++comp) {
    auto absOf = [&](int32_t nx, int32_t ny) -> int32_t {
      if (nx >= 0 && ny >= 0) return cur.mvdAbs[ny * 4 + nx][comp];
      const MbState* n = nx < 0 ? a : b;
      if (!n) return 0;
      return n->mvdAbs[(ny < 0 ? 3 : ny) * 4 + (nx < 0 ? 3 : nx)][comp];
    };
    const int32_t sum = absOf(x4 - 1, y4) + absOf(x4, y4 - 1);
    uint8_t* base = contexts_ + (comp == 0 ? kCtxMvdX : kCtxMvdY);
    const int32_t v = mvd[comp];
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
    w->Decision(base + (sum < 3 ? 0 : sum <= 32 ? 1 : 2), m != 0);
    if (m) {
      const uint32_t prefix = m < 9 ? m : 9;
      uint32_t k = 1;
      for (; k < prefix; ++k) w->Decision(base + kMvdInc[k], 1);
      if (m < 9)
        w->Decision(base + kMvdInc[k], 0);
      else
        ExpGolombBypass(w, m - 9, 3);
      w->Bypass(v < 0);
    }
    const uint8_t capped = static_cast<uint8_t>(m > 255 ? 255 : m);
    for (int32_t y = y4; y < y4 + h4; ++y)
      for (int32_t x = x4; x < x4 + w4; ++x) cur.mvdAbs[y * 4 + x][comp] = capped;
  }
}

void SliceCoder::WriteMacroblockCabac(const CodedMacroblock& m, int32_t addr, bool pSlice, bool sliceStart,
                                      const PicParamSet& pps) {
  const int64_t start = cabac_->BitCount();
  WriteMacroblockLayerCabac(cabac_, m, addr, pSlice, sliceStart, pps);
  macroblockBits_ += cabac_->BitCount() - start;
}

int32_t SliceCoder::EstimateBitsCabac(const CodedMacroblock& m, int32_t addr, bool pSlice, const PicParamSet& pps) {
  uint8_t saved[kCabacContexts];
  memcpy(saved, contexts_, sizeof(saved));
  const int32_t lastQpDelta = lastQpDelta_;
  const int64_t texture = textureBits_;
  CabacEstimator e{0};
  // The end_of_slice_flag in front of the macroblock is not counted.
  WriteMacroblockLayerCabac(&e, m, addr, pSlice, true, pps);
  memcpy(contexts_, saved, sizeof(saved));
  lastQpDelta_ = lastQpDelta;
  textureBits_ = texture;
  return static_cast<int32_t>((e.cost + 128) >> 8);
}

template <typename Coder>
void SliceCoder::WriteMacroblockLayerCabac(Coder* w, const CodedMacroblock& m, int32_t addr, bool pSlice,
                                           bool sliceStart, const PicParamSet& pps) {
  uint8_t* ctx = contexts_;
  MbState& cur = states_[addr];
  const MbState* a = Left(addr);
  const MbState* b = Top(addr);
  if (!sliceStart) w->Decision(ctx + kCabacEndOfSlice, 0);  // end_of_slice_flag of the previous macroblock
  if (pSlice) {
    const int32_t inc = (a && a->type != kModePSkip) + (b && b->type != kModePSkip);
    w->Decision(ctx + kCtxMbSkipP + inc, m.mode == kModePSkip);
    if (m.mode == kModePSkip) {
      lastQpDelta_ = 0;
      return;
    }
  }
  const bool intra = m.mode < kModeIPcm;
  const bool i16 = m.mode >= 1 && m.mode <= 24;
  if (intra) {
    uint8_t* c = ctx + (pSlice ? kCtxMbTypePSuffix : kCtxMbTypeI);
    if (pSlice) {
      w->Decision(ctx + kCtxMbTypePPrefix, 1);
      w->Decision(c, i16);
    } else {
      w->Decision(c + (a && a->type != kModeINxN) + (b && b->type != kModeINxN), i16);
    }
    if (i16) {
      w->Decision(ctx + kCabacEndOfSlice, 0);  // not I_PCM
      const int32_t t = m.mode - 1;
      const int32_t chroma = (t / 4) % 3, pred = t % 4;
      w->Decision(c + (pSlice ? 1 : 3), t >= 12);
      w->Decision(c + (pSlice ? 2 : 4), chroma != 0);
      if (chroma) w->Decision(c + (pSlice ? 2 : 5), chroma == 2);
      w->Decision(c + (pSlice ? 3 : 6), pred >> 1);
      w->Decision(c + (pSlice ? 3 : 7), pred & 1);
    } else {
      if (pps.transform_8x8_mode_flag)
        w->Decision(ctx + kCtxTransform8x8 + (a && a->transform8x8) + (b && b->transform8x8), m.transform8x8);
      // Intra 8x8: one mode per quadrant, kept in each of its blocks.
      const int32_t step = m.transform8x8 ? 4 : 1;
      for (int32_t k = 0; k < 16; k += step) {
        const int32_t mode = m.intraModes[k], pred = m.predictedModes[k];
        w->Decision(ctx + kCtxPrevIntra, mode == pred);
        if (mode != pred) {
          const int32_t rem = mode < pred ? mode : mode - 1;
          for (int32_t bit = 0; bit < 3; ++bit) w->Decision(ctx + kCtxRemIntra, (rem >> bit) & 1);
        }
      }
    }
    auto chromaCond = [](const MbState* n) { return n && n->intra && n->type != kModeIPcm && n->chromaMode != 0; };
    const int32_t cm = m.chromaMode;
    w->Decision(ctx + kCtxChromaPred + chromaCond(a) + chromaCond(b), cm != 0);
    for (int32_t k = 1; k < 3 && cm >= k; ++k) w->Decision(ctx + kCtxChromaPred + 3, cm > k);
  } else {
    w->Decision(ctx + kCtxMbTypePPrefix, 0);
    if (m.mode == kModeP16x16 || m.mode == kModeP8x8) {
      w->Decision(ctx + kCtxMbTypePPrefix + 1, 0);
      w->Decision(ctx + kCtxMbTypePPrefix + 2, m.mode == kModeP8x8);
    } else {
      w->Decision(ctx + kCtxMbTypePPrefix + 1, 1);
      w->Decision(ctx + kCtxMbTypePPrefix + 3, m.mode == kModeP16x8);
    }
    MotionRect rects[16];
    const int32_t parts = MotionPartitions(m.mode, m.subType, rects);
    if (m.mode == kModeP8x8)
      for (int32_t q = 0; q < 4; ++q) {
        // sub_mb_type of P slices: 1 (8x8), 00 (8x4), 011 (4x8), 010 (4x4).
        const int32_t t = m.subType[q];
        w->Decision(ctx + kCtxSubMbTypeP, t == 0);
        if (t == 0) continue;
        w->Decision(ctx + kCtxSubMbTypeP + 1, t != 1);
        if (t != 1) w->Decision(ctx + kCtxSubMbTypeP + 2, t == 2);
      }
    // ref_idx of each partition, unary; the first bin's context counts the
    // left and top partitions with a reference index above 0 (intra and
    // skipped neighbours hold -1 and 0).
    if (refCount_ > 1)
      for (int32_t p = 0; p < (m.mode == kModeP8x8 ? 4 : parts); ++p) {
        const int32_t q = m.mode == kModeP16x8 ? 2 * p : p;
        const int32_t ca = q & 1 ? m.ref[q - 1] > 0 : a && a->ref[(q >> 1) * 2 + 1] > 0;
        const int32_t cb = q & 2 ? m.ref[q - 2] > 0 : b && b->ref[2 + (q & 1)] > 0;
        const int32_t ref = m.ref[q];
        w->Decision(ctx + kCtxRefIdx + ca + 2 * cb, ref > 0);
        for (int32_t k = 1; k <= ref; ++k) w->Decision(ctx + kCtxRefIdx + (k == 1 ? 4 : 5), k < ref);
      }
    memset(cur.mvdAbs, 0, sizeof(cur.mvdAbs));
    for (int32_t p = 0; p < parts; ++p)
      WriteMvdCabac(w, addr, rects[p].x / 4, rects[p].y / 4, rects[p].w / 4, rects[p].h / 4, m.mvd[p]);
  }
  const uint32_t cbp = m.codedLuma | static_cast<uint32_t>(m.codedChroma);
  if (!i16) {
    // The increments read only the bins before b8, so the whole pattern
    // can be passed.
    for (int32_t b8 = 0; b8 < 4; ++b8) w->Decision(ctx + kCtxCbpLuma + CbpLumaInc(cbp, b8, a, b), (cbp >> b8) & 1);
    const int32_t ca = a && (a->cbp >> 4) != 0, cb = b && (b->cbp >> 4) != 0;
    w->Decision(ctx + kCtxCbpChroma + ca + 2 * cb, (cbp >> 4) != 0);
    if (cbp >> 4) {
      const int32_t ca2 = a && (a->cbp >> 4) == 2, cb2 = b && (b->cbp >> 4) == 2;
      w->Decision(ctx + kCtxCbpChroma + 4 + ca2 + 2 * cb2, (cbp >> 4) == 2);
    }
    // Not sent when a quadrant is split below 8x8.
    const bool noSubBelow8x8 = !m.subType[0] && !m.subType[1] && !m.subType[2] && !m.subType[3];
    if (!intra && (cbp & 15) && pps.transform_8x8_mode_flag && noSubBelow8x8)
      w->Decision(ctx + kCtxTransform8x8 + (a && a->transform8x8) + (b && b->transform8x8), m.transform8x8);
  }
  if (!cbp && !i16) {
    lastQpDelta_ = 0;
    return;
  }
  // mb_qp_delta: the unary code of its se(v) code number.
  const uint32_t k = m.qpDelta > 0 ? 2u * static_cast<uint32_t>(m.qpDelta) - 1u
                                   : 2u * static_cast<uint32_t>(-m.qpDelta);
  w->Decision(ctx + kCtxQpDelta + (lastQpDelta_ != 0), k != 0);
  for (uint32_t i = 1; i <= k && k != 0; ++i) w->Decision(ctx + kCtxQpDelta + (i == 1 ? 2 : 3), i < k);
  lastQpDelta_ = m.qpDelta;
  const int64_t header = w->BitCount();
  // coded_block_flag of a missing neighbour: 1 for intra macroblocks.
  const int32_t absent = intra ? 1 : 0;
  auto flagOf = [&](const MbState* n, int32_t bit) -> int32_t { return n ? (n->cbf >> bit) & 1 : absent; };
  cur.cbf = 0;
  if (i16) {
    WriteResidualCabac(w, kCatLumaDc, flagOf(a, kCbfLumaDc) + 2 * flagOf(b, kCbfLumaDc), m.lumaDc, m.lumaDcCount);
    if (m.lumaDcCount) cur.cbf |= 1u << kCbfLumaDc;
  }
  for (int32_t b8 = 0; b8 < 4; ++b8) {
    if (!(cbp & (1u << b8))) continue;
    if (m.transform8x8) {
      // A coded 8x8 block counts as coded for each of its 4x4 blocks.
      WriteResidual8x8Cabac(w, m.luma8[b8], m.lumaCount[4 * b8]);
      const int32_t r = (b8 >> 1) * 8 + (b8 & 1) * 2;
      cur.cbf |= 0x33u << r;
      continue;
    }
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t blk = b8 * 4 + k;
      const int32_t bx = kBlkX[blk], by = kBlkY[blk];
      const int32_t fa = bx > 0 ? (cur.cbf >> (by * 4 + bx - 1)) & 1 : flagOf(a, by * 4 + 3);
      const int32_t fb = by > 0 ? (cur.cbf >> ((by - 1) * 4 + bx)) & 1 : flagOf(b, 12 + bx);
      WriteResidualCabac(w, i16 ? kCatLumaAc : kCatLuma4x4, fa + 2 * fb, m.luma[blk], m.lumaCount[blk]);
      if (m.lumaCount[blk]) cur.cbf |= 1u << (by * 4 + bx);
    }
  }
  if (cbp >> 4) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t bit = kCbfChromaDc + c;
      WriteResidualCabac(w, kCatChromaDc, flagOf(a, bit) + 2 * flagOf(b, bit), m.chromaDc[c], m.chromaDcCount[c]);
      if (m.chromaDcCount[c]) cur.cbf |= 1u << bit;
    }
  }
  if ((cbp >> 4) == 2) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t base = 16 + 4 * c;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t bx = k & 1, by = k >> 1;
        const int32_t fa = bx > 0 ? (cur.cbf >> (base + by * 2)) & 1 : flagOf(a, base + by * 2 + 1);
        const int32_t fb = by > 0 ? (cur.cbf >> (base + bx)) & 1 : flagOf(b, base + 2 + bx);
        WriteResidualCabac(w, kCatChromaAc, fa + 2 * fb, m.chromaAc[4 * c + k], m.chromaAcCount[4 * c + k]);
        if (m.chromaAcCount[4 * c + k]) cur.cbf |= 1u << (base + k);
      }
    }
  }
  textureBits_ += w->BitCount() - header;
}

}  // namespace TLXVC
