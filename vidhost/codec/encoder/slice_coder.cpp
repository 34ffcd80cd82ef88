#include "codec/encoder/slice_coder.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/shared_quant.h"
#include "codec/decoder/cavlc_tables.h"
#include "codec/decoder/mb_parse.h"
#include "codec/encoder/cavlc_writer.h"
#include "codec/encoder/vector_prediction.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// codeNum of each coded_block_pattern, by pattern, for intra and inter
// macroblocks: the Exp-Golomb to pattern tables inverted once.
struct CbpCodes {
  uint8_t intra[48];
  uint8_t inter[48];
  CbpCodes() : intra(), inter() {
    for (int32_t k = 0; k < 48; ++k) {
      if (kGolombToIntraCbp[k] < 48) intra[kGolombToIntraCbp[k]] = static_cast<uint8_t>(k);
      if (kGolombToInterCbp[k] < 48) inter[kGolombToInterCbp[k]] = static_cast<uint8_t>(k);
    }
  }
};

// Made when the program starts (from constant tables), so that each use
// reads it without a guard.
const CbpCodes kCbpCodes;

inline int32_t CbpCode(bool intra, uint32_t cbp) {
  return cbp < 48 ? (intra ? kCbpCodes.intra : kCbpCodes.inter)[cbp] : 0;
}

#if defined(__SSE2__)
// Where the luma and chroma AC blocks lie in a CodedMacroblock, as the
// offsets of the CAVLC list's entries (16-bit lanes).
struct EntryOffsets {
  uint16_t luma[16];
  uint16_t chromaAc[8];
  constexpr EntryOffsets() : luma(), chromaAc() {
    for (size_t k = 0; k < 16; ++k)
      luma[k] = static_cast<uint16_t>(offsetof(CodedMacroblock, luma) + k * sizeof(ResidualBlock));
    for (size_t k = 0; k < 8; ++k)
      chromaAc[k] = static_cast<uint16_t>(offsetof(CodedMacroblock, chromaAc) + k * sizeof(ResidualBlock));
  }
};
static_assert(sizeof(CodedMacroblock) <= 0xFFFF, "every block's offset fits an entry");
alignas(16) constexpr EntryOffsets kEntryOffsets;
#endif

// The blocks with levels (last position not 0xFF) among N = 8 or 16, as
// bits: the blocks are visited by their bits, so that one copy of the
// run-level conversion serves them all and no block without levels costs a
// test of its own.
template <int32_t N>
inline uint32_t BlocksWithLevels(const uint8_t* last) {
  static_assert(N == 8 || N == 16, "8 or 16 blocks");
#if defined(__SSE2__)
  const __m128i v = N == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(last))
                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(last));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(v)) & ((1u << N) - 1);
#else
  uint32_t bits = 0;
  for (int32_t b = 0; b < N; ++b) bits |= static_cast<uint32_t>(static_cast<int8_t>(last[b]) >= 0) << b;
  return bits;
#endif
}

// Puts the 4x4 blocks of `bits` (bit k: block k, coefficients coef + 16 k
// and zig-zag mask masks[k]) in run-level form from scan position First
// into out[k], their counts into counts[k]; with kScored, returns their
// decimation scores summed by quad, 8 bits a quad (quad q from bit 8 q).
// Out of line: its loop keeps its values in registers, apart from the
// residual coder's.
template <int32_t First, bool kScored>
__attribute__((noinline)) uint32_t BlocksToRunLevel(const int16_t* coef, const uint16_t* masks, uint32_t bits,
                                                    ResidualBlock* out, uint8_t* counts) {
  uint32_t scores = 0;
  for (; bits; bits &= bits - 1) {
    const int32_t k = __builtin_ctz(bits);
    const int32_t n = ToRunLevel4x4(coef + 16 * k, masks[k], First, out + k);
    counts[k] = static_cast<uint8_t>(n);
    if (kScored) scores += static_cast<uint32_t>(DecimationScore(out[k], n)) << (8 * (k >> 2));
  }
  return scores;
}

}  // namespace

int32_t SliceCoder::BeginPicture(const CodecContext& ctx) {
  mbWidth_ = ctx.MbWidth();
  const size_t count = static_cast<size_t>(mbWidth_) * static_cast<size_t>(ctx.height / 16);
  try {
    if (states_.size() == count) {
      // Only the slice is reset: a macroblock's coding fills every other
      // field of its state before anything reads them, and a state is read
      // for a neighbour or the deblocking only once it is in a slice.
      #pragma GCC unroll 4
      for (MbState& s : states_) s.slice = -1;
    } else {
      // Every state zero and in no slice, filled at once.
      MbState blank{};
      blank.slice = -1;
      states_.assign(count, blank);
    }
    // Far above the longest macroblock layer CAVLC can write.
    scratch_.resize(16384);
  } catch (...) {
    return kErrNoMemory;
  }
  sliceNum_ = -1;
  textureBits_ = 0;
  macroblockBits_ = 0;
  estimatedBits_ = 0;
  return kOk;
}

void SliceCoder::BeginSlice(const SliceRecord& slice, int32_t sliceQp) {
  qpPred_ = sliceQp;
  ++sliceNum_;
  sliceFirstMb_ = static_cast<int32_t>(slice.first_mb_in_slice);
  skipRun_ = 0;
  // A slice number's deblocking parameters are kept from picture to picture
  // (the pass reads only those of the slices its macroblocks are in) and
  // made again when the header's deblocking fields change.
  const size_t n = static_cast<size_t>(sliceNum_);
  if (sliceParams_.size() <= n) {
    sliceParams_.resize(n + 1);
    sliceParams_[n] = DeblockParamsOf(slice);
  } else if (!DeblockParamsMatch(sliceParams_[n], slice)) {
    sliceParams_[n] = DeblockParamsOf(slice);
  }
  pSlice_ = slice.slice_type % 5 == 0;
  ref_ = pSlice_ && slice.refCount0 > 0 ? slice.refList0[0] : nullptr;
  if (ref_ && !ref_->luma) ref_ = nullptr;
  refCount_ = static_cast<int32_t>(slice.num_ref_idx_l0_active_minus1) + 1;
  usableRefs_ = 0;
  for (int32_t i = 0; i < 32; ++i) {
    refs_[i] = pSlice_ && i < slice.refCount0 ? slice.refList0[i] : nullptr;
    if (refs_[i] && refs_[i]->luma && i == usableRefs_ && i < refCount_) ++usableRefs_;
  }
  cabac_ = nullptr;
}

void SliceCoder::EndSlice(BitWriter* bw) {
  if (pSlice_ && skipRun_ > 0) bw->PutUe(static_cast<uint32_t>(skipRun_));
  skipRun_ = 0;
}

void SliceCoder::PredictVector(int32_t addr, const PartialVectors& cur, int32_t bx, int32_t by, int32_t bw,
                               int32_t shape, int32_t part, int16_t out[2], int32_t refIdx) const {
  const int32_t x = mbX_;
  const bool hasTop = addr >= mbWidth_;
  // Neighbour blocks in locals. A neighbour macroblock inside the picture
  // is in range, so only its slice is checked.
  using Near = NearVector;
  const MbState* const states = states_.data();
  auto outside = [&](bool inside, int32_t a, int32_t raster) __attribute__((always_inline)) {
    return NeighbourBlock(states, sliceNum_, inside, a, raster);
  };
  auto inner = [&](int32_t r) __attribute__((always_inline)) { return DecidedBlock(cur, r); };
  // A (left), B (above), C (above right) or, when C is missing, D (above
  // left) of the block: in the macroblock to the left for the first column,
  // in the one above for the first row, above right past the last column
  // (not coded yet below the first row).
  const int32_t right = bx + bw;
  Near a = bx == 0 ? outside(x > 0, addr - 1, by * 4 + 3) : inner(by * 4 + bx - 1);
  Near b, c;
  if (by == 0) {
    b = outside(hasTop, addr - mbWidth_, 12 + bx);
    c = right == 4 ? outside(hasTop && x + 1 < mbWidth_, addr - mbWidth_ + 1, 12)
                   : outside(hasTop, addr - mbWidth_, 12 + right);
    if (c.ref == -2)
      c = bx == 0 ? outside(x > 0 && hasTop, addr - mbWidth_ - 1, 15) : outside(hasTop, addr - mbWidth_, 11 + bx);
  } else {
    b = inner((by - 1) * 4 + bx);
    c = right == 4 ? Near{-2, 0, 0} : inner((by - 1) * 4 + right);
    if (c.ref == -2) c = bx == 0 ? outside(x > 0, addr - 1, by * 4 - 1) : inner((by - 1) * 4 + bx - 1);
  }
  if (b.ref == -2 && c.ref == -2 && a.ref != -2) b = c = a;
  const int32_t r = refIdx;
  // The directional rules of 16x8 and 8x16 take one neighbour outright.
  const Near* dir = nullptr;
  if (shape == kModeP16x8) dir = part == 0 ? (b.ref == r ? &b : nullptr) : (a.ref == r ? &a : nullptr);
  if (shape == kModeP8x16) dir = part == 0 ? (a.ref == r ? &a : nullptr) : (c.ref == r ? &c : nullptr);
  if (dir) {
    out[0] = static_cast<int16_t>(dir->mv0);
    out[1] = static_cast<int16_t>(dir->mv1);
    return;
  }
  MedianOrOnlyMatch(a, b, c, r, out);
}

SliceCoder::InterZeroSads::InterZeroSads() {
  for (int32_t qp = 0; qp < 52; ++qp) {
    const int32_t ac = ZeroLevelSad4x4(qp, 0), dc = ChromaDcZeroBelow(qp, 0);
    luma[qp] = static_cast<int16_t>(ac);
    chroma[qp] = static_cast<int16_t>(ac < dc ? ac : dc);
  }
}

void SliceCoder::CodeEmptyFrom(CodedMacroblock* m, const ResidualPlanes& planes) const {
  CodeEmptyInter(m, planes.predY, planes.predStrideY, planes.predCb, planes.predCr, planes.predStrideC, planes.dstY,
                 planes.dstCb, planes.dstCr, planes.dstStride);
}

uint32_t SliceCoder::ChromaPlanesWithoutLevels(const ResidualPlanes& planes, uint32_t without) {
  if (without == 0)
    return ChromaPairWithoutLevels8x8(planes.srcCb, planes.srcCr, 32, planes.predCb, planes.predCr, planes.predStrideC,
                                      planes.qpCb, planes.qpCr, 0);
  if (without == 1)
    return ChromaWithoutLevels8x8(planes.srcCr, 32, planes.predCr, planes.predStrideC, planes.qpCr, 0) ? 3 : 1;
  return ChromaWithoutLevels8x8(planes.srcCb, 32, planes.predCb, planes.predStrideC, planes.qpCb, 0) ? 3 : 2;
}

void SliceCoder::CodeResidualPretested(CodedMacroblock* m, const ResidualPlanes& planes, bool intra,
                                       const int32_t* sadLambdas, int32_t lumaMargin, int32_t chromaMargin,
                                       uint32_t chromaWithoutLevels, int32_t lumaSad) {
  const bool earlyEmpty = sadLambdas != nullptr;
  // The planes' fields read where they are used, not held from the start
  // across the whole function.
  const int32_t &qp = planes.qp, &qpCb = planes.qpCb, &qpCr = planes.qpCr;
  const uint8_t *const &srcY = planes.srcY, *const &srcCb = planes.srcCb, *const &srcCr = planes.srcCr;
  const uint8_t *const &predY = planes.predY, *const &predCb = planes.predCb, *const &predCr = planes.predCr;
  uint8_t *const &dstY = planes.dstY, *const &dstCb = planes.dstCb, *const &dstCr = planes.dstCr;
  const int32_t &ps = planes.predStrideY, &pc = planes.predStrideC, &ds = planes.dstStride;
  const DspTable& dsp = *dsp_;
  const int32_t offClass = intra ? 1 : 0;
  // Chroma.
  {
    // Plane p's fields, read where they are used rather than gathered first.
#if !defined(__SSE2__)
    auto src = [&](int32_t p) { return p ? srcCr : srcCb; };
#endif
    auto pred = [&](int32_t p) { return p ? predCr : predCb; };
    auto dst = [&](int32_t p) { return p ? dstCr : dstCb; };
    auto qpc = [&](int32_t p) { return p ? qpCr : qpCb; };
    alignas(16) int16_t coef[2][64];
    alignas(16) int16_t dc[2][4];
    uint8_t lastPos[2][4];
    uint16_t masks[2][4];
    bool empty = !intra && earlyEmpty && ChromaEmptyBeforeTransform(sadLambdas, chromaMargin);
    memset(m->chromaAcCount, 0, sizeof(m->chromaAcCount));
    m->chromaDcCount[0] = m->chromaDcCount[1] = 0;
    if (!empty) {
      int32_t s = intra ? 7 : 0;
      uint32_t withoutLevels = chromaWithoutLevels;
#if defined(__SSE2__)
      // The planes not known to be without levels tested and quantised at
      // once.
      if (withoutLevels != 3)
        withoutLevels = ChromaLevels8x8(srcCb, srcCr, predCb, predCr, pc, qpCb, qpCr, offClass, withoutLevels, coef,
                                        lastPos, masks, dc);
#endif
      // Both planes without levels: nothing to score (the coefficients of
      // a plane without levels are not read).
      if (withoutLevels == 3) {
        empty = true;
      } else {
#pragma GCC unroll 2
        for (int32_t p = 0; p < 2; ++p) {
          if (withoutLevels >> p & 1) {
            memset(lastPos[p], 0xFF, 4);
            memset(dc[p], 0, sizeof(dc[p]));
            continue;
          }
#if !defined(__SSE2__)
          dsp.forwardQuant4x4Quad(src(p), 32, pred(p), pc, qpc(p), coef[p], lastPos[p], masks[p], offClass, dc[p],
                                  dc[p] + 2);
#endif
          const int32_t ldc = ChromaDcForwardQuant(dc[p], qpc(p), offClass);
          if (ldc >= 0) {
            m->chromaDcCount[p] = static_cast<uint8_t>(ToRunLevelChromaDc(dc[p], &m->chromaDc[p]));
            s = 7 + s;
          }
        }
        // The AC blocks with levels (block 4 p + b of both planes, bit by
        // bit) are scored from their masks until the planes are known to be
        // kept (a DC level keeps them at once); only kept blocks are put in
        // run-level form.
        const uint32_t acBlocks = BlocksWithLevels<8>(lastPos[0]);
        const int16_t* const blockCoef = coef[0];
        const uint16_t* const blockMask = masks[0];
        for (uint32_t bits = acBlocks; bits && s <= 6; bits &= bits - 1) {
          const int32_t k = __builtin_ctz(bits);
          s += DecimationScore4x4(blockCoef + 16 * k, blockMask[k], 1);
        }
        if (s <= 6) {
          empty = true;
        } else {
          BlocksToRunLevel<1, false>(blockCoef, blockMask, acBlocks, m->chromaAc, m->chromaAcCount);
        }
      }
    }
    if (empty) {
      // The counts are still 0: a DC level makes the planes kept, and AC
      // counts are set only then.
      m->codedChroma = 0;
      // The predictions as the reconstruction.
      CopyPlanePair<8, 8>(predCb, predCr, pc, dstCb, dstCr, ds);
    } else {
      // The AC counts of a plane as one word (a block has a count only
      // with levels past its DC, so its last position is then above 0).
      uint32_t planeCounts[2];
      memcpy(planeCounts, m->chromaAcCount, sizeof(planeCounts));
      const bool anyAc = (planeCounts[0] | planeCounts[1]) != 0;
      m->codedChroma = anyAc ? 32 : (m->chromaDcCount[0] || m->chromaDcCount[1]) ? 16 : 0;
#pragma GCC unroll 2
      for (int32_t p = 0; p < 2; ++p) {
        // A plane without DC levels has its DCs 0, dequantised as well.
        if (m->chromaDcCount[p]) ChromaDcDequant(dc[p], qpc(p));
        if (!planeCounts[p]) {
          if (m->chromaDcCount[p]) {
            AddDcBlocks8x8(pred(p), pc, dst(p), ds, dc[p]);
          } else {
            // No level at all: the prediction (the strides held, as the
            // stores could change the planes for the compiler).
            const uint8_t* from = pred(p);
            uint8_t* to = dst(p);
            const ptrdiff_t fromStride = pc, toStride = ds;
#pragma GCC unroll 8
            for (int32_t y = 0; y < 8; ++y) memcpy(to + y * toStride, from + y * fromStride, 8);
          }
          continue;
        }
        // A block has AC levels when it has a count (its levels are then
        // past its DC). With two blocks or more without, the plane's four
        // DCs are added at once and the blocks with AC reconstructed over
        // them, from the prediction.
        const uint8_t* counts = m->chromaAcCount + 4 * p;
        const bool dcFirst = (counts[0] == 0) + (counts[1] == 0) + (counts[2] == 0) + (counts[3] == 0) >= 2;
        if (dcFirst) AddDcBlocks8x8(pred(p), pc, dst(p), ds, dc[p]);
#pragma GCC unroll 2
        for (int32_t b = 0; b < 4; b += 2) {
          const int32_t by = (b >> 1) * 4;
          const bool left = counts[b] || !dcFirst, right = counts[b + 1] || !dcFirst;
          if (kPairReconstruction && left && right) {
            DequantIdctAddPair4(coef[p] + 16 * b, &dc[p][b], qpc(p), pred(p) + by * pc, pc, dst(p) + by * ds, ds);
            continue;
          }
          if (left)
            dsp.dequantIdctAdd4x4(coef[p] + 16 * b, &dc[p][b], qpc(p), pred(p) + by * pc, pc, dst(p) + by * ds, ds,
                                  counts[b] ? 1 : 0);
          if (right)
            dsp.dequantIdctAdd4x4(coef[p] + 16 * b + 16, &dc[p][b + 1], qpc(p), pred(p) + by * pc + 4, pc,
                                  dst(p) + by * ds + 4, ds, counts[b + 1] ? 1 : 0);
        }
      }
    }
  }
  // Luma.
  if (m->mode == kModeINxN) return;
  alignas(16) int16_t coef[16][16];
  uint8_t lastPos[16];
  uint16_t masks[16];
  memset(m->lumaCount, 0, sizeof(m->lumaCount));
  m->lumaDcCount = 0;
  m->codedLuma = 0;
  if (intra) {
    alignas(16) int16_t dc[16];
#pragma GCC unroll 4
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t qx = (q & 1) * 2, qy = (q >> 1) * 2;
      dsp.forwardQuant4x4Quad(srcY + qy * 4 * 32 + qx * 4, 32, predY + qy * 4 * ps + qx * 4, ps, qp, coef[4 * q],
                              lastPos + 4 * q, masks + 4 * q, 1, dc + 4 * qy + qx, dc + 4 * (qy + 1) + qx);
    }
    const uint32_t acBlocks = BlocksWithLevels<16>(lastPos);
    if (acBlocks) BlocksToRunLevel<1, false>(coef[0], masks, acBlocks, m->luma, m->lumaCount);
    m->codedLuma = acBlocks ? 15 : 0;
    const int32_t ldc = dsp.lumaDcForwardQuant(dc, qp);
    if (ldc >= 0) m->lumaDcCount = static_cast<uint8_t>(ToRunLevel(dc, kZigzag4x4, 0, ldc, &m->lumaDc));
    dsp.lumaDcDequant(dc, qp);
#pragma GCC unroll 4
    for (int32_t q = 0; q < 4; ++q) {
      const uint8_t* quadLast = lastPos + 4 * q;
      // A quad without AC levels adds each block's DC at once.
      if (static_cast<int8_t>(quadLast[0]) <= 0 && static_cast<int8_t>(quadLast[1]) <= 0 &&
          static_cast<int8_t>(quadLast[2]) <= 0 && static_cast<int8_t>(quadLast[3]) <= 0) {
        const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
        const int16_t* d = dc + (qy / 4) * 4 + qx / 4;
        const int16_t quadDc[4] = {d[0], d[1], d[4], d[5]};
        AddDcBlocks8x8(predY + qy * ps + qx, ps, dstY + qy * ds + qx, ds, quadDc);
        continue;
      }
#pragma GCC unroll 2
      for (int32_t b = 4 * q; b < 4 * q + 4; b += 2) {
        const int32_t x = kBlkX[b] * 4, y = kBlkY[b] * 4;
        int16_t* const blockDc = &dc[(y / 4) * 4 + x / 4];
        if (kPairReconstruction) {
          DequantIdctAddPair4(coef[b], blockDc, qp, predY + y * ps + x, ps, dstY + y * ds + x, ds);
          continue;
        }
        for (int32_t k = 0; k < 2; ++k)
          dsp.dequantIdctAdd4x4(coef[b + k], blockDc + k, qp, predY + y * ps + x + 4 * k, ps, dstY + y * ds + x + 4 * k,
                                ds, static_cast<int8_t>(lastPos[b + k]) > 0 ? 1 : 0);
      }
    }
    m->mode += static_cast<int32_t>(m->codedLuma & 12) + m->codedChroma / 4;
    return;
  }
  if (earlyEmpty && LumaEmptyBeforeTransform(sadLambdas, lumaMargin)) {
    dsp.copy[2](dstY, ds, predY, ps, 16);
    m->transform8x8 = 0;
    return;
  }
  if (m->transform8x8) {
    CodeInterLuma8x8(m, qp, srcY, predY, ps, dstY, ds);
    return;
  }
  // A SAD within the zero-level bound of a 4x4 block leaves no quad with a
  // level.
  if (zeroSads_.Luma(lumaSad, qp)) {
    dsp.copy[2](dstY, ds, predY, ps, 16);
    return;
  }
#if defined(__SSE2__)
  // Quantised at once, the prediction copied as the reconstruction first
  // (the coded blocks then overwrite it). No level: the prediction is the
  // reconstruction.
  if (!InterLumaLevels16x16(srcY, predY, ps, qp, dstY, ds, coef[0], lastPos, masks)) return;
#else
  // Many quads have no level at all: sums of absolute residuals within the
  // bound of a quad show it before any transform. The test leaves the
  // prediction as the reconstruction, which the coded blocks then
  // overwrite: no block or quad without residual is copied.
  const uint32_t withoutLevels = QuadsWithoutLevels16x16(srcY, 32, predY, ps, qp, dstY, ds);
  // No quad with a level: the prediction is the reconstruction.
  if (withoutLevels == 15) return;
#pragma GCC unroll 4
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
    if (withoutLevels >> q & 1) {
      // -1: no level (the coefficients of such blocks are not read).
      memset(lastPos + 4 * q, 0xFF, 4);
      continue;
    }
    dsp.forwardQuant4x4Quad(srcY + qy * 32 + qx, 32, predY + qy * ps + qx, ps, qp, coef[4 * q], lastPos + 4 * q,
                            masks + 4 * q, 0, nullptr, nullptr);
  }
#endif
  // The counts go to m at once (still 0 for blocks without levels); those
  // of dropped quads are cleared again.
  uint8_t* const counts = m->lumaCount;
  const uint32_t scores = BlocksToRunLevel<0, true>(coef[0], masks, BlocksWithLevels<16>(lastPos), m->luma, counts);
  // The four quads' scores summed in the top byte.
  if ((scores * 0x01010101u) >> 24 <= 6) {
    memset(counts, 0, 16);
    return;
  }
  // The quads and their pairs through one copy of the reconstruction (not
  // unrolled: fewer instruction-cache lines a macroblock).
#pragma GCC unroll 1
  for (int32_t q = 0; q < 4; ++q) {
    if ((scores >> 8 * q & 255) <= 4) {
      memset(counts + 4 * q, 0, 4);
      continue;
    }
    m->codedLuma |= 1u << q;
    // A quad without AC levels adds each block's dequantised DC at once
    // (a block without levels adds 0), when the four fit 16 bits.
    const uint8_t* quadLast = lastPos + 4 * q;
    if (static_cast<int8_t>(quadLast[0]) <= 0 && static_cast<int8_t>(quadLast[1]) <= 0 &&
        static_cast<int8_t>(quadLast[2]) <= 0 && static_cast<int8_t>(quadLast[3]) <= 0) {
      // The DC's dequantisation factor, normAdjust(0, 0) << qp / 6.
      static constexpr int32_t kDcNormAdjust[6] = {10, 11, 13, 14, 16, 18};
      const int32_t factor = kDcNormAdjust[qp % 6] << (qp / 6);
      int32_t v[4];
      bool fits = true;
#pragma GCC unroll 4
      for (int32_t k = 0; k < 4; ++k) {
        v[k] = quadLast[k] == 0 ? coef[4 * q + k][0] * factor : 0;
        fits &= v[k] >= -32768 && v[k] <= 32767;
      }
      if (fits) {
        const int16_t quadDc[4] = {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                                   static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3])};
        const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
        AddDcBlocks8x8(predY + qy * ps + qx, ps, dstY + qy * ds + qx, ds, quadDc);
        continue;
      }
    }
    // Blocks without levels are their prediction, in place after the test.
    // A pair of blocks with levels is reconstructed together.
#pragma GCC unroll 1
    for (int32_t b = 4 * q; b < 4 * q + 4; b += 2) {
      const int32_t x = kBlkX[b] * 4, y = kBlkY[b] * 4;
      const int32_t l0 = static_cast<int8_t>(lastPos[b]), l1 = static_cast<int8_t>(lastPos[b + 1]);
      if (kPairReconstruction && (l0 | l1) >= 0) {
        DequantIdctAddPair4(coef[b], nullptr, qp, predY + y * ps + x, ps, dstY + y * ds + x, ds);
        continue;
      }
      if (l0 >= 0)
        dsp.dequantIdctAdd4x4(coef[b], nullptr, qp, predY + y * ps + x, ps, dstY + y * ds + x, ds, l0 > 0 ? 1 : 0);
      if (l1 >= 0)
        dsp.dequantIdctAdd4x4(coef[b + 1], nullptr, qp, predY + y * ps + x + 4, ps, dstY + y * ds + x + 4, ds,
                              l1 > 0 ? 1 : 0);
    }
  }
}

void SliceCoder::CodeInterLuma8x8(CodedMacroblock* m, int32_t qp, const uint8_t* srcY, const uint8_t* predY,
                                  int32_t ps, uint8_t* dstY, int32_t ds) {
  const DspTable& dsp = *dsp_;
  alignas(16) int16_t coef[4][64];
  int32_t last[4], score[4] = {0, 0, 0, 0}, counts[4] = {0, 0, 0, 0};
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
    last[q] = dsp.forwardQuant8x8(srcY + qy * 32 + qx, 32, predY + qy * ps + qx, ps, qp, 0, coef[q]);
    if (last[q] < 0) continue;
    counts[q] = ToRunLevel8x8(coef[q], last[q], &m->luma8[q]);
    score[q] = DecimationScore8x8(m->luma8[q], counts[q]);
  }
  const bool empty = score[0] + score[1] + score[2] + score[3] <= 6;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
    if (empty || score[q] <= 4) {
      dsp.copy[1](dstY + qy * ds + qx, ds, predY + qy * ps + qx, ps, 8);
      continue;
    }
    m->codedLuma |= 1u << q;
    memset(m->lumaCount + 4 * q, counts[q], 4);
    dsp.dequantIdctAdd8x8(coef[q], qp, predY + qy * ps + qx, ps, dstY + qy * ds + qx, ds, last[q] > 0 ? 1 : 0);
  }
  if (!m->codedLuma) m->transform8x8 = 0;
}

int32_t SliceCoder::EstimateBitsCavlc(const CodedMacroblock& m, int32_t addr, bool pSlice) {
  if (m.mode == kModePSkip) return 0;
  BitWriter w{};
  w.start = scratch_.data();
  w.end = w.start + scratch_.size();
  w.Reset();
  const int32_t run = skipRun_;
  const int64_t texture = textureBits_;
  WriteMacroblockLayer(m, addr, pSlice, &w);
  skipRun_ = run;
  textureBits_ = texture;
  return static_cast<int32_t>(w.BitCount());
}

// The layer written in place: one call a macroblock.
__attribute__((flatten)) void SliceCoder::WriteMacroblock(const CodedMacroblock& m, int32_t addr, bool pSlice,
                                                          BitWriter* bw) {
  if (m.mode == kModePSkip) {
    ++skipRun_;
    return;
  }
  const int64_t start = bw->BitCount();
  WriteMacroblockLayer(m, addr, pSlice, bw);
  macroblockBits_ += bw->BitCount() - start;
}

inline void SliceCoder::WriteMacroblockLayer(const CodedMacroblock& m, int32_t addr, bool pSlice, BitWriter* bw) {
  // The header codes gathered in registers, handed back to bw before the
  // residual blocks.
  BitPacker out(bw);
  if (pSlice) {
    out.AddUe(static_cast<uint32_t>(skipRun_));
    skipRun_ = 0;
  }
  const bool intra = m.mode < kModeIPcm;
  const uint32_t cbp = m.codedLuma | static_cast<uint32_t>(m.codedChroma);
  // The blocks' coeff_token rows (CoeffTokenRow of their nC), found for all
  // of them at once before the first is listed.
  alignas(16) uint8_t nc[24];
  // The residual blocks in writing order, written at once: at most the
  // luma DC, 16 luma, 2 chroma DC and 8 chroma AC blocks, and the end entry.
  // Each entry gives its block by its offset in m.
  CavlcBlockRef blocks[28];
  CavlcBlockRef* next = blocks;
  const uint8_t* const base = reinterpret_cast<const uint8_t*>(&m);
  auto add = [&](const ResidualBlock& b, int32_t count, int32_t tokenRow, int32_t maxCoeff) {
    *next++ = {static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&b) - base),
               static_cast<uint8_t>(tokenRow + count + (maxCoeff == 15 ? kAcTokenRows : 0)),
               static_cast<int8_t>(count)};
  };
  // The luma blocks of the quadrants in coded (bits 0-3), four entries a
  // quadrant, their coeff_token rows from the raster rows of nc.
  auto addLuma = [&](uint32_t coded, int32_t maxCoeff) __attribute__((always_inline)) {
#if defined(__SSE2__)
    // All sixteen entries formed at once: nc's rows in block order (its
    // byte pairs 0 2 1 3 of each half), plus the counts and the AC rows,
    // interleaved with the counts and then with the offsets; each coded
    // quadrant's four stored with one move.
    const __m128i raster = _mm_load_si128(reinterpret_cast<const __m128i*>(nc));
    const __m128i rows = _mm_shufflehi_epi16(_mm_shufflelo_epi16(raster, 0xD8), 0xD8);
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.lumaCount));
    const __m128i tokens =
        _mm_add_epi8(_mm_add_epi8(rows, counts), _mm_set1_epi8(static_cast<char>(maxCoeff == 15 ? kAcTokenRows : 0)));
    const __m128i low = _mm_unpacklo_epi8(tokens, counts), high = _mm_unpackhi_epi8(tokens, counts);
    const __m128i at0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kEntryOffsets.luma));
    const __m128i at8 = _mm_load_si128(reinterpret_cast<const __m128i*>(kEntryOffsets.luma + 8));
    const __m128i quads[4] = {_mm_unpacklo_epi16(at0, low), _mm_unpackhi_epi16(at0, low), _mm_unpacklo_epi16(at8, high),
                              _mm_unpackhi_epi16(at8, high)};
#pragma GCC unroll 4
    for (int32_t q = 0; q < 4; ++q)
      if (coded >> q & 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next), quads[q]);
        next += 4;
      }
#else
    for (int32_t q = 0; q < 4; ++q) {
      if (!(coded >> q & 1)) continue;
      const int32_t r = (q >> 1) * 8 + (q & 1) * 2, b = 4 * q;  // raster index of its first block
      add(m.luma[b], m.lumaCount[b], nc[r], maxCoeff);
      add(m.luma[b + 1], m.lumaCount[b + 1], nc[r + 1], maxCoeff);
      add(m.luma[b + 2], m.lumaCount[b + 2], nc[r + 4], maxCoeff);
      add(m.luma[b + 3], m.lumaCount[b + 3], nc[r + 5], maxCoeff);
    }
#endif
  };
  auto readNeighbours = [&]() __attribute__((always_inline)) {
    const uint8_t* left = nullptr;
    const uint8_t* top = nullptr;
    // The column is the coded macroblock's (addr's): no division. A
    // neighbour inside the picture is in range: only its slice is checked.
    const MbState* const states = states_.data();
    if (mbX_ > 0 && states[addr - 1].slice == sliceNum_) left = states[addr - 1].nnz;
    if (addr >= mbWidth_ && states[addr - mbWidth_].slice == sliceNum_) top = states[addr - mbWidth_].nnz;
    PredictedCounts(states_[addr].nnz, left, top, nc);
    CoeffTokenRows(nc);
  };
  // One copy of each code's writing for all macroblock types: the fields
  // that differ by type first, then the pattern, the QP change and the
  // blocks.
  if (intra) {
    out.AddUe(static_cast<uint32_t>(m.mode + (pSlice ? 5 : 0)));
    if (m.mode == kModeINxN) {
      // prev_intra4x4_pred_mode_flag 1, or 0 and the remaining mode.
      for (int32_t b = 0; b < 16; ++b) {
        const int32_t mode = m.intraModes[b], pred = m.predictedModes[b];
        if (mode == pred)
          out.Add(1, 1);
        else
          out.Add(4, static_cast<uint32_t>(mode < pred ? mode : mode - 1));
      }
    }
    out.AddUe(static_cast<uint32_t>(m.chromaMode));
  } else {
    // mb_type (P16x16 0, as "1"), the sub-macroblock types, a reference
    // index per macroblock partition (te(v), one bit with two references)
    // and the vector differences.
    out.AddUe(static_cast<uint32_t>(m.mode - kModeP16x16));
    const int32_t parts = m.mode == kModeP16x16 ? 1 : MotionPartitionCount(m.mode, m.subType);
    if (m.mode >= kModeP8x8)
      for (int32_t q = 0; q < 4; ++q) out.AddUe(static_cast<uint32_t>(m.subType[q]));
    if (m.mode != kModeP8x8Ref0 && refCount_ >= 2) {
      const int32_t refParts = m.mode >= kModeP8x8 ? 4 : parts;
      for (int32_t p = 0; p < refParts; ++p) {
        const int32_t ref = m.ref[m.mode == kModeP16x8 ? 2 * p : p];
        if (refCount_ == 2)
          out.Add(1, ref ? 0u : 1u);
        else
          out.AddUe(static_cast<uint32_t>(ref));
      }
    }
    for (int32_t p = 0; p < parts; ++p) {
      out.AddSe(m.mvd[p][0]);
      out.AddSe(m.mvd[p][1]);
    }
  }
  const bool intra16 = intra && m.mode != kModeINxN;
  if (!intra16) {
    out.AddUe(static_cast<uint32_t>(CbpCode(intra, cbp)));
    if (!cbp) {
      out.Finish();
      return;
    }
  }
  out.AddSe(m.qpDelta);
  out.Finish();
  const int64_t before = bw->BitCount();
  readNeighbours();
  if (intra16) add(m.lumaDc, m.lumaDcCount, nc[0], 16);
  // Intra 16x16 codes all four quadrants' AC or none (codedLuma 15 or 0).
  addLuma(m.codedLuma, intra16 ? 15 : 16);
  if (m.codedChroma) {
    for (int32_t p = 0; p < 2; ++p) add(m.chromaDc[p], m.chromaDcCount[p], CoeffTokenRow(-1), 4);
    if (m.codedChroma == 32) {
#if defined(__SSE2__)
      // The eight AC entries at once, as the luma ones (nc's chroma rows are
      // in block order already).
      const __m128i counts = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.chromaAcCount));
      const __m128i tokens =
          _mm_add_epi8(_mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(nc + 16)), counts),
                       _mm_set1_epi8(static_cast<char>(kAcTokenRows)));
      const __m128i pairs = _mm_unpacklo_epi8(tokens, counts);
      const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(kEntryOffsets.chromaAc));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(next), _mm_unpacklo_epi16(at, pairs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 4), _mm_unpackhi_epi16(at, pairs));
      next += 8;
#else
      for (int32_t k = 0; k < 8; ++k) add(m.chromaAc[k], m.chromaAcCount[k], nc[16 + k], 15);
#endif
    }
  }
  *next = {0, 0, kCavlcListEnd};
  WriteCavlcBlocks(bw, base, blocks);
  textureBits_ += bw->BitCount() - before;
}

void SliceCoder::DeblockPicture(const CodecContext& ctx, FrameStore* picture) {
  if (!picture || !picture->luma || states_.empty()) return;
  const DeblockView view = {&InitializedDsp(), ctx.pps, picture, ctx.stride, mbWidth_, states_.data(),
                            sliceParams_.data(), static_cast<int32_t>(sliceParams_.size())};
  DeblockThresholds last;
  const int32_t rows = static_cast<int32_t>(states_.size()) / mbWidth_;
  for (int32_t y = 0; y < rows; ++y) DeblockMacroblockRow(view, y, &last);
}

}  // namespace TLXVC
