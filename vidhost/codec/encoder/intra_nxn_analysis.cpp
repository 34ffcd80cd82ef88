// Intra 4x4 and Intra 8x8 analyses of the slice coder: per 4x4 (8x8)
// block the nine prediction modes are measured against the source with the
// candidate metric, the most probable mode is favoured by the bits it
// saves, and the chosen block is coded and reconstructed at once, since the
// next block predicts from it.
#include <cstring>

#include "codec/decoder/mb_parse.h"
#include "codec/encoder/intra_mode_choice.h"
#include "codec/encoder/slice_coder.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/intra_all_modes_4x4.h"
#include "codec/kernels/plain.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// Neighbours each mode needs (4x4 and 8x8): top 0x01, left 0x02, top-left
// 0x20.
const uint8_t kNeeds4x4[9] = {0x01, 0x02, 0, 0x01, 0x23, 0x23, 0x23, 0x01, 0x02};
// Distortion given to a mode whose neighbours are missing.
constexpr int32_t kUnavailable4x4 = 0xffff;
// The same for Intra 8x8 (its mode codes' bits are kModeBits8x8).
constexpr int32_t kUnavailable8x8 = 0xfffff;

inline int32_t ClampQp(int32_t qp) { return qp < 0 ? 0 : qp > 51 ? 51 : qp; }

// Neighbour flags of each 4x4 block (coding order) by the macroblock's
// neighbours nb (above 1, left 2, top-left 4, above-right 8): a block's
// above-right neighbour is there when it lies in the row above or was
// coded earlier.
struct BlockFlags4x4 {
  uint8_t f[16][16];
};
constexpr BlockFlags4x4 MakeBlockFlags4x4() {
  BlockFlags4x4 t{};
  for (int32_t nb = 0; nb < 16; ++nb)
    for (int32_t blk = 0; blk < 16; ++blk) {
      const int32_t bx = kBlkX[blk], by = kBlkY[blk];
      const bool top = nb & 1, left = nb & 2, topLeft = nb & 4, topRight = nb & 8;
      const bool haveL = bx > 0 || left, haveT = by > 0 || top;
      const bool corner = bx > 0 && by > 0 ? true : bx > 0 ? top : by > 0 ? left : topLeft;
      const bool aboveRight =
          by == 0 ? (bx < 3 ? top : topRight) : bx < 3 && kRasterToBlk[(by - 1) * 4 + bx + 1] < blk;
      t.f[nb][blk] =
          static_cast<uint8_t>((haveT ? 0x01 : 0) | (haveL ? 0x02 : 0) | (corner ? 0x20 : 0) | (aboveRight ? 0x40 : 0));
    }
  return t;
}
constexpr BlockFlags4x4 kBlockFlags4x4 = MakeBlockFlags4x4();

// Measures the nine modes of one n x n block whose neighbour flags are f
// (a mode whose neighbours are missing costs 16 x unavailable; the
// predictions go to trial, n * n bytes each), takes the most probable
// mode's bits back and returns the choice with its cost in *cost: DC wins a
// tie with vertical, later modes must be strictly cheaper. With every
// neighbour there, the all-modes kernel (when the level has one) predicts
// and measures the nine at once; a metric other than the SAD measures them
// again.
int32_t ChooseMode(IntraPredFn pred, IntraCostFn allModes, SadFn dist, SadFn sad, int32_t n, uint8_t* trial,
                   const uint8_t* rec, int32_t stride, const uint8_t* src, int32_t f, int32_t mpm, int32_t lambda,
                   int32_t unavailable, int32_t* cost) {
  int32_t c[9];
  if (allModes && (f & 0x23) == 0x23) {
    allModes(trial, rec, stride, f, src, 32, c);
    for (int32_t k = 0; k < 9; ++k) c[k] = 16 * (dist == sad ? c[k] : dist(src, 32, trial + n * n * k, n, n));
  } else if (!allModes && n == 4) {
    // The level without an all-modes kernel has the plain predictor: the
    // nine predictions come from one edge run.
    if (dist == sad) {
      PredictAndMeasureAll4x4(trial, rec, stride, f, src, 32, c);
      if ((f & 0x23) == 0x23) return CheapestOfNine(c, mpm, lambda, cost);
    } else {
      PredictAll4x4(trial, rec, stride, f);
      for (int32_t k = 0; k < 9; ++k) c[k] = dist(src, 32, trial + 16 * k, 4, 4);
    }
    for (int32_t k = 0; k < 9; ++k) c[k] = (f & kNeeds4x4[k]) != kNeeds4x4[k] ? 16 * unavailable : 16 * c[k];
  } else {
    for (int32_t k = 0; k < 9; ++k) {
      if ((f & kNeeds4x4[k]) != kNeeds4x4[k]) {
        c[k] = 16 * unavailable;
        continue;
      }
      pred(trial + n * n * k, n, rec, stride, k, f);
      c[k] = 16 * dist(src, 32, trial + n * n * k, n, n);
    }
  }
  c[mpm] -= kMostProbableSaving * lambda;
  int32_t choice = c[2] <= c[0] ? 2 : 0;
  for (int32_t k = 1; k < 9; ++k)
    if (k != 2 && c[k] < c[choice]) choice = k;
  *cost = c[choice];
  return choice;
}

// A 4x4 block's copy into the picture.
inline void Copy4x4(uint8_t* d, int32_t ds, const uint8_t* s) {
#pragma GCC unroll 4
  for (int32_t y = 0; y < 4; ++y) memcpy(d + y * ds, s + 4 * y, 4);
}

// The mode every block of neighbour macroblock n (null when it is outside
// the picture or the slice) gives the most probable mode, as
// NeighbourIntraMode, or kModesOfBlocks when each block gives its own.
constexpr int32_t kModesOfBlocks = 16;
inline int32_t WholeModeOf(const MbState* n, bool constrained) {
  if (!n) return -1;
  if (!n->intra) return constrained ? -1 : 2;
  return n->type != kModeINxN ? 2 : kModesOfBlocks;
}

}  // namespace

int32_t SliceCoder::NeighbourIntraMode(int32_t addr, int32_t nAddr, bool inside, int32_t raster,
                                       bool constrained) const {
  if (!inside) return -1;  // then in range: only the slice is checked
  const MbState& n = states_[nAddr];
  if (n.slice != sliceNum_) return -1;
  if (!n.intra) return constrained ? -1 : 2;
  if (n.type != kModeINxN) return 2;
  return n.predMode[raster];
}

int32_t SliceCoder::AnalyzeIntra4x4(MacroblockContext* mb, const CodecContext& ctx, int32_t addr, int32_t qp,
                                    int32_t flags, int64_t threshold, int64_t bound, CodedMacroblock* m,
                                    int32_t* bits, uint8_t* pred, Intra4x4Levels* levels) {
  const DspTable& dsp = InitializedDsp();
  const int32_t stride = ctx.stride;
  // Whether the macroblock has a column left of it (the loaded one's) and a
  // row above it, without dividing its address by the width.
  const bool hasLeft = mb->mbX > 0, hasTop = addr >= mbWidth_;
  const int32_t lambda = mb->metrics[1].lambda;
  // A block's cost is at least minus the most probable mode's saving: once
  // the cost so far, less that saving for every block still to come,
  // reaches bound, no way the blocks come out lets the candidate be taken.
  const int64_t saving = static_cast<int64_t>(kMostProbableSaving) * lambda;
  if (static_cast<int64_t>(kModeBits4x4) * lambda - 16 * saving >= bound) return -1;
  const SadFn dist = mb->metrics[1].dist[0];
  const bool constrained = ctx.pps->constrained_intra_pred_flag != 0;
  const int32_t speed = mb->params ? mb->params->speed : 7;
  const bool early = speed >= 9 && mb->metrics[2].kind == 0;
  const int32_t emptyBelow = 4 * kLambda[0][ClampQp(qp)];
  // The level without an all-modes kernel measures the nine SADs at once.
  const bool sadsAtOnce = !dsp.intraCost4x4 && dist == dsp.sad[0];
  const uint8_t* blockFlags = kBlockFlags4x4.f[(flags & 0x01) | (flags & 0x02) | (flags & 0x20 ? 4 : 0) |
                                               (flags & 0x40 ? 8 : 0)];
  // The block modes in a 5 x 5 raster: row 0 the neighbour above's bottom
  // row, column 0 the left neighbour's right column, block (bx, by) at
  // (bx + 1, by + 1). The left and upper modes of each block are then at
  // fixed offsets.
  const MbState* leftMb = hasLeft && Available(addr, addr - 1) ? &states_[addr - 1] : nullptr;
  const MbState* topMb = hasTop && Available(addr, addr - mbWidth_) ? &states_[addr - mbWidth_] : nullptr;
  // A neighbour other than an Intra NxN macroblock gives its four blocks
  // one mode; the row above's modes are then one store.
  int8_t modes[25];
  const int32_t topMode = WholeModeOf(topMb, constrained), leftMode = WholeModeOf(leftMb, constrained);
  if (topMode == kModesOfBlocks)
    memcpy(modes + 1, topMb->predMode + 12, 4);
  else
    memset(modes + 1, topMode, 4);
  for (int32_t i = 0; i < 4; ++i)
    modes[5 * (1 + i)] =
        leftMode == kModesOfBlocks ? leftMb->predMode[4 * i + 3] : static_cast<int8_t>(leftMode);
  uint8_t* const picY = mb->picY;
  const uint8_t* const srcY = mb->srcY;
  int64_t cost = static_cast<int64_t>(kModeBits4x4) * lambda;
  int32_t b = kModeBits4x4;
  m->codedLuma = 0;
  m->transform8x8 = 0;
  memset(m->lumaCount, 0, sizeof(m->lumaCount));
  alignas(16) uint8_t trial[9][16];
  // Unrolled: each block's place, offsets and flags are constants.
#pragma GCC unroll 16
  for (int32_t blk = 0; blk < 16; ++blk) {
    const int32_t bx = kBlkX[blk], by = kBlkY[blk];
    const int32_t f = blockFlags[blk];
    const int32_t at = 5 * by + bx + 6;
    const int32_t a = modes[at - 1], n = modes[at - 5];
    const int32_t mpm = a < 0 || n < 0 ? 2 : a < n ? a : n;
    uint8_t* rec = picY + by * 4 * stride + bx * 4;
    const uint8_t* src = srcY + by * 4 * 32 + bx * 4;
    int32_t chosenCost, choice;
    if (sadsAtOnce && (f & 0x23) == 0x23) {
      // Most blocks, without a call of the general chooser. With the top,
      // left and corner there, a block's above-right neighbour depends on
      // its place alone, except for the top row's last block: the flags
      // are then constants of the unrolled loop.
      const int32_t known = blk == 5 ? f : 0x23 | (kBlockFlags4x4.f[15][blk] & 0x40);
      int32_t sads[9];
      PredictAndMeasureAll4x4Inline(trial[0], rec, stride, known, src, 32, sads);
      choice = CheapestOfNine(sads, mpm, lambda, &chosenCost);
    } else {
      choice = ChooseMode(dsp.intraPred4x4, dsp.intraCost4x4, dist, dsp.sad[0], 4, trial[0], rec, stride, src, f,
                          mpm, lambda, kUnavailable4x4, &chosenCost);
    }
    modes[at] = static_cast<int8_t>(choice);
    m->intraModes[blk] = static_cast<int8_t>(choice);
    m->predictedModes[blk] = static_cast<int8_t>(mpm);
    if (choice == mpm) b -= kMostProbableSaving;
    cost += chosenCost;
    if (cost > threshold || cost - (15 - blk) * saving >= bound) return -1;
    const uint8_t* p = trial[choice];
    int16_t* coef = levels->coef[blk];
    int32_t last = -1;
    if (!(early && chosenCost < emptyBelow)) last = dsp.forwardQuant4x4(src, 32, p, 4, qp, 1, coef, &levels->mask[blk], nullptr);
    levels->last[blk] = static_cast<int8_t>(last);
    if (last < 0) {
      Copy4x4(rec, stride, p);
    } else {
      dsp.dequantIdctAdd4x4(coef, nullptr, qp, p, 4, rec, stride, last > 0 ? 1 : 0);
      m->codedLuma |= 1u << (blk >> 2);
    }
    if (pred) Copy4x4(pred + by * 4 * 16 + bx * 4, 16, p);
  }
  *bits = b;
  return cost > 0x7ffffff ? 0x7ffffff : static_cast<int32_t>(cost);
}

void TakeIntra4x4Levels(Intra4x4Levels* levels, CodedMacroblock* m) {
  for (int32_t blk = 0; blk < 16; ++blk) {
    const int32_t last = levels->last[blk];
    if (last >= 0)
      m->lumaCount[blk] = static_cast<uint8_t>(ToRunLevel4x4(levels->coef[blk], levels->mask[blk], 0, &m->luma[blk]));
  }
}

int32_t SliceCoder::AnalyzeIntra8x8(MacroblockContext* mb, const CodecContext& ctx, int32_t addr, int32_t qp,
                                    int32_t flags, int64_t threshold, CodedMacroblock* m, int32_t* bits,
                                    uint8_t* pred) {
  const DspTable& dsp = InitializedDsp();
  const int32_t stride = ctx.stride;
  // Whether the macroblock has a column left of it (the loaded one's) and a
  // row above it, without dividing its address by the width.
  const bool hasLeft = mb->mbX > 0, hasTop = addr >= mbWidth_;
  const int32_t lambda = mb->metrics[1].lambda;
  const SadFn dist = mb->metrics[1].dist[1];
  const bool constrained = ctx.pps->constrained_intra_pred_flag != 0;
  const int32_t speed = mb->params ? mb->params->speed : 7;
  const bool early = speed >= 9 && mb->metrics[2].kind == 0;
  const int32_t emptyBelow = 16 * kLambda[0][ClampQp(qp)];
  const bool left = flags & 0x02, top = flags & 0x01, topLeft = flags & 0x20, topRight = flags & 0x40;
  int8_t modes[4];
  int64_t cost = static_cast<int64_t>(kModeBits8x8) * lambda;
  int32_t b = kModeBits8x8;
  m->codedLuma = 0;
  m->transform8x8 = 1;
  memset(m->lumaCount, 0, sizeof(m->lumaCount));
  alignas(16) uint8_t trial[9][64];
  alignas(16) int16_t coef[64];
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = q & 1, qy = q >> 1;
    // Quadrant 2 sees quadrant 1 above right; quadrant 3 sees nothing there.
    const bool haveL = qx > 0 || left, haveT = qy > 0 || top;
    const bool corner = q == 0 ? topLeft : q == 1 ? top : q == 2 ? left : true;
    const bool aboveRight = q == 0 ? top : q == 1 ? topRight : q == 2;
    const int32_t f = (haveT ? 0x01 : 0) | (haveL ? 0x02 : 0) | (corner ? 0x20 : 0) | (aboveRight ? 0x40 : 0);
    // A neighbour with the 4x4 transform gives the mode of the 4x4 block
    // that touches this quadrant's top-left corner from the left (its
    // quadrant's top-right block) or from above (bottom-left block).
    const int32_t a = qx > 0 ? modes[q - 1]
                             : NeighbourIntraMode(addr, addr - 1, hasLeft, qy * 8 + 3, constrained);
    const int32_t n = qy > 0 ? modes[q - 2]
                             : NeighbourIntraMode(addr, addr - mbWidth_, hasTop, 12 + 2 * qx, constrained);
    const int32_t mpm = a < 0 || n < 0 ? 2 : a < n ? a : n;
    uint8_t* rec = mb->picY + qy * 8 * stride + qx * 8;
    const uint8_t* src = mb->srcY + qy * 8 * 32 + qx * 8;
    int32_t chosenCost;
    const int32_t choice =
        ChooseMode(dsp.intraPred8x8, dsp.intraCost8x8, dist, dsp.sad[1], 8, trial[0], rec, stride, src, f, mpm,
                   lambda, kUnavailable8x8, &chosenCost);
    modes[q] = static_cast<int8_t>(choice);
    for (int32_t k = 0; k < 4; ++k) {
      m->intraModes[4 * q + k] = static_cast<int8_t>(choice);
      m->predictedModes[4 * q + k] = static_cast<int8_t>(mpm);
    }
    if (choice == mpm) b -= kMostProbableSaving;
    cost += chosenCost;
    if (cost > threshold) return -1;
    const uint8_t* p = trial[choice];
    int32_t last = -1;
    if (!(early && chosenCost < emptyBelow)) last = dsp.forwardQuant8x8(src, 32, p, 8, qp, 1, coef);
    if (last < 0) {
      dsp.copy[1](rec, stride, p, 8, 8);
    } else {
      const uint8_t n8 = static_cast<uint8_t>(ToRunLevel8x8(coef, last, &m->luma8[q]));
      memset(m->lumaCount + 4 * q, n8, 4);
      dsp.dequantIdctAdd8x8(coef, qp, p, 8, rec, stride, last > 0 ? 1 : 0);
      m->codedLuma |= 1u << q;
    }
    if (pred) dsp.copy[1](pred + qy * 8 * 16 + qx * 8, 16, p, 8, 8);
  }
  *bits = b;
  return cost > 0x7ffffff ? 0x7ffffff : static_cast<int32_t>(cost);
}

}  // namespace TLXVC
