// Frame pre-analysis: a cheap checkerboard motion search of each new picture
// against the previous reference, giving the frame's motion estimate, the
// motion histograms and, with weighted prediction, a fade detector that
// estimates explicit weights and decides whether weighting pays off.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/encoder/h264_encoder.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

// Ranking these small records instead of the blocks leaves the block array in scan order, which
// the final check in AnalyzeFrame needs when it steps through it by sixteens.
struct AnalysisRank {
  uint16_t cost, activity, blockIndex;
};

int CompareActivityDescending(const void* a, const void* b) {
  return static_cast<int>(static_cast<const AnalysisRank*>(b)->activity) -
         static_cast<int>(static_cast<const AnalysisRank*>(a)->activity);
}

int CompareCostAscending(const void* a, const void* b) {
  return static_cast<int>(static_cast<const AnalysisRank*>(a)->cost) -
         static_cast<int>(static_cast<const AnalysisRank*>(b)->cost);
}

// Search lambda of QP 30.
constexpr int32_t kAnalysisLambda = 115;
// Read with a stride of 0, so these 16 bytes serve as each row of a block: SAD against them is the
// sum of the samples and SSD the sum of their squares. A block wider than 16 would read past the
// end.
const uint8_t kZeros[16] = {0};
const uint8_t kGrey[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};

// Gives 65 bins. Division truncates towards zero, so -3 to 3 share bin 32; -127 lands in 1 and 127
// in 63, which leaves 0 and 64 to values out of range.
int32_t HistogramBin(int32_t v) { return v > 127 ? 64 : v < -127 ? 0 : v / 4 + 32; }

// HistogramBin of -127 to 127, by v + 127.
struct HistogramBins {
  uint8_t bin[255];
  HistogramBins() {
    for (int32_t v = -127; v <= 127; ++v) bin[v + 127] = static_cast<uint8_t>(HistogramBin(v));
  }
};
const HistogramBins kHistogramBins;

inline int32_t TabledHistogramBin(int32_t v) {
  // One unsigned compare covers both ends: v = -128 wraps to a huge k and takes bin 0, v = 128
  // gives k = 255 and takes bin 64.
  const uint32_t k = static_cast<uint32_t>(v + 127);
  return k < 255u ? kHistogramBins.bin[k] : v > 0 ? 64 : 0;
}

float RoundHalfAway(float x) { return x < 0.0f ? std::ceil(x - 0.5f) : std::floor(x + 0.5f); }

int32_t ClampByte(float x) {
  const float r = RoundHalfAway(x);
  // The limits are tested while the value is still a float, as converting one outside the int
  // range is undefined.
  return r < -128.0f ? -128 : r > 127.0f ? 127 : static_cast<int32_t>(r);
}

struct Sums {
  int64_t ref = 0, src = 0, refSq = 0, product = 0;
};

// Adds to out without clearing it, so one Sums can gather many blocks. A size of 8 or 16 picks
// entry 1 or 2 of the kernel tables.
void AddPairSums(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t size, Sums* out) {
  const DspTable& dsp = InitializedDsp();
  const int32_t cls = size >> 3;
  out->ref += dsp.sad[cls](ref, rs, kZeros, 0, size);
  out->src += dsp.sad[cls](src, ss, kZeros, 0, size);
  out->refSq += dsp.ssd[cls](ref, rs, kZeros, 0, size);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) out->product += src[y * ss + x] * ref[y * rs + x];
}

}  // namespace

void BlockPairSums8x8(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int64_t out[4]) {
  Sums s;
  AddPairSums(src, ss, ref, rs, 8, &s);
  out[0] = s.ref;
  out[1] = s.src;
  out[2] = s.refSq;
  out[3] = s.product;
}

void H264Encoder::AnalyzeFrame(FrameStore* p, FrameStore* r) {
  if (!p || !r || !sps_ || !pps_) return;
  EncoderPicture* pi = PictureInfo(p);
  const int32_t w = context_.width, h = context_.height, stride = context_.stride;
  const bool weighted = pps_->weighted_pred_flag != 0 && p->extraPlane && r->extraPlane;
  if (!pi->inY || w <= 32 || h <= 32) {
    // Too small for any analysed block: no estimate.
    analysisMad_ = 0;
    pi->lumaWeightFlag = pi->chromaWeightFlag = 0;
    return;
  }
  const DspTable& dsp = InitializedDsp();
  // With weighting the search compares the two extraPlane pictures, yet the sums and the check
  // further down apply its vectors to the real luma at the same coordinates.
  const uint8_t* S = weighted ? p->extraPlane : pi->inY;
  const int32_t ss = weighted ? stride : pi->lumaStride;
  const uint8_t* F = weighted ? r->extraPlane : r->luma;
  const int32_t level = SearchLevelForSpeed(settings_.speed);
  const int32_t gridW = (w - 32) / 16;
  // One block every 32 columns in each row of 16 (rows inside the picture's
  // 16-sample margin), each starting from the left block's vector and the
  // one gridW / 2 blocks before it.
  const size_t maxBlocks = static_cast<size_t>((h - 32 + 15) / 16) * static_cast<size_t>((w - 32 + 31) / 32);
  // Every block is written by the search before it is read: no clearing.
  std::unique_ptr<MotionSearchState::GridBlock[]> blocks(new MotionSearchState::GridBlock[maxBlocks]);
  // At 1280x720 a row holds 1279 / 32 = 39 blocks and gridW / 2 is also 39, so the second start
  // vector is that of the block above. 43 rows make maxBlocks 1677.
  const int32_t count = analysis_.SearchGrid(F, S, ss, kAnalysisLambda, level, gridW / 2, blocks.get());
  std::vector<AnalysisRank> ranks;
  if (weighted) ranks.resize(maxBlocks);
  int64_t sum = 0;
  MotionStats& ms = p->motionStats;
  for (int32_t k = 0; k < count; ++k) {
    const MotionSearchState::GridBlock& b = blocks[k];
    const int32_t c = (b.cost + 8) >> 4;
    sum += c;
    if (weighted) {
      const int32_t act = dsp.sad[2](S + static_cast<intptr_t>(b.y) * ss + b.x, ss, kGrey, 0, 16);
      ranks[k] = AnalysisRank{static_cast<uint16_t>(c > 32767 ? 32767 : c),
                              static_cast<uint16_t>(act > 65535 ? 65535 : act), static_cast<uint16_t>(k)};
    }
    if (ms.enabled) {
      ms.histX[TabledHistogramBin(b.vecX)] += 16;
      ms.histY[TabledHistogramBin(b.vecY)] += 16;
    }
  }
  if (ms.enabled) ms.count += 16 * count;
  ranks.resize(weighted ? static_cast<size_t>(count) : 0);
  if (count == 0) {
    analysisMad_ = 0;
    return;
  }
  analysisMad_ = static_cast<int32_t>(sum / count);
  pi->lumaWeightFlag = pi->chromaWeightFlag = 0;
  pi->weightReference = r;
  if (!weighted) return;
  // Weight estimate over the best-matching half of the most active half.
  qsort(ranks.data(), ranks.size(), sizeof(AnalysisRank), CompareActivityDescending);
  // Only the more active half is sorted again. Of 1677 blocks that is 838, and the 419 with the
  // lowest cost are used. qsort leaves the order of ties open, so equal keys may select other
  // blocks under another C library.
  qsort(ranks.data(), ranks.size() / 2, sizeof(AnalysisRank), CompareCostAscending);
  const int32_t selected = count / 4;
  Sums comp[3];
  const int32_t cs = context_.stride;
  for (int32_t i = 0; i < selected; ++i) {
    const MotionSearchState::GridBlock& b = blocks[ranks[i].blockIndex];
    const int32_t dx = b.vecX / 4, dy = b.vecY / 4;
    AddPairSums(pi->inY + static_cast<intptr_t>(b.y) * pi->lumaStride + b.x, pi->lumaStride,
                r->luma + static_cast<intptr_t>(b.y + dy) * stride + b.x + dx, stride, 16, &comp[0]);
    const intptr_t refAt = static_cast<intptr_t>((b.y + dy) / 2) * cs + (b.x + dx) / 2;
    if (pi->fourcc == kFourccI420) {
      const intptr_t srcAt = static_cast<intptr_t>(b.y / 2) * pi->chromaStride + b.x / 2;
      if (pi->inCb) AddPairSums(pi->inCb + srcAt, pi->chromaStride, r->cb + refAt, cs, 8, &comp[1]);
      if (pi->inCr) AddPairSums(pi->inCr + srcAt, pi->chromaStride, r->cr + refAt, cs, 8, &comp[2]);
    } else if ((pi->fourcc == kFourccNv12 || pi->fourcc == kFourccNv21) && pi->inCb) {
      alignas(16) uint8_t first[64], second[64];
      // The chroma samples are interleaved, so the byte offset is b.x made even, not b.x / 2. NV12
      // stores Cb first and NV21 Cr first, hence the swap below.
      dsp.deinterleaveChroma8x8(first, second, 8,
                                pi->inCb + static_cast<intptr_t>(b.y / 2) * pi->chromaStride + (b.x & ~1),
                                pi->chromaStride);
      const bool nv12 = pi->fourcc == kFourccNv12;
      AddPairSums(nv12 ? first : second, 8, r->cb + refAt, cs, 8, &comp[1]);
      AddPairSums(nv12 ? second : first, 8, r->cr + refAt, cs, 8, &comp[2]);
    }
  }
  // A format that neither branch handles leaves its chroma sums at zero; both means are then 0 and
  // it gets weight 1 and offset 0. With fewer than four blocks the loop is skipped, as n would be
  // 0.
  for (int32_t c = 0; c < 3 && selected > 0; ++c) {
    const float n = static_cast<float>(selected) * (c == 0 ? 256.0f : 64.0f);
    const float meanS = static_cast<float>(comp[c].src) / n, meanR = static_cast<float>(comp[c].ref) / n;
    if (std::fabs(meanS - meanR) < 1.0f) {
      pi->weight[c] = 1.0f;
      pi->offset[c] = 0.0f;
      continue;
    }
    if (!(meanS > 0.0f)) continue;
    // Least-squares fit of source = weight * reference + offset, by covariance over variance. A
    // nearly flat reference has no usable variance, so the weight stays 1 and the offset carries
    // the change. Reference mean 100, source mean 50, covariance 200 and variance 400 give weight
    // 0.5 and offset 0.
    const float varR = static_cast<float>(comp[c].refSq) / n - meanR * meanR;
    float wgt = std::fabs(varR) <= 10.0f ? 1.0f : (static_cast<float>(comp[c].product) / n - meanR * meanS) / varR;
    const float w64 = RoundHalfAway(64.0f * wgt);
    wgt = w64 <= -128.0f ? -2.0f : w64 < 127.0f ? w64 / 64.0f : 1.984375f;
    float off = meanS - wgt * meanR;
    // Shrinks the weight by a power of two: source mean 20, reference mean 100 and weight 1.5 give
    // offset -130, so the weight becomes 0.75 and the offset -55.
    if (off < -128.0f) {
      wgt = wgt / std::ldexp(1.0f, static_cast<int>(std::floor(-off / 128.0f)));
      off = meanS - wgt * meanR;
    }
    // The mirror case: source mean 200, reference mean 100 and weight 0.5 give 150, so the weight
    // doubles to 1 and the offset drops to 100.
    if (off > 127.0f) {
      wgt = wgt * std::ldexp(1.0f, static_cast<int>(std::floor(off / 127.0f)));
      off = meanS - wgt * meanR;
    }
    pi->weight[c] = wgt;
    pi->offset[c] = off;
  }
  const int32_t lw = ClampByte(64.0f * pi->weight[0]), lo = ClampByte(pi->offset[0]);
  alignas(64) uint8_t buffer[16 * 32];
  int64_t plain = 0, weightedSum = 0;
  int32_t checked = 0;
  // Tries the luma weight on every sixteenth block in scan order, whatever its rank: 105 of 1677.
  for (int32_t i = 0; 16 * i < count; ++i) {
    const MotionSearchState::GridBlock& b = blocks[16 * i];
    const uint8_t* src = pi->inY + static_cast<intptr_t>(b.y) * pi->lumaStride + b.x;
    // Weighting works in place, so the prediction is copied first and the reference picture stays
    // intact.
    dsp.copy[2](buffer, 32, r->luma + static_cast<intptr_t>(b.y + b.vecY / 4) * stride + b.x + b.vecX / 4,
                stride, 16);
    plain += dsp.sad[2](src, pi->lumaStride, buffer, 32, 16);
    if (lw != 64 || lo != 0) {
      dsp.weighted[3](buffer, 32, 6, lw, lo, 16);
      weightedSum += dsp.sad[2](src, pi->lumaStride, buffer, 32, 16);
    }
    ++checked;
  }
  int64_t result = plain;
  if (lw != 64 || lo != 0) {
    pi->lumaWeightFlag = plain > weightedSum ? 1 : 0;
    result = plain < weightedSum ? plain : weightedSum;
  }
  // Replaces the mean grid cost stored earlier with the mean SAD of the checked blocks, taken from
  // the better of the two predictions.
  analysisMad_ = static_cast<int32_t>(result / (checked > 0 ? checked : 1));
  if (pi->lumaWeightFlag)
    for (int32_t c = 1; c < 3; ++c)
      if (ClampByte(64.0f * pi->weight[c]) != 64 || ClampByte(pi->offset[c]) != 0) pi->chromaWeightFlag = 1;
}

}  // namespace TLXVC
