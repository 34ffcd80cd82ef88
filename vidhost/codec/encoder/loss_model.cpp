/*
 * Estimates, for every 4x4 block, how much distortion lost pictures are expected to leave at the
 * receiver, and turns that into a term for a mode's cost. Init sizes a ring of per-picture
 * records; StartFrame claims one, applies receiver feedback to the older ones and derives the
 * concealment vectors. The loss queries then read the maps of reference pictures, or of the
 * current picture for intra prediction, and UpdateMacroblock stores the result for each coded
 * macroblock. A macroblock's left and upper neighbours must therefore be updated before IntraLoss
 * is asked about it. Probabilities and weights are fixed point, with 1024 as 1.0.
 */
#include "codec/encoder/loss_model.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/common/inter_prediction.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

namespace {

// T[qp] = round(16 x 0.85 x 2^((qp - 12) / 3)): the SSD lambda of qp.
struct SsdLambdas {
  int32_t t[52];
  SsdLambdas() {
    // The value doubles every 3 qp: qp 12 gives 14 (13.6) and qp 15 gives 27 (27.2). The smallest
    // entry, at qp 0, rounds 0.85 up to 1, so Term never divides by zero.
    for (int32_t qp = 0; qp < 52; ++qp)
      t[qp] = static_cast<int32_t>(std::lround(16.0 * 0.85 * std::pow(2.0, (qp - 12) / 3.0)));
  }
};
const SsdLambdas kSsdLambdas;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A map value from its 64-bit sum (x 1024), rounded and saturated.
int32_t MapValue(int64_t scaled) {
  // Adding 512, half of 1024, rounds to the nearest: 1535 gives 1 and 1536 gives 2.
  const int64_t v = (scaled + 512) >> 10;
  return v > LossModel::kMaxDistortion ? LossModel::kMaxDistortion : static_cast<int32_t>(v);
}

// Resizes a vector without throwing; false when the memory is not there.
template <typename T>
bool Size(std::vector<T>* v, size_t n, T value) {
  try {
    v->assign(n, value);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Can be called again for new dimensions: it drops all earlier state first, and on failure leaves
// the model released, so that the queries return 0.
int32_t LossModel::Init(const EncoderSettings& s, int32_t widthMbs, int32_t heightMbs) {
  Release();
  widthMbs_ = widthMbs;
  heightMbs_ = heightMbs;
  // The default granularity 0 (and any other value) would divide by zero
  // or misplace blocks: the model needs one of 4, 8 and 16, and takes 16.
  granularity_ = s.concealmentGranularity == 4 || s.concealmentGranularity == 8 ? s.concealmentGranularity : 16;
  mode_ = s.concealmentMode;
  filterVectors_ = s.concealmentFilterMv != 0;
  // With a round trip below 1 the ring is sized by the reference count instead, and RegionLoss no
  // longer limits a reference's age.
  rttEnabled_ = s.rttMax >= 1;
  rttFrames_ = s.rttMax;
  // One slot per picture of the round trip; a reference older than the
  // ring has no map and counts as safe, so a longer round trip than the
  // ring holds changes nothing but the memory.
  ringSize_ = (rttEnabled_ ? (s.rttMax < kMaxRing ? s.rttMax : kMaxRing) : (s.refCount > 0 ? s.refCount : 1)) + 1;
  // A loss probability of 0.1 becomes 102 here.
  lossRate_ = static_cast<int32_t>(std::lround(s.lossProb * 1024.0f));
  // Weights beyond 1024 x 1.0 all saturate the maps within a few pictures.
  const float weight = s.lardoTempInteg < 1024.0f ? s.lardoTempInteg : 1024.0f;
  temporalWeight_ = static_cast<int32_t>(std::lround(weight * 1024.0f));
  // Exactly 0 selects the adaptive weight, which TemporalWeight then works out block by block in
  // place of the fixed one.
  adaptiveTemporal_ = s.lardoTempInteg == 0.0f;
  concealer_.Configure(mode_, granularity_, s.concealmentFilterMv, 4);
  const size_t mbs = static_cast<size_t>(widthMbs) * static_cast<size_t>(heightMbs), blocks = 16 * mbs;
  // Dimensions that are not positive take the same path as a failed allocation and also return
  // kErrNoMemory.
  bool ok = widthMbs > 0 && heightMbs > 0;
  try {
    ring_.resize(static_cast<size_t>(ringSize_));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  for (LossFrameRecord& r : ring_) {
    if (!ok) break;
    ok = Size(&r.distortionMap, blocks, 0) && Size(&r.concealmentMap, blocks, 0) &&
         Size(&r.mbTypes, mbs, uint8_t{0}) && Size(&r.refNumbers, blocks, 0) && Size(&r.vectors, 2 * blocks, int16_t{0});
  }
  ok = ok && Size(&currentMap_, blocks, 0) && Size(&holdCounters_, blocks, 0) &&
       Size(&concealVectors_, 2 * blocks, int16_t{0});
  if (!ok) {
    Release();
    return kErrNoMemory;
  }
  // Set last, so a partly allocated model is never used.
  ready_ = true;
  return kOk;
}

void LossModel::Release() {
  ready_ = false;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<LossFrameRecord>().swap(ring_);
  std::vector<int32_t>().swap(currentMap_);
  std::vector<int32_t>().swap(holdCounters_);
  std::vector<int16_t>().swap(concealVectors_);
  concealSource_ = nullptr;
}

// Reads a 4x4 block map at the place vector v (quarter samples) points to from block (bx, by),
// weighting the up to four blocks the displaced block overlaps by the area it covers. Fractions of
// a sample are dropped, positions outside the picture are clamped to its border blocks, and a null
// map counts as no loss.
int32_t LossModel::SampleMap(const int16_t v[2], int32_t bx, int32_t by, const int32_t* map, int32_t W, int32_t H,
                             int32_t w, int32_t h) {
  if (!map) return 0;
  const int32_t cols = 4 * W, rows = 4 * H;
  const int32_t ax = std::abs(v[0]) >> 2, ay = std::abs(v[1]) >> 2;
  int32_t value;
  if (ax == 0 && ay == 0) {
    value = map[Clamp(by, 0, rows - 1) * cols + Clamp(bx, 0, cols - 1)];
  } else {
    // First block and weights (out of 4) of each direction.
    auto span = [](int32_t b, int32_t a, bool negative, int32_t* first, int32_t* w0, int32_t* w1) {
      // q is the whole blocks moved and f the samples left over. Moving 5 samples left gives q = 1
      // and f = 1: the displaced block covers 1 sample of block b - 2 and 3 samples of block b -
      // 1, hence weights 1 and 3.
      const int32_t q = a >> 2, f = a & 3;
      if (!negative) {
        *first = b + q;
        *w0 = 4 - f;
        *w1 = f;
      } else {
        *first = b - q - 1;
        *w0 = f;
        *w1 = 4 - f;
      }
    };
    int32_t x0, wx0, wx1, y0, wy0, wy1;
    span(bx, ax, v[0] < 0, &x0, &wx0, &wx1);
    span(by, ay, v[1] < 0, &y0, &wy0, &wy1);
    // A first column or row below 0 becomes 0 and so does its neighbour.
    const int32_t xa = Clamp(x0, 0, cols - 1), xb = x0 < 0 ? 0 : Clamp(x0 + 1, 0, cols - 1);
    const int32_t ya = Clamp(y0, 0, rows - 1), yb = y0 < 0 ? 0 : Clamp(y0 + 1, 0, rows - 1);
    // The weights of the four blocks add up to 16. Each product is shifted down on its own, so
    // small values can vanish: four blocks of value 1 with weight 4 each give 0, not 1.
    value = ((map[ya * cols + xa] * wx0 * wy0) >> 4) + ((map[ya * cols + xb] * wx1 * wy0) >> 4) +
            ((map[yb * cols + xa] * wx0 * wy1) >> 4) + ((map[yb * cols + xb] * wx1 * wy1) >> 4);
  }
  // Scales the value of a 4x4 block to a w x h part of it: 100 with w = 2 and h = 4 gives 50.
  return ((value * w) >> 2) * h >> 2;
}

const LossFrameRecord* LossModel::Slot(int32_t n) const {
  if (!ready_ || n < 0) return nullptr;
  const LossFrameRecord& r = ring_[static_cast<size_t>(n % ringSize_)];
  // A slot is shared by all numbers with the same remainder, so the stored number decides. With 5
  // slots, picture 12 has taken the slot of picture 7, and asking for 7 then gives null.
  return r.displayNumber == n ? &r : nullptr;
}

LossFrameRecord* LossModel::SlotOf(int32_t n) { return const_cast<LossFrameRecord*>(Slot(n)); }

// Sums the loss over a region given in samples, one 4x4 block at a time. A ref of -1 means the
// current picture's own map, which holds only what the macroblocks updated so far have inherited.
int32_t LossModel::RegionLoss(const int16_t v[2], int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t ref) const {
  if (!ready_) return 0;
  const int32_t* map = nullptr;
  if (ref != -1) {
    if (rttEnabled_ && current_ - ref > rttFrames_) return 0;
    const LossFrameRecord* r = Slot(ref);
    // State 3 is the feedback that a picture arrived without error, so nothing is inherited from
    // it, whatever its map still says.
    if (!r || r->feedbackState == 3) return 0;
    map = r->distortionMap.data();
  } else {
    map = currentMap_.data();
  }
  int32_t sum = 0;
  for (int32_t row = y; row < y + height; row += 4)
    for (int32_t col = x; col < x + width; col += 4)
      sum += SampleMap(v, col / 4, row / 4, map, widthMbs_, heightMbs_, width < 4 ? width : 4, height < 4 ? height : 4);
  return sum;
}

int32_t LossModel::BlockLoss(int32_t bx, int32_t by, const int16_t v[2], int32_t ref) const {
  // Also with the round trip off: with RTT_MAX below 1 every inter block
  // gives 0.
  if (current_ - ref > rttFrames_) return 0;
  const LossFrameRecord* r = Slot(ref);
  if (!r || r->feedbackState == 3) return 0;
  return SampleMap(v, bx, by, r->distortionMap.data(), widthMbs_, heightMbs_, 4, 4);
}

int32_t LossModel::InterLoss(int32_t mbX, int32_t mbY, const int16_t mv[16][2], int32_t ref) const {
  if (!ready_) return 0;
  int32_t sum = 0;
  for (int32_t k = 0; k < 16; ++k) sum += BlockLoss(4 * mbX + (k & 3), 4 * mbY + (k >> 2), mv[k], ref);
  return sum;
}

int32_t LossModel::IntraLoss(int32_t mbX, int32_t mbY, int32_t intra16Mode, bool constrained, bool iSlice) const {
  if (!ready_ || constrained || iSlice) return 0;
  const bool useLeft = intra16Mode != 0, useTop = intra16Mode != 1;
  // Quarter samples: -16 is one 4x4 block to the left or up, so the regions below read the
  // neighbouring macroblock's nearest blocks.
  static const int16_t kLeft[2] = {-16, 0}, kTop[2] = {0, -16};
  const bool haveLeft = useLeft && mbX > 0, haveTop = useTop && mbY > 0;
  // The four border blocks stand for all sixteen of the macroblock, hence the factor 4. Border
  // sums of 40 and 20 give 160 and 80, averaged to 120 and returned as 240.
  const int32_t left = haveLeft ? 4 * RegionLoss(kLeft, 16 * mbX, 16 * mbY, 4, 16, -1) : 0;
  const int32_t top = haveTop ? 4 * RegionLoss(kTop, 16 * mbX, 16 * mbY, 16, 4, -1) : 0;
  int32_t e = left + top;
  if (haveLeft && haveTop) e /= 2;
  return 2 * e;
}

int64_t LossModel::Term(int32_t lambda, int32_t dloss, int32_t qp) {
  // The cast comes first so that the whole product is formed in 64 bits; the clamp keeps the table
  // index within 0 to 51.
  return static_cast<int64_t>(kCostWeight) * lambda * dloss / kSsdLambdas.t[Clamp(qp, 0, 51)];
}

// Index of the top-left 4x4 block of the concealment block that holds block i. With granularity 8,
// the block at column 5, row 3 maps to column 4, row 2.
int32_t LossModel::ConcealIndex(int32_t i) const {
  const int32_t cols = 4 * widthMbs_, s = granularity_ / 4;
  const int32_t x = i % cols, y = i / cols;
  return (y - y % s) * cols + (x - x % s);
}

void LossModel::StartFrame(const FrameStore* current, const FrameStore* previous, const FrameControl& control,
                           bool idr) {
  if (!ready_ || !current) return;
  // Has to come first: slot lookups, reference ages and the feedback pass below are all measured
  // against this number.
  current_ = current->displayNum;
  idr_ = idr;
  // Concealment copies from the previously coded picture (the motion-copy
  // concealment of mode 3 is simulated as mode 2).
  concealSource_ = previous && previous != current && previous->luma ? previous : nullptr;
  // Taking the slot evicts the picture that held it, which later lookups then no longer find.
  LossFrameRecord& slot = ring_[static_cast<size_t>((current_ < 0 ? 0 : current_) % ringSize_)];
  slot.displayNumber = current_;
  slot.feedbackState = 0;
  std::fill(slot.distortionMap.begin(), slot.distortionMap.end(), 0);
  std::fill(slot.concealmentMap.begin(), slot.concealmentMap.end(), 0);
  // Type 0 counts as intra. The slot's vectors and reference numbers are not cleared here, so this
  // is what keeps the passes over the types from reading the evicted picture's motion.
  std::fill(slot.mbTypes.begin(), slot.mbTypes.end(), uint8_t{0});
  std::fill(currentMap_.begin(), currentMap_.end(), 0);
  if (control.fdbkRcvdCount > 0 || control.fdbkLostCount > 0 || control.fdbkNoErrCount > 0) ApplyFeedback(control);
  std::fill(concealVectors_.begin(), concealVectors_.end(), int16_t{0});
  if (mode_ >= 2 && concealSource_) MakeConcealVectors();
}

// Extrapolates the source picture's motion to the current picture: one vector is estimated per
// concealment block, scaled by picture distance, optionally median filtered and then clamped.
void LossModel::MakeConcealVectors() {
  const LossFrameRecord* s = Slot(concealSource_->displayNum);
  if (!s) return;
  const int32_t cols = 4 * widthMbs_, rows = 4 * heightMbs_, step = granularity_ / 4;
  int64_t newest = INT32_MIN;
  bool anyInter = false;
  for (int32_t i = 0; i < cols * rows; ++i) {
    // Goes from 4x4 block index to macroblock index. With 20 macroblocks per row there are 80
    // columns, so block 170 is row 2, column 10 and lies in macroblock 2. Types above 25 are
    // inter.
    if (s->mbTypes[static_cast<size_t>((i / cols / 4) * widthMbs_ + (i % cols) / 4)] <= 25) continue;
    anyInter = true;
    if (s->refNumbers[static_cast<size_t>(i)] > newest) newest = s->refNumbers[static_cast<size_t>(i)];
  }
  const int64_t span = static_cast<int64_t>(concealSource_->displayNum) - newest;
  const int64_t dist = static_cast<int64_t>(current_) - concealSource_->displayNum;
  // Without inter blocks (or with a reference not older than the source)
  // the vectors stay zero.
  if (!anyInter || span <= 0) return;
  // The source's motion field as the estimator reads it: its recorded
  // types, vectors and reference numbers.
  FrameStore field = *concealSource_;
  field.mbInfo[kMapTypes] = const_cast<uint8_t*>(s->mbTypes.data());
  field.mbInfo[kMapVectors] = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(s->vectors.data()));
  field.mbInfo[kMapRefIds] = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(s->refNumbers.data()));
  const int32_t bw = cols / step, bh = rows / step;
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx) {
      int16_t v[2];
      concealer_.EstimateVector(v, bx, by, &field, static_cast<int32_t>(newest));
      // Scales from the source's distance to its reference to the current picture's distance to
      // the source. With source 10, newest reference 8 and current picture 11, a component of 12
      // becomes 12 * 1 / 2 = 6.
      for (int32_t c = 0; c < 2; ++c) v[c] = static_cast<int16_t>(v[c] * dist / span);
      for (int32_t y = by * step; y < (by + 1) * step; ++y)
        for (int32_t x = bx * step; x < (bx + 1) * step; ++x) {
          concealVectors_[static_cast<size_t>(2 * (y * cols + x))] = v[0];
          concealVectors_[static_cast<size_t>(2 * (y * cols + x) + 1)] = v[1];
        }
    }
  // Runs before the clamp, so the limits below hold for the vectors finally used.
  if (filterVectors_) concealer_.MedianFilter(concealVectors_.data(), cols, rows, 5);
  // The block stays at most two samples outside the picture on the left
  // and top.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x) {
      int16_t* v = &concealVectors_[static_cast<size_t>(2 * (y * cols + x))];
      const int32_t cx = x / step, cy = y / step;
      // On the right and bottom the block may start at most one sample past the picture's edge.
      // With granularity 16 and 20 blocks per row, column 1 allows -72 to 1220 quarter samples.
      v[0] = static_cast<int16_t>(Clamp(v[0], (-2 - granularity_ * cx) * 4, (granularity_ * (bw - cx) + 1) * 4));
      v[1] = static_cast<int16_t>(Clamp(v[1], (-2 - granularity_ * cy) * 4, (granularity_ * (bh - cy) + 1) * 4));
    }
}

// Builds in the concealed buffers what the receiver would show if this macroblock were lost, by
// motion compensating each concealment block from concealSource_, which must not be null. Where no
// vectors were derived they are zero, and the co-located block is taken.
void LossModel::ConcealMacroblock(int32_t mbX, int32_t mbY) {
  const DspTable& dsp = InitializedDsp();
  const int32_t g = granularity_, n = 16 / g, cols = 4 * widthMbs_, step = g / 4;
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const int32_t x4 = 4 * mbX + c * step, y4 = 4 * mbY + r * step;
      const int16_t* v = &concealVectors_[static_cast<size_t>(2 * (y4 * cols + x4))];
      PredictInterBlock(dsp, *concealSource_, context_->width, context_->height, context_->stride, 16 * mbX + c * g,
                        16 * mbY + r * g, g, g, v, concealedY_ + r * g * 16 + c * g,
                        concealedCb_ + (r * g / 2) * 8 + c * g / 2, concealedCr_ + (r * g / 2) * 8 + c * g / 2, 16, 8);
    }
}

// Weight, 1024 being 1.0, of the distortion a block inherits through its reference. It changes
// state in adaptive mode: each call counts the block's hold down by one, and an inter block stores
// its weight in temporalWeight_.
int32_t LossModel::TemporalWeight(int32_t i, bool inter, int32_t dConc, const int16_t v[2]) {
  if (!adaptiveTemporal_) return temporalWeight_;
  int32_t& hold = holdCounters_[static_cast<size_t>(i)];
  if (hold > 0) --hold;
  if (inter) {
    if (dConc > 1615) hold = rttFrames_ / 2;
    // While the hold lasts, slow motion gets the larger weight: a vector sum of 10 gives 1741 -
    // 310 = 1431, and from 24 on the result is 1024. An intra block gets the last stored weight,
    // which does no harm because its inherited distortion is 0.
    temporalWeight_ = hold == 0 ? 1024 : Clamp(1741 - 31 * (std::abs(v[0]) + std::abs(v[1])), 1024, 1741);
  }
  return temporalWeight_;
}

// Records the expected distortion of a macroblock once it is reconstructed, and the motion that
// later concealment and feedback work from. It needs StartFrame to have claimed the current
// picture's slot.
void LossModel::UpdateMacroblock(const LossMacroblock& m) {
  if (!ready_) return;
  LossFrameRecord* slot = SlotOf(current_);
  if (!slot) return;
  const bool inter = m.type > 25;
  if (concealSource_) ConcealMacroblock(m.mbX, m.mbY);
  const int32_t cols = 4 * widthMbs_, p = lossRate_;
  const LossFrameRecord* source = concealSource_ ? Slot(concealSource_->displayNum) : nullptr;
  const bool sourceInReach = source && current_ - concealSource_->displayNum <= rttFrames_;
  static const int16_t kZero[2] = {0, 0};
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t bx = k & 3, by = k >> 2, x4 = 4 * m.mbX + bx, y4 = 4 * m.mbY + by, i = y4 * cols + x4;
    const int16_t* v = inter ? m.mv[k] : kZero;
    const int32_t dProp = inter ? BlockLoss(x4, y4, v, m.refNumber) : 0;
    int32_t dConc = 0;
    // An IDR picture, or one without a source, gets no concealment distortion.
    if (concealSource_ && !idr_) {
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
          const int32_t d = m.reconY[(4 * by + y) * m.stride + 4 * bx + x] - concealedY_[(4 * by + y) * 16 + 4 * bx + x];
          dConc += d * d;
        }
      if (m.earlyChroma)
        for (int32_t y = 0; y < 2; ++y)
          for (int32_t x = 0; x < 2; ++x) {
            const int32_t o = (2 * by + y) * m.stride + 2 * bx + x, q = (2 * by + y) * 8 + 2 * bx + x;
            const int32_t dcb = m.reconCb[o] - concealedCb_[q], dcr = m.reconCr[o] - concealedCr_[q];
            dConc += dcb * dcb + dcr * dcr;
          }
    }
    // What the concealment itself inherits: the source's map, read from this block's own position
    // with the vector its concealment block shares.
    const int32_t dConcProp =
        sourceInReach ? SampleMap(&concealVectors_[static_cast<size_t>(2 * ConcealIndex(i))], x4, y4,
                                  source->distortionMap.data(), widthMbs_, heightMbs_, 4, 4)
                      : 0;
    const int64_t t = TemporalWeight(i, inter, dConc, m.mv ? m.mv[0] : kZero);
    // Inherited distortion weighted by the chance of arrival. With p = 102, t = 1024 and dProp =
    // 500 this is 922 * 500 = 461000. A dConc of 1000 and a dConcProp of 0 add 102000, and the map
    // value becomes 550.
    const int64_t received = (t - ((p * t) >> 10)) * dProp;
    slot->distortionMap[static_cast<size_t>(i)] =
        MapValue(static_cast<int64_t>(p) * (static_cast<int64_t>(dConcProp) + dConc) + received);
    slot->concealmentMap[static_cast<size_t>(i)] = dConc;
    // Only the received part, 450 in that example, since intra prediction in this picture builds
    // on neighbours taken as received.
    currentMap_[static_cast<size_t>(i)] = MapValue(received);
  }
  // The motion the concealment of later pictures estimates from, and that
  // feedback recomputes with: each concealment block's first vector and
  // reference.
  {
    slot->mbTypes[static_cast<size_t>(m.mbY * widthMbs_ + m.mbX)] = static_cast<uint8_t>(m.type);
    const int32_t step = granularity_ / 4;
    for (int32_t k = 0; k < 16; ++k) {
      // With granularity 8, block 7 (column 3, row 1) takes the vector of block 2 (column 2, row
      // 0).
      const int32_t bx = k & 3, by = k >> 2, first = (by - by % step) * 4 + (bx - bx % step);
      const size_t i = static_cast<size_t>((4 * m.mbY + by) * cols + 4 * m.mbX + bx);
      slot->vectors[2 * i] = inter ? m.mv[first][0] : 0;
      slot->vectors[2 * i + 1] = inter ? m.mv[first][1] : 0;
      slot->refNumbers[i] = inter ? m.refNumber : 0;
    }
  }
}

// Corrects the maps of pictures whose fate is now known, then recomputes the pictures coded after
// them. All marks are set before any map is touched, so a picture named in several lists is
// handled by its final state. context_ must be set by now.
void LossModel::ApplyFeedback(const FrameControl& control) {
  const int32_t p = lossRate_, cols = 4 * widthMbs_, blocks = cols * 4 * heightMbs_;
  const bool constrained = context_->pps && context_->pps->constrained_intra_pred_flag;
  // Ids that are negative or older than the ring have no slot and are
  // ignored; later lists win.
  auto mark = [&](const int32_t* ids, int32_t count, int32_t state) {
    for (int32_t k = 0; k < count && k < FrameControl::kMax; ++k)
      if (LossFrameRecord* r = SlotOf(ids[k])) r->feedbackState = state;
  };
  mark(control.fdbkNoErr, control.fdbkNoErrCount, 3);
  mark(control.fdbkLost, control.fdbkLostCount, 2);
  mark(control.fdbkRcvd, control.fdbkRcvdCount, 1);
  auto apply = [&](const int32_t* ids, int32_t count) {
    for (int32_t k = 0; k < count && k < FrameControl::kMax; ++k) {
      LossFrameRecord* e = SlotOf(ids[k]);
      if (!e || e->displayNumber == current_) continue;
      if (e->feedbackState == 3) {
        std::fill(e->distortionMap.begin(), e->distortionMap.end(), 0);
      } else if (e->feedbackState == 1) {
        for (int32_t i = 0; i < blocks; ++i) {
          int32_t& value = e->distortionMap[static_cast<size_t>(i)];
          const bool intra = e->mbTypes[static_cast<size_t>((i / cols / 4) * widthMbs_ + (i % cols) / 4)] <= 25;
          if (intra) {
            // Under constrained intra prediction a received intra block inherits nothing from
            // inter neighbours, so it is now free of loss.
            if (constrained) value = 0;
          } else {
            // Takes back the concealment part that UpdateMacroblock added. With p = 102 and a
            // concealment distortion of 1000 the share is 100, so a map value of 550 falls to 450.
            const int32_t share = (p * e->concealmentMap[static_cast<size_t>(i)] + 512) >> 10;
            value = value - share > 0 ? value - share : 0;
          }
        }
      } else if (e->feedbackState == 2) {
        // The loss is now certain, so the full concealment distortion replaces the estimate
        // weighted by probability.
        e->distortionMap = e->concealmentMap;
      } else {
        continue;
      }
      // The pictures coded since inherit the corrected map again.
      for (int32_t f = e->displayNumber + 1; f < current_; ++f) {
        LossFrameRecord* e2 = SlotOf(f);
        if (!e2) continue;
        for (int32_t i = 0; i < blocks; ++i) {
          if (e2->mbTypes[static_cast<size_t>((i / cols / 4) * widthMbs_ + (i % cols) / 4)] <= 25) continue;
          const size_t c = static_cast<size_t>(ConcealIndex(i));
          const int32_t ref = e2->refNumbers[c];
          // A block that refers to a picture older than the corrected one does not read its map,
          // so its value stands.
          if (ref < e->displayNumber) continue;
          const int16_t* v = &e2->vectors[2 * c];
          const int32_t dProp = RegionLoss(v, 4 * (i % cols), 4 * (i / cols), 4, 4, ref);
          const int32_t dConc = e2->concealmentMap[static_cast<size_t>(i)];
          const int64_t t = TemporalWeight(i, true, dConc, v);
          e2->distortionMap[static_cast<size_t>(i)] =
              MapValue(static_cast<int64_t>(p) * dConc + (t - ((p * t) >> 10)) * dProp);
        }
      }
    }
  };
  apply(control.fdbkNoErr, control.fdbkNoErrCount);
  apply(control.fdbkLost, control.fdbkLostCount);
  apply(control.fdbkRcvd, control.fdbkRcvdCount);
}

}  // namespace TLXVC
