// The slice coder's macroblock decision: the candidates SPEED's mode flags
// allow are tried in a fixed order (in P slices P_Skip, P_L0_16x16 and,
// when the 16x16 search's sub-partition minima promise a gain, 16x8, 8x16
// and 8x8, each partition searched in every active reference from the
// predictor, the neighbours' vectors and the global motion between the
// pictures; then Intra 16x16, Intra 8x8 and Intra 4x4), each costed as
// 16 x distortion + lambda x bits with the candidate metric and compared
// with the decision metric (or, at SPEED 0 to 2, coded and compared by
// 16 x SSD + lambda x its real bits); the cheapest is coded, reconstructed
// and written.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include "codec/common/inter_prediction.h"
#include "codec/decoder/mb_parse.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/intra_mode_choice.h"
#include "codec/encoder/slice_coder.h"
#include "codec/encoder/vector_prediction.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

constexpr int32_t kNoCost = 0x7ffffff;  // 2^27 - 1: 16 times it still fits 32 bits
constexpr int64_t kNoBound = 0x7fffffffffffffffll;

// Bits of the Intra 16x16 mb_type codes and of intra_chroma_pred_mode by
// prediction mode, and the neighbours (top 0x01, left 0x02, top-left 0x20)
// each mode needs.
const int32_t kModeBits16x16[4] = {3, 3, 5, 5};
const int32_t kChromaModeBits[4] = {1, 3, 3, 5};
const uint8_t kNeeds16x16[4] = {0x01, 0x02, 0, 0x23};
const uint8_t kNeedsChroma[4] = {0, 0x02, 0x01, 0x23};
// The chroma measure of a mode the neighbours leave out: 16 times two of
// them and the mode's code cost more than any measured mode can.
constexpr int32_t kUnreported = 1 << 22;

// One inter trial: mode, vector and predictor per partition, prediction
// (each plane's made when the decision or the coding reads it).
struct InterTrial {
  int32_t mode;
  int32_t cost;
  int32_t bits;
  int8_t subType[4];  // 8x8 types: each quadrant's sub_mb_type
  int8_t ref[4];      // reference index per 8x8 quadrant
  bool lumaReady, chromaReady;
  // Where the predictions made lie: y (row stride 16), cb and cr (8), or,
  // for a whole macroblock's whole-sample vector, the reference itself
  // (the picture's row stride).
  const uint8_t* py;
  const uint8_t* pcb;
  const uint8_t* pcr;
  int32_t pys, pcs;
  // Per motion partition in decoding order (entries past the partitions
  // are not read).
  int16_t mv[16][2];
  int16_t mvp[16][2];
  alignas(16) uint8_t cb[64];
  alignas(16) uint8_t cr[64];
  alignas(16) uint8_t y[256];
};

// Copies what trial t holds: its partitions and the predictions made.
void KeepTrial(const InterTrial& t, InterTrial* out) {
  if (&t == out) return;
  // A whole macroblock's trial: one vector and predictor.
  memcpy(out, &t, offsetof(InterTrial, mv));
  if (t.mode == kModeP16x16 || t.mode == kModePSkip) {
    memcpy(out->mv[0], t.mv[0], sizeof(t.mv[0]));
    memcpy(out->mvp[0], t.mvp[0], sizeof(t.mvp[0]));
  } else {
    memcpy(out->mv, t.mv, sizeof(t.mv));
    memcpy(out->mvp, t.mvp, sizeof(t.mvp));
  }
  if (t.pcb == t.cb) {
    out->pcb = out->cb;
    out->pcr = out->cr;
    if (t.chromaReady) {
      memcpy(out->cb, t.cb, sizeof(t.cb));
      memcpy(out->cr, t.cr, sizeof(t.cr));
    }
  }
  if (t.py == t.y) {
    out->py = out->y;
    if (t.lumaReady) memcpy(out->y, t.y, sizeof(t.y));
  }
}

// Copies the predictions trial t holds (both made) into out.
void KeepPredictions(const InterTrial& t, InterTrial* out) {
  out->pys = t.pys;
  out->pcs = t.pcs;
  if (t.pcb == t.cb) {
    memcpy(out->cb, t.cb, sizeof(t.cb));
    memcpy(out->cr, t.cr, sizeof(t.cr));
    out->pcb = out->cb;
    out->pcr = out->cr;
  } else {
    out->pcb = t.pcb;
    out->pcr = t.pcr;
  }
  if (t.py == t.y) {
    memcpy(out->y, t.y, sizeof(t.y));
    out->py = out->y;
  } else {
    out->py = t.py;
  }
  out->lumaReady = out->chromaReady = true;
}

// The SADs of two 8x8 chroma blocks of the loaded source against
// predictions cb and cr of row stride ps, each plane's apart. Each source
// row holds a row of Cb and the same row of Cr, aligned: it is the SAD's
// memory operand against the two prediction rows, loaded together.
struct ChromaSads {
  int32_t cb, cr;
};
__attribute__((always_inline)) inline ChromaSads ChromaSadsAt(const DspTable& dsp, const uint8_t* srcCb,
                                                              const uint8_t* srcCr, const uint8_t* cb,
                                                              const uint8_t* cr, int32_t ps) {
#if defined(__SSE2__)
  static_cast<void>(dsp);
  static_cast<void>(srcCr);
  const intptr_t apart = cr - cb;
  auto row = [&](const uint8_t* p, int32_t r) __attribute__((always_inline)) {
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    const __m128i pred = _mm_castps_si128(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(p + apart)));
    return _mm_sad_epu8(pred, _mm_load_si128(reinterpret_cast<const __m128i*>(srcCb + 32 * r)));
  };
  const uint8_t* p = cb;
  __m128i acc = row(p, 0);
#pragma GCC unroll 7
  for (int32_t r = 1; r < 8; ++r) {
    p += ps;
    acc = _mm_add_epi64(acc, row(p, r));
  }
  return {_mm_cvtsi128_si32(acc), _mm_cvtsi128_si32(_mm_srli_si128(acc, 8))};
#else
  return {dsp.sad[1](srcCb, 32, cb, ps, 8), dsp.sad[1](srcCr, 32, cr, ps, 8)};
#endif
}
// The two planes' SADs added (as ChromaPairSad).
__attribute__((always_inline)) inline int32_t ChromaPairSadAt(const DspTable& dsp, const uint8_t* srcCb,
                                                              const uint8_t* srcCr, const uint8_t* cb,
                                                              const uint8_t* cr, int32_t ps) {
  const ChromaSads sads = ChromaSadsAt(dsp, srcCb, srcCr, cb, cr, ps);
  return sads.cb + sads.cr;
}

// The SAD of the loaded 16x16 source against a prediction of row stride ps
// (as Sad16x16).
inline int32_t Sad16x16At(const DspTable& dsp, const uint8_t* src, const uint8_t* pred, int32_t ps) {
  if (ps == 16) return Sad16x16(dsp, src, 32, pred);
#if defined(__SSE2__)
  // The source rows are aligned: each is the SAD's memory operand. Two
  // prediction rows a step from one address.
  const intptr_t s = ps;
  auto row = [&](const uint8_t* p, int32_t y) __attribute__((always_inline)) {
    return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(src + y * 32)));
  };
  const uint8_t* p = pred;
  __m128i acc = _mm_add_epi64(row(p, 0), row(p + s, 1));
#pragma GCC unroll 7
  for (int32_t y = 2; y < 16; y += 2) {
    p += 2 * s;
    acc = _mm_add_epi64(acc, _mm_add_epi64(row(p, y), row(p + s, y + 1)));
  }
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
  return dsp.sad[2](src, 32, pred, ps, 16);
#endif
}

// The bw x bh luma prediction (row stride 16) of the block at (px, py) with
// a vector mv the sub-sample refinement chose in ref. The refinement
// measured the block at mv in the reference's half-sample planes, so their
// samples there are built: a fractional position is read from them.
// Whole-sample vectors, a reference without planes and blocks reaching past
// the planes' area take PredictLumaBlock.
__attribute__((always_inline)) inline void PredictRefinedLuma(const DspTable& dsp, const FrameStore& ref, int32_t W,
                                                              int32_t H, int32_t stride, int32_t px, int32_t py,
                                                              int32_t bw, int32_t bh, const int16_t* mv,
                                                              uint8_t* dst) {
  const int32_t xi = px + (mv[0] >> 2), yi = py + (mv[1] >> 2), fx = mv[0] & 3, fy = mv[1] & 3;
  if ((fx | fy) == 0 || !ref.halfPel[0] || xi < -4 || yi < -4 || xi + bw + 1 > W + 4 || yi + bh + 1 > H + 4) {
    PredictLumaBlock(dsp, ref, W, H, stride, px, py, bw, bh, mv, dst, 16, kReferencePad);
    return;
  }
  const HalfPelPlaneSet planes = {ref.luma, ref.halfPel[0], ref.halfPel[1], ref.halfPel[2]};
  LumaFromHalfPelPlanes(dsp, planes, stride, xi, yi, fx, fy, bw, bh, dst, 16);
}

// Partition rectangles in samples, in decoding order.
struct Rect {
  uint8_t x, y, w, h;  // unsigned: the divisions by 4 and 8 are shifts
};
constexpr Rect kRects16x16[1] = {{0, 0, 16, 16}};
constexpr Rect kRects16x8[2] = {{0, 0, 16, 8}, {0, 8, 16, 8}};
constexpr Rect kRects8x16[2] = {{0, 0, 8, 16}, {8, 0, 8, 16}};
constexpr Rect kRects8x8[4] = {{0, 0, 8, 8}, {8, 0, 8, 8}, {0, 8, 8, 8}, {8, 8, 8, 8}};

int32_t PartCount(int32_t mode) {
  return mode == kModeP16x16 || mode == kModePSkip ? 1 : mode <= kModeP8x16 ? 2 : 4;
}

const Rect* RectsOf(int32_t mode) {
  return mode == kModeP16x8 ? kRects16x8 : mode == kModeP8x16 ? kRects8x16 : mode >= kModeP8x8 && mode <= kModeP8x8Ref0 ? kRects8x8 : kRects16x16;
}

// Length of ue(v).
int32_t UeBits(uint32_t v) {
  int32_t n = 0;
  for (uint32_t k = v + 1; k > 1; k >>= 1) ++n;
  return 2 * n + 1;
}

// Bits of ref_idx te(v) with n = num_ref_idx_l0_active_minus1.
int32_t RefBits(int32_t ref, int32_t n) { return n <= 1 ? n : UeBits(static_cast<uint32_t>(ref)); }

// A search start brought to whole samples; left out when the list is full
// or already holds a start within 7 quarter samples in both components.
// Inline: a searched block adds two to five.
__attribute__((always_inline)) inline void AddStart(MotionSearchState* st, int32_t x, int32_t y) {
  x &= ~3;
  y &= ~3;
  if (st->candidateCount >= MotionSearchState::kMaxCandidates) return;
  for (int32_t i = 0; i < st->candidateCount; ++i)
    if (abs(st->candidates[i][0] - x) <= 7 && abs(st->candidates[i][1] - y) <= 7) return;
  st->candidates[st->candidateCount][0] = x;
  st->candidates[st->candidateCount][1] = y;
  ++st->candidateCount;
}

// The vectors of a macroblock's motion partitions spread over its 16
// raster 4x4 blocks.
void BlockVectors(int32_t mode, const int8_t subType[4], const int16_t mv[16][2], int16_t out[16][2]) {
  if (mode == kModeP16x16 || mode == kModePSkip) {  // one vector for every block
    // Copied as one 32-bit pair, so that the stores need not wait on
    // reloads of mv (which out might alias).
    int16_t v[2];
    memcpy(v, mv[0], sizeof(v));
    for (int32_t b = 0; b < 16; ++b) memcpy(out[b], v, sizeof(v));
    return;
  }
  uint32_t split;  // the four sub_mb_types, zero when every quadrant is one 8x8 block
  memcpy(&split, subType, sizeof(split));
  if (mode == kModeP16x8 || mode == kModeP8x16 || split == 0) {
    // One vector per quadrant, gathered as 32-bit pairs before any store;
    // each quadrant's two rows of two blocks are two 64-bit stores.
    uint32_t q[4];
    if (mode == kModeP16x8 || mode == kModeP8x16) {
      uint32_t a, b;
      memcpy(&a, mv[0], sizeof(a));
      memcpy(&b, mv[1], sizeof(b));
      q[0] = a;
      q[1] = mode == kModeP16x8 ? a : b;
      q[2] = mode == kModeP16x8 ? b : a;
      q[3] = b;
    } else {
      memcpy(q, mv, sizeof(q));
    }
    for (int32_t k = 0; k < 4; ++k) {
      const uint64_t two = q[k] | static_cast<uint64_t>(q[k]) << 32;
      const int32_t first = (k >> 1) * 8 + (k & 1) * 2;
      memcpy(out[first], &two, sizeof(two));
      memcpy(out[first + 4], &two, sizeof(two));
    }
    return;
  }
  MotionRect rects[16];
  const int32_t parts = MotionPartitions(mode, subType, rects);
  for (int32_t p = 0; p < parts; ++p) {
    const MotionRect& r = rects[p];
    for (int32_t by = r.y / 4; by < (r.y + r.h) / 4; ++by)
      for (int32_t bx = r.x / 4; bx < (r.x + r.w) / 4; ++bx) {
        out[by * 4 + bx][0] = mv[p][0];
        out[by * 4 + bx][1] = mv[p][1];
      }
  }
}

// Bit i set when bytes[i] is nonzero (i < 16).
uint32_t NonzeroMask16(const uint8_t bytes[16]) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes a word: a byte's top bit is set when it is nonzero, moved to
  // its low bit, and the eight low bits gathered into the top byte by one
  // product (no two partial products meet in a bit).
  auto eight = [](const uint8_t* b) {
    uint64_t x;
    memcpy(&x, b, 8);
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t flags = ((((x & low7) + low7) | x) >> 7) & 0x0101010101010101ull;
    return static_cast<uint32_t>((flags * 0x0102040810204080ull) >> 56);
  };
  return eight(bytes) | eight(bytes + 8) << 8;
#else
  uint32_t mask = 0;
  for (int32_t i = 0; i < 16; ++i) mask |= (bytes[i] ? 1u : 0u) << i;
  return mask;
#endif
}

bool OutsideSmall(int32_t x, int32_t y) {
  x &= ~3;
  y &= ~3;
  return x < -7 || x > 7 || y < -7 || y > 7;
}

}  // namespace

int32_t MotionPartitions(int32_t mode, const int8_t subType[4], MotionRect out[16]) {
  if (mode < kModeP8x8 || mode > kModeP8x8Ref0) {
    const int32_t n = PartCount(mode);
    const Rect* rects = RectsOf(mode);
    for (int32_t p = 0; p < n; ++p)
      out[p] = {static_cast<int8_t>(rects[p].x), static_cast<int8_t>(rects[p].y), static_cast<int8_t>(rects[p].w),
                static_cast<int8_t>(rects[p].h)};
    return n;
  }
  int32_t n = 0;
  for (int32_t q = 0; q < 4; ++q) {
    const int8_t qx = static_cast<int8_t>((q & 1) * 8), qy = static_cast<int8_t>((q >> 1) * 8);
    switch (subType[q]) {
      case 1:  // 8x4: top, bottom
        out[n++] = {qx, qy, 8, 4};
        out[n++] = {qx, static_cast<int8_t>(qy + 4), 8, 4};
        break;
      case 2:  // 4x8: left, right
        out[n++] = {qx, qy, 4, 8};
        out[n++] = {static_cast<int8_t>(qx + 4), qy, 4, 8};
        break;
      case 3:  // 4x4 in raster order
        for (int32_t k = 0; k < 4; ++k)
          out[n++] = {static_cast<int8_t>(qx + (k & 1) * 4), static_cast<int8_t>(qy + (k >> 1) * 4), 4, 4};
        break;
      default:
        out[n++] = {qx, qy, 8, 8};
    }
  }
  return n;
}

int32_t MotionPartitionCount(int32_t mode, const int8_t subType[4]) {
  if (mode < kModeP8x8 || mode > kModeP8x8Ref0) return PartCount(mode);
  int32_t n = 0;
  for (int32_t q = 0; q < 4; ++q) n += subType[q] == 3 ? 4 : subType[q] == 1 || subType[q] == 2 ? 2 : 1;
  return n;
}

// Inline: the decision asks for it once a macroblock (only this file does).
inline int32_t SliceCoder::MacroblockQp(CodedMacroblock* m, int32_t qp, bool commit) {
  m->qpDelta = 0;
  const bool sendsQp = m->mode != kModePSkip && (m->codedLuma || m->codedChroma || (m->mode >= 1 && m->mode <= 24));
  if (!sendsQp) return qpPred_;
  int32_t d = qp - qpPred_;
  if (d < -26) d += 52;
  if (d > 25) d -= 52;
  m->qpDelta = d;
  if (commit) qpPred_ = qp;
  return qp;
}

// Inline: the decision fills one state a macroblock (only this file does).
__attribute__((always_inline)) inline void SliceCoder::FillState(const CodedMacroblock& m, int32_t addr, bool intra,
                                                                  int32_t mbQp) {
  MbState& s = states_[addr];
  s.slice = sliceNum_;
  s.type = static_cast<uint8_t>(m.mode);
  s.transform8x8 = m.transform8x8;
  s.cbp = static_cast<uint8_t>(m.codedLuma | static_cast<uint32_t>(m.codedChroma));
  s.qp = static_cast<int8_t>(mbQp);
  s.intra = intra ? 1 : 0;
  s.chromaMode = static_cast<uint8_t>(m.chromaMode);
  memset(s.predMode, 2, sizeof(s.predMode));
  if (m.mode == kModeINxN)
    for (int32_t b = 0; b < 16; ++b) s.predMode[kBlkY[b] * 4 + kBlkX[b]] = m.intraModes[b];
  // Raster order is coding order with the pairs of blocks 2-3 and 4-5, and
  // of 10-11 and 12-13, swapped (kRasterToBlk). Most macroblocks have no
  // luma coefficients: their counts and mask are stored as zeros outright.
  uint64_t countWords[2];
  memcpy(countWords, m.lumaCount, 16);
  if ((countWords[0] | countWords[1]) == 0) {
    memset(s.nnz, 0, 16);
    s.nzMask = static_cast<uint16_t>(intra ? 0xFFFF : 0);
  } else {
    memcpy(s.nnz, m.lumaCount, 16);
    memcpy(s.nnz + 2, m.lumaCount + 4, 2);
    memcpy(s.nnz + 4, m.lumaCount + 2, 2);
    memcpy(s.nnz + 10, m.lumaCount + 12, 2);
    memcpy(s.nnz + 12, m.lumaCount + 10, 2);
    s.nzMask = static_cast<uint16_t>(intra ? 0xFFFF : NonzeroMask16(s.nnz));
  }
  memcpy(s.nnz + 16, m.chromaAcCount, 8);
  if (intra) {
    // Reference -1 and zero vectors: vector prediction reads an intra
    // neighbour's from its state.
    memset(s.ref, -1, sizeof(s.ref));
    memset(s.refPic, -1, sizeof(s.refPic));
  } else {
    memcpy(s.ref, m.ref, sizeof(s.ref));
    // Gathered before they are stored: the byte stores might alias refs_ and
    // m, which would be read again for each. One look-up when the four
    // quadrants share the first reference.
    uint32_t four;
    memcpy(&four, m.ref, sizeof(four));
    int8_t pics[4];
    if (four == 0) {
      memset(pics, static_cast<int8_t>(refs_[0]->index), sizeof(pics));
    } else {
      for (int32_t i = 0; i < 4; ++i) pics[i] = static_cast<int8_t>(refs_[m.ref[i]]->index);
    }
    memcpy(s.refPic, pics, sizeof(pics));
  }
  // Every inter mode's partitions cover the sixteen blocks; a whole
  // macroblock's one vector is stored as two copies of the pair a word.
  if (intra) {
    memset(s.mv, 0, sizeof(s.mv));
  } else if (m.mode == kModeP16x16 || m.mode == kModePSkip) {
    uint32_t pair;
    memcpy(&pair, m.mv[0], sizeof(pair));
    const uint64_t two = pair | static_cast<uint64_t>(pair) << 32;
    for (int32_t b = 0; b < 16; b += 2) memcpy(s.mv[b], &two, sizeof(two));
  } else {
    BlockVectors(m.mode, m.subType, m.mv, s.mv);
  }
  s.cbf = 0;
  memset(s.mvdAbs, 0, sizeof(s.mvdAbs));
}

// The macroblock is loaded here rather than by a caller of its own, so that
// the load and the decision share one call's set-up.
void SliceCoder::CodeMacroblockAt(MacroblockContext* mb, const CodecContext& ctx, const SliceRecord& slice,
                                  int32_t addr, bool sliceStart, int32_t qp, BitWriter* bw) {
  if (addr < 0 || addr >= static_cast<int32_t>(states_.size()) || sliceNum_ < 0) return;
  const int32_t x = addr % mbWidth_, y = addr / mbWidth_;
  mb->LoadMacroblock(x, y, qp, sliceStart);
  sliceStart_ = sliceStart;
  mbX_ = x;
  const DspTable& dsp = *mb->search.dsp;  // the kernel table, taken when the buffers were allocated
  const PicParamSet* pps = ctx.pps;
  const int32_t stride = ctx.stride;
  const bool pSlice = slice.slice_type == 0 || slice.slice_type == 5;  // P (slice types 0 to 9)
  const int32_t modeFlags = mb->modeFlags;
  int32_t qpCb, qpCr;
  mb->ChromaQps(qp, pps->chroma_qp_index_offset, pps->second_chroma_qp_index_offset, &qpCb, &qpCr);
  const int32_t speed = mb->speed;
  const MetricConfig& cm = mb->metrics[1];
  // Under the full rate-distortion decision (kind 2) the analyses compare
  // with the candidate metric among themselves, and every candidate that
  // passes a pre-check is coded and costed by its real bits.
  const bool fullRd = mb->fullRd;
  const int32_t rdLambda = mb->metrics[2].lambda;
  const MetricConfig& dm = fullRd ? cm : mb->metrics[2];
  const bool withChroma = mb->decisionChroma;
  const bool sameKind = mb->sameKind;
  const int32_t lambda = cm.lambda;

  enum Kind { kNone, kInter, kIntra16, kIntra8, kIntra4 };
  // The 8x8 transform (High streams, which are CABAC).
  const bool transform8x8 = pps->transform_8x8_mode_flag && pps->entropy_coding_mode_flag;
  // Whether a candidate's decision cost is its candidate cost plus costs of
  // zero or more (the chroma's, the intra surcharge), so that a candidate
  // cost reaching the best decision cost rules the candidate out.
  const bool costBounds = !fullRd && sameKind && !lossModel_;

  // What the closures below share, gathered in one object so that each of
  // them holds one pointer to it rather than one per local it reads (they
  // are set up for every macroblock). The best candidate's costs and kind,
  // the chroma and Intra 16x16 modes and the skip vector live in it, under
  // the names the function uses.
  struct Shared {
    SliceCoder* coder;
    const DspTable* dsp;
    MacroblockContext* mb;
    const PicParamSet* pps;
    const CodecContext* ctx;
    const SliceRecord* slice;
    const MetricConfig* cm;
    const MetricConfig* dm;
    int32_t x, y, stride, qp, qpCb, qpCr, speed, modeFlags, lambda;
    int32_t flags;  // the intra neighbours (top 0x01, left 0x02, top-left 0x20); -1 until found
    bool topRight;  // and the top-right one
    bool pSlice, fullRd, withChroma, sameKind, transform8x8, chromaDone;
    bool chromaUnpredicted;  // the chosen chroma mode's predictions are not made yet
    bool cbMeasured;         // chromaSads[0] holds the Cb plane's measures
    int64_t chromaFloor;     // and, once a bound is refused, a cost the chroma's is not below
    int32_t chromaSads[2][4];
    int64_t bestJ;
    int32_t bestCost;
    Kind bestKind;
    // The kept inter candidate's Cb and Cr SADs where the decision measured
    // them, else -1 (set with the candidate, outside the full decision).
    ChromaSads keptChromaSads;
    // The skip trial's luma SAD where its cost measured it, else -1.
    int32_t skipSad;
    int32_t predMode, chromaMode, chromaCost, chromaBits;
    int16_t skipMv[2];
    // The intra analyses' buffers, here so that the closures reach them
    // through the one pointer rather than by pointers stored per macroblock.
    CodedMacroblock m4, m8;
    Intra4x4Levels levels4;
    alignas(16) uint8_t i16[4 * 256];
    alignas(16) uint8_t cpred[2][4 * 64];
  };
  Shared sh;
  sh.coder = this;
  sh.dsp = &dsp;
  sh.mb = mb;
  sh.pps = pps;
  sh.ctx = &ctx;
  sh.slice = &slice;
  sh.cm = &cm;
  sh.dm = &dm;
  sh.x = x;
  sh.y = y;
  sh.stride = stride;
  sh.qp = qp;
  sh.qpCb = qpCb;
  sh.qpCr = qpCr;
  sh.speed = speed;
  sh.modeFlags = modeFlags;
  sh.lambda = lambda;
  sh.pSlice = pSlice;
  sh.fullRd = fullRd;
  sh.withChroma = withChroma;
  sh.sameKind = sameKind;
  sh.transform8x8 = transform8x8;
  sh.bestJ = kNoCost;
  sh.bestCost = kNoCost;  // candidate cost of the retained candidate
  sh.bestKind = kNone;
  int64_t& bestJ = sh.bestJ;
  int32_t& bestCost = sh.bestCost;
  Kind& bestKind = sh.bestKind;

  // Decision cost of a candidate: its own cost when both metrics agree,
  // else its prediction measured again with the decision metric.
  auto decision = [&sh](int32_t cost, int32_t bits, const uint8_t* py, int32_t pys, const uint8_t* pcb,
                        const uint8_t* pcr, int32_t pcs, int32_t chromaCost, int32_t chromaBits, bool intra,
                        int32_t dloss) __attribute__((always_inline)) {
    const MetricConfig& dm = *sh.dm;
    const MacroblockContext* mb = sh.mb;
    int64_t j;
    if (sh.sameKind) {
      j = static_cast<int64_t>(cost) + (sh.withChroma ? chromaCost : 0);
    } else {
      int64_t d = dm.dist[2](mb->srcY, 32, py, pys, 16);
      int64_t b = bits;
      if (sh.withChroma) {
        d += dm.dist[1](mb->srcCb, 32, pcb, pcs, 8) + dm.dist[1](mb->srcCr, 32, pcr, pcs, 8);
        b += chromaBits;
      }
      j = 16 * d + static_cast<int64_t>(dm.lambda) * b;
    }
    // The intra mb_type codes are longer in P slices.
    if (intra && !sh.fullRd) j += static_cast<int64_t>(dm.lambda) * (sh.pSlice ? 5 : 1);
    // With LARDO, the distortion a receiver is expected to see after
    // losses.
    if (sh.coder->lossModel_ && j <= kNoCost - 1) j += LossModel::Term(dm.lambda, dloss, sh.qp);
    return j;
  };

  // Intra prediction sees neighbours of this slice (only intra ones with
  // constrained intra prediction). A slice is a raster run of macroblocks
  // from its first: a neighbour inside the picture, which lies before this
  // macroblock, is in it iff its address is not below the slice's first.
  // Only constrained intra prediction reads the neighbours' states. They
  // are found once an intra candidate is analysed (most macroblocks analyse
  // none); the neighbours' states do not change meanwhile.
  sh.flags = -1;
  sh.topRight = false;
  auto findIntraNeighbours = [&sh]() __attribute__((always_inline)) {
    if (sh.flags >= 0) return;
    const SliceCoder& coder = *sh.coder;
    const int32_t x = sh.x, width = coder.mbWidth_;
    const int32_t addr = sh.y * width + x;
    // How far the slice reaches back from this macroblock.
    const int32_t back = addr - coder.sliceFirstMb_;
    // (back >= width - 1 with a top-right neighbour's column, or back >=
    // width, puts the macroblock below the top row.)
    int32_t flags = (x > 0 && back >= 1 ? 0x02 : 0) | (back >= width ? 0x01 : 0) |
                    (x > 0 && back >= width + 1 ? 0x20 : 0);
    bool topRight = x + 1 < width && back >= width - 1;
    if (sh.pps->constrained_intra_pred_flag) {
      const MbState* const here = coder.states_.data() + addr;
      if ((flags & 0x02) && !here[-1].intra) flags &= ~0x02;
      if ((flags & 0x01) && !here[-width].intra) flags &= ~0x01;
      if ((flags & 0x20) && !here[-width - 1].intra) flags &= ~0x20;
      if (topRight && !here[-width + 1].intra) topRight = false;
    }
    sh.flags = flags;
    sh.topRight = topRight;
  };

  // Intra chroma mode, measured once for every intra candidate.
  uint8_t (&cpred)[2][4 * 64] = sh.cpred;
  sh.chromaMode = 0;
  sh.chromaCost = 0;
  sh.chromaBits = 1;
  sh.chromaDone = false;
  sh.chromaUnpredicted = false;
  sh.cbMeasured = false;
  int32_t& chromaMode = sh.chromaMode;
  int32_t& chromaCost = sh.chromaCost;
  int32_t& chromaBits = sh.chromaBits;
  // The cheapest Cb-only cost of the Cb plane's measures.
  auto cbFloorOf = [](const int32_t (&cb)[4], int32_t lambda) __attribute__((always_inline)) {
    int32_t cbOnly = 0x7fffffff;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t c = lambda * kChromaModeBits[k] + 16 * cb[k];
      cbOnly = c < cbOnly ? c : cbOnly;
    }
    return cbOnly;
  };
  // The chroma mode of both planes' measures, every available mode measured:
  // the cheapest (the first of equals).
  auto chooseChroma = [&sh]() __attribute__((always_inline)) {
    const int32_t(&sads)[2][4] = sh.chromaSads;
    const int32_t lambda = sh.lambda;
    int32_t best = 0x7fffffff, mode = 0;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t c = lambda * kChromaModeBits[k] + 16 * (sads[0][k] + sads[1][k]);
      if (c < best) {
        best = c;
        mode = k;
      }
    }
    sh.chromaMode = mode;
    sh.chromaCost = best;
    sh.chromaBits = kChromaModeBits[mode];
  };
  // A caller that can use only a chroma cost below bound gets false, with
  // the mode left unchosen, when the Cb plane's measures alone reach it
  // (the modes measured at once); a later call measures the Cr plane unless
  // the Cb floor reaches its bound too.
  auto measureChroma = [&sh, &cbFloorOf, &chooseChroma](int64_t bound) {
    const DspTable& dsp = *sh.dsp;
    const MetricConfig& cm = *sh.cm;
    const MacroblockContext* mb = sh.mb;
    uint8_t (*cpred)[4 * 64] = sh.cpred;
    const int32_t flags = sh.flags, stride = sh.stride, lambda = sh.lambda;
    int32_t chromaMode = 0;
    int32_t best = 0x7fffffff;
    // With every neighbour there and the SAD as metric, the all-modes
    // kernel predicts and measures the four modes of a plane at once (its
    // entry, absent from most tables, is tested first).
    int32_t (&sads)[2][4] = sh.chromaSads;
    const bool allModes = dsp.intraCostChroma && (flags & 0x23) == 0x23 && cm.dist[1] == dsp.sad[1];
    // Without it, where the SAD kernels keep the predictions in registers,
    // every available mode is measured at once (a mode left out below for
    // its code's cost could not win either) and only the chosen mode is
    // predicted.
    const bool sadOnly = kIntraSadsInRegisters && !allModes && cm.dist[1] == dsp.sad[1];
    if ((allModes || sadOnly) && !sh.cbMeasured) {
      // A mode the neighbours leave out is not reported: its measures stay
      // too high for it to be the cheapest (DC always is there).
      for (int32_t k = 0; k < 4; ++k) sads[0][k] = sads[1][k] = kUnreported;
      if (allModes)
        dsp.intraCostChroma(cpred[0], mb->picCb, stride, flags, mb->srcCb, 32, sads[0]);
      else
        IntraSadsChroma(mb->picCb, stride, flags, mb->srcCb, 32, sads[0]);
      sh.cbMeasured = true;
      if (bound < kNoBound) {
        // The chroma cost is at least the cheapest Cb-only cost.
        sh.chromaFloor = cbFloorOf(sads[0], lambda);
        if (sh.chromaFloor >= bound) return false;
      }
    } else if (sh.cbMeasured && (bound <= sh.chromaFloor || cbFloorOf(sads[0], lambda) >= bound)) {
      // Measured and not done: an earlier bound was refused.
      return false;
    }
    sh.chromaDone = true;
    if (allModes) dsp.intraCostChroma(cpred[1], mb->picCr, stride, flags, mb->srcCr, 32, sads[1]);
    if (sadOnly) IntraSadsChroma(mb->picCr, stride, flags, mb->srcCr, 32, sads[1]);
    if (allModes || sadOnly) {
      chooseChroma();
      chromaMode = sh.chromaMode;
      best = sh.chromaCost;
    } else {
      for (int32_t k = 0; k < 4; ++k) {
        if ((flags & kNeedsChroma[k]) != kNeedsChroma[k]) continue;
        // A mode whose code alone costs the best so far cannot be chosen.
        if (lambda * kChromaModeBits[k] >= best) continue;
        dsp.intraPredChroma(cpred[0] + 64 * k, 8, mb->picCb, stride, k, flags);
        dsp.intraPredChroma(cpred[1] + 64 * k, 8, mb->picCr, stride, k, flags);
        sads[0][k] = cm.dist[1](mb->srcCb, 32, cpred[0] + 64 * k, 8, 8);
        sads[1][k] = cm.dist[1](mb->srcCr, 32, cpred[1] + 64 * k, 8, 8);
        const int32_t c = lambda * kChromaModeBits[k] + 16 * (sads[0][k] + sads[1][k]);
        if (c < best) {
          best = c;
          chromaMode = k;
        }
      }
    }
    // The predictions are read by a decision that measures them again and
    // by the coding; where the decision takes the cost as it is, only an
    // intra winner's are made, when it is coded.
    if (sadOnly && (sh.fullRd || !sh.sameKind)) {
      dsp.intraPredChroma(cpred[0] + 64 * chromaMode, 8, mb->picCb, stride, chromaMode, flags);
      dsp.intraPredChroma(cpred[1] + 64 * chromaMode, 8, mb->picCr, stride, chromaMode, flags);
    } else if (sadOnly) {
      sh.chromaUnpredicted = true;
    }
    sh.chromaMode = chromaMode;
    sh.chromaCost = best;
    sh.chromaBits = kChromaModeBits[chromaMode];
    return true;
  };
  // Once measured, the chroma is there at every call site without a call.
  auto analyzeChroma = [&sh, &measureChroma](int64_t bound)
                           __attribute__((always_inline)) { return sh.chromaDone || measureChroma(bound); };
  // The first measure under cost bounds (nothing measured yet), in line
  // where the SAD kernels keep the predictions in registers: as
  // measureChroma, without its call and set-up, and with the Cr plane
  // measured only in the modes whose Cb-only cost is below bound (no other
  // can give a chroma cost below it; the others' Cr measures stay
  // unreported). A chroma cost reaching bound is then refused with nothing
  // chosen, bound kept as the chroma's floor: a later call with a higher
  // bound measures the Cr plane in every mode.
  auto analyzeChromaFirst = [&sh, &measureChroma, &chooseChroma](int64_t bound) __attribute__((always_inline)) {
    const DspTable& dsp = *sh.dsp;
    const int32_t flags = sh.flags;
    if (!kIntraSadsInRegisters || sh.cm->dist[1] != dsp.sad[1] || (dsp.intraCostChroma && (flags & 0x23) == 0x23))
      return measureChroma(bound);
    const MacroblockContext* mb = sh.mb;
    int32_t (&sads)[2][4] = sh.chromaSads;
    if ((flags & 0x23) != 0x23)
      for (int32_t k = 0; k < 4; ++k) sads[0][k] = kUnreported;
    IntraSadsChroma(mb->picCb, sh.stride, flags, mb->srcCb, 32, sads[0]);
    sh.cbMeasured = true;
    // The Cb-only costs stay below 2^27: compared with the bound clamped to
    // 32 bits.
    const int32_t lambda = sh.lambda;
    const int32_t below = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(bound, INT32_MIN), INT32_MAX));
#if defined(__SSE2__)
    const __m128i cbOnly =
        _mm_add_epi32(_mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sads[0])), 4),
                      _mm_setr_epi32(lambda * kChromaModeBits[0], lambda * kChromaModeBits[1],
                                     lambda * kChromaModeBits[2], lambda * kChromaModeBits[3]));
    const int32_t open = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(cbOnly, _mm_set1_epi32(below))));
#else
    int32_t open = 0;
    for (int32_t k = 0; k < 4; ++k) open |= lambda * kChromaModeBits[k] + 16 * sads[0][k] < below ? 1 << k : 0;
#endif
    if (!open) {
      sh.chromaFloor = bound;
      return false;
    }
    for (int32_t k = 0; k < 4; ++k) sads[1][k] = kUnreported;
    IntraSadsChroma(mb->picCr, sh.stride, flags, mb->srcCr, 32, sads[1], open);
    chooseChroma();
    if (sh.chromaCost >= bound) {
      sh.chromaFloor = bound;
      return false;
    }
    // The decision takes the cost as it is: only an intra winner's
    // predictions are made, when it is coded.
    sh.chromaDone = sh.chromaUnpredicted = true;
    return true;
  };

  InterTrial trial, bestInter;
  trial.py = bestInter.py = nullptr;
  trial.pcb = bestInter.pcb = nullptr;
  memset(trial.subType, 0, sizeof(trial.subType));
  memset(trial.ref, 0, sizeof(trial.ref));
  int16_t mvp[2] = {0, 0};
  sh.skipMv[0] = sh.skipMv[1] = 0;
  int16_t(&skipMv)[2] = sh.skipMv;
  uint8_t (&i16)[4 * 256] = sh.i16;
  sh.predMode = 2;
  int32_t& predMode = sh.predMode;
  bool intra16Unpredicted = false;  // the chosen Intra 16x16 mode's prediction is not made yet
  CodedMacroblock &m4 = sh.m4, &m8 = sh.m8;
  Intra4x4Levels& levels4 = sh.levels4;
  // The Intra 8x8 reconstruction while Intra 4x4 is tried in its place.
  alignas(16) uint8_t keep8[256];

  // Fills mm for a candidate of the kind given (t: the inter trial) and
  // codes its residual into dy, dcb, dcr (stride ds); Intra 8x8 and 4x4
  // have their luma coded by their analyses.
  auto codeCandidate = [&sh](Kind kind, const InterTrial& t, CodedMacroblock* mm, uint8_t* dy, uint8_t* dcb,
                             uint8_t* dcr, int32_t ds) __attribute__((always_inline)) {
    const DspTable& dsp = *sh.dsp;
    const MacroblockContext* mb = sh.mb;
    const int32_t qp = sh.qp, predMode = sh.predMode, chromaMode = sh.chromaMode;
    if (kind == kIntra4) {
      *mm = sh.m4;
      TakeIntra4x4Levels(&sh.levels4, mm);
    }
    if (kind == kIntra8) *mm = sh.m8;
    if (kind == kIntra4 || kind == kIntra8)
      mm->mode = kModeINxN;
    else
      mm->transform8x8 = 0;
    mm->predMode = predMode;
    mm->chromaMode = chromaMode;
    if (kind != kInter) {
      memset(mm->subType, 0, sizeof(mm->subType));
      memset(mm->ref, 0, sizeof(mm->ref));
      if (kind == kIntra16) mm->mode = 1 + predMode;
      const ResidualPlanes planes = {mb->srcY, mb->srcCb, mb->srcCr, sh.i16 + 256 * predMode,
                                     sh.cpred[0] + 64 * chromaMode, sh.cpred[1] + 64 * chromaMode, dy, dcb, dcr, 16,
                                     8, ds, qp, sh.qpCb, sh.qpCr};
      sh.coder->CodeResidual(mm, planes, true, nullptr, 0, 0, -1, -1, -1);
      return;
    }
    const bool early = sh.speed >= 9 && mb->metrics[2].kind == 0;
    const int32_t chromaSad = early ? 16 * ChromaPairSadAt(dsp, mb->srcCb, mb->srcCr, t.pcb, t.pcr, t.pcs) : 0;
    // A skip trial is coded as 16x16 and becomes P_Skip again below when
    // no residual remains.
    mm->mode = t.mode == kModePSkip ? kModeP16x16 : t.mode;
    memcpy(mm->subType, t.subType, sizeof(mm->subType));
    memcpy(mm->ref, t.ref, sizeof(mm->ref));
    // The 8x8 transform when its Hadamard cost is no higher than that of
    // the 4x4 one; never with partitions below 8x8.
    const bool split = t.subType[0] || t.subType[1] || t.subType[2] || t.subType[3];
    if ((sh.modeFlags & 0x80) && sh.transform8x8 && !split)
      mm->transform8x8 =
          dsp.sa8d[2](mb->srcY, 32, t.py, t.pys, 16) <= dsp.satd[2](mb->srcY, 32, t.py, t.pys, 16) ? 1 : 0;
    if (t.mode == kModePSkip || t.mode == kModeP16x16) {
      // One partition: its vector copied as one pair, gathered before the
      // stores (mm might alias t for the compiler).
      int16_t v[2], d[2];
      memcpy(v, t.mv[0], sizeof(v));
      d[0] = static_cast<int16_t>(v[0] - t.mvp[0][0]);
      d[1] = static_cast<int16_t>(v[1] - t.mvp[0][1]);
      memcpy(mm->mv[0], v, sizeof(v));
      memcpy(mm->mvd[0], d, sizeof(d));
    } else {
      const int32_t parts = MotionPartitionCount(t.mode, t.subType);
      for (int32_t p = 0; p < parts; ++p)
        for (int32_t k = 0; k < 2; ++k) {
          mm->mv[p][k] = t.mv[p][k];
          mm->mvd[p][k] = static_cast<int16_t>(t.mv[p][k] - t.mvp[p][k]);
        }
    }
    // Most candidates of a coded picture are found empty before any
    // transform, without CodeResidual's set-up (and the planes it reads).
    const int32_t lumaMargin = t.cost - t.bits * sh.dm->lambda;
    // So is a kept skip trial whose luma and chroma plane SADs lie within
    // their zero-level bounds (as CodeResidual tests them: it would find no
    // level either).
    // (The SADs are set once the trial is made and kept outside the full
    // decision; one not measured is -1.)
    auto zeroSkip = [&] {
      if (t.mode != kModePSkip || early || sh.fullRd || mm->transform8x8) return false;
      const InterZeroSads& zero = sh.coder->zeroSads_;
      return zero.Luma(sh.skipSad, qp) && zero.Chroma(sh.keptChromaSads.cb, sh.qpCb) &&
             zero.Chroma(sh.keptChromaSads.cr, sh.qpCr);
    };
    if ((early && SliceCoder::EmptyBeforeTransform(mb->SadLambdas(), lumaMargin, chromaSad)) || zeroSkip()) {
      sh.coder->CodeEmptyInter(mm, t.py, t.pys, t.pcb, t.pcr, t.pcs, dy, dcb, dcr, ds);
    } else {
      const ResidualPlanes planes = {mb->srcY, mb->srcCb, mb->srcCr, t.py, t.pcb, t.pcr, dy, dcb, dcr, t.pys, t.pcs, ds,
                                     qp, sh.qpCb, sh.qpCr};
      // Outside the full decision (which codes every candidate it evaluates
      // here) the candidate is the kept one.
      sh.coder->CodeResidual(mm, planes, false, early ? mb->SadLambdas() : nullptr, lumaMargin, chromaSad,
                             sh.fullRd ? -1 : sh.keptChromaSads.cb, sh.fullRd ? -1 : sh.keptChromaSads.cr,
                             t.mode == kModePSkip ? sh.skipSad : -1);
    }
    if (mm->mode == kModeP16x16 && !mm->codedLuma && !mm->codedChroma && mm->ref[0] == 0 &&
        memcmp(mm->mv[0], sh.skipMv, sizeof(sh.skipMv)) == 0)
      mm->mode = kModePSkip;
  };

  // Full rate-distortion evaluation: unless its candidate cost (with the
  // chroma's) is 5/4 of the best one's or more, the candidate is coded
  // into its own buffers and costed as 16 x SSD + lambda x the bits the
  // entropy writer spends on it; true when it becomes the best. What it
  // reads is set up only under that decision, so that the other decisions
  // do not assemble it for every macroblock.
  struct RdCoded {
    CodedMacroblock m;
    int32_t bits;
    alignas(16) uint8_t y[256];
    alignas(16) uint8_t cb[128];  // stride 16, 8 rows
    alignas(16) uint8_t cr[128];
  };
  struct FullRd {
    RdCoded rd[2];
    int32_t best = -1;
    int64_t bestJ = 0, k = 0;
    SliceCoder* coder;
    const DspTable* dsp;
    MacroblockContext* mb;
    const PicParamSet* pps;
    const decltype(codeCandidate)* code;
    Kind* bestKind;
    int32_t* bestCost;
    int32_t stride, addr, qp, lambda;
    bool pSlice;

    bool Evaluate(Kind kind, const InterTrial& t, int32_t cost, int32_t chromaCandidateCost, int32_t dloss) {
      const int64_t n = static_cast<int64_t>(cost) + chromaCandidateCost;
      if (best >= 0 && 5 * k <= 4 * n) return false;
      const int32_t slot = best == 0 ? 1 : 0;
      RdCoded& r = rd[slot];
      if (kind == kIntra4 || kind == kIntra8) dsp->copy[2](r.y, 16, mb->picY, stride, 16);
      (*code)(kind, t, &r.m, r.y, r.cb, r.cr, 16);
      coder->FillState(r.m, addr, kind != kInter, coder->MacroblockQp(&r.m, qp, false));
      r.bits = coder->cabac_ ? coder->EstimateBitsCabac(r.m, addr, pSlice, *pps)
                             : coder->EstimateBitsCavlc(r.m, addr, pSlice);
      const int64_t d = static_cast<int64_t>(dsp->ssd[2](mb->srcY, 32, r.y, 16, 16)) +
                        dsp->ssd[1](mb->srcCb, 32, r.cb, 16, 8) + dsp->ssd[1](mb->srcCr, 32, r.cr, 16, 8);
      int64_t j = 16 * d + static_cast<int64_t>(lambda) * r.bits;
      if (coder->lossModel_ && j <= kNoCost - 1) j += LossModel::Term(lambda, dloss, qp);
      if (best >= 0 && j >= bestJ) return false;
      best = slot;
      bestJ = j;
      k = n;
      *bestKind = kind;
      *bestCost = cost;
      return true;
    }
  };
  FullRd rd;
  if (fullRd) {
    rd.coder = this;
    rd.dsp = &dsp;
    rd.mb = mb;
    rd.pps = pps;
    rd.code = &codeCandidate;
    rd.bestKind = &bestKind;
    rd.bestCost = &bestCost;
    rd.stride = stride;
    rd.addr = addr;
    rd.qp = qp;
    rd.lambda = rdLambda;
    rd.pSlice = pSlice;
  }

  // The luma and chroma predictions of motion partition r with vector v
  // from reference ri into trial t, with the explicit weights as the decoder
  // applies them. Inlined with the predictions themselves, so that the
  // whole-macroblock call's rectangle folds into their arithmetic.
  auto predictRect = [&sh](InterTrial* t, const MotionRect& r, const int16_t* v, int32_t ri, bool luma,
                           bool chroma) __attribute__((always_inline)) {
    const DspTable& dsp = *sh.dsp;
    const SliceRecord& slice = *sh.slice;
    const FrameStore& ref = *sh.coder->refs_[ri];
    const int32_t W = sh.ctx->width, H = sh.ctx->height, px = 16 * sh.x + r.x, py = 16 * sh.y + r.y;
    uint8_t* const dy = t->y + r.y * 16 + r.x;
    uint8_t* const pcb = t->cb + (r.y / 2) * 8 + r.x / 2;
    uint8_t* const pcr = t->cr + (r.y / 2) * 8 + r.x / 2;
    if (luma) {
      // Every vector but the skip vector is the refinement's choice.
      if (t->mode == kModePSkip)
        PredictLumaBlock(dsp, ref, W, H, sh.stride, px, py, r.w, r.h, v, dy, 16, kReferencePad);
      else
        PredictRefinedLuma(dsp, ref, W, H, sh.stride, px, py, r.w, r.h, v, dy);
      t->py = t->y;
      t->pys = 16;
    }
    if (chroma) {
      PredictChromaBlocks(dsp, ref, W, H, sh.stride, px, py, r.w, r.h, v, pcb, pcr, 8, kReferencePad);
      t->pcb = t->cb;
      t->pcr = t->cr;
      t->pcs = 8;
    }
    if (sh.pps->weighted_pred_flag) {
      const int32_t cls = r.w >> 3;
      if (luma && slice.lumaWeightFlag[ri])
        dsp.weighted[cls + 1](dy, 16, static_cast<int32_t>(slice.luma_log2_weight_denom), slice.lumaWeight[ri],
                              slice.lumaOffset[ri], r.h);
      if (chroma && slice.chromaWeightFlag[ri]) {
        const int32_t denom = static_cast<int32_t>(slice.chroma_log2_weight_denom);
        dsp.weighted[cls](pcb, 8, denom, slice.chromaWeight[ri][0], slice.chromaOffset[ri][0], r.h / 2);
        dsp.weighted[cls](pcr, 8, denom, slice.chromaWeight[ri][1], slice.chromaOffset[ri][1], r.h / 2);
      }
    }
  };
  // The whole macroblock's predictions with vector v from reference ri.
  // Without weights, a whole-sample vector whose block lies inside the
  // reference's padding predicts the reference's own samples: they are read
  // where they lie.
  auto predictWhole = [&sh, predictRect](InterTrial* t, const int16_t* v, int32_t ri, bool luma, bool chroma)
                          __attribute__((always_inline)) {
    const int32_t v0 = v[0], v1 = v[1];
    if (((v0 | v1) & 3) == 0 && !sh.pps->weighted_pred_flag) {
      // The window PredictLumaBlock reads in place; the chroma window of a
      // whole-sample chroma vector lies inside it, halved.
      const int32_t W = sh.ctx->width, H = sh.ctx->height, pad = kReferencePad;
      const int32_t xi = 16 * sh.x + (v0 >> 2), yi = 16 * sh.y + (v1 >> 2);
      // 2 - pad <= xi <= W + pad - 19 as one unsigned comparison (yi alike;
      // neither range is empty).
      if (static_cast<uint32_t>(xi - (2 - pad)) <= static_cast<uint32_t>(W + 2 * pad - 21) &&
          static_cast<uint32_t>(yi - (2 - pad)) <= static_cast<uint32_t>(H + 2 * pad - 21)) {
        const FrameStore& ref = *sh.coder->refs_[ri];
        const int32_t stride = sh.stride;
        if (luma) {
          t->py = ref.luma + static_cast<intptr_t>(yi) * stride + xi;
          t->pys = stride;
          luma = false;
        }
        if (chroma && ((v0 | v1) & 7) == 0) {
          const intptr_t at = static_cast<intptr_t>(yi >> 1) * stride + (xi >> 1);
          t->pcb = ref.cb + at;
          t->pcr = ref.cr + at;
          t->pcs = stride;
          chroma = false;
        }
      }
    }
    if (luma || chroma) predictRect(t, {0, 0, 16, 16}, v, ri, luma, chroma);
  };
  // The same for every motion partition of trial t.
  auto predictParts = [&sh, predictRect, predictWhole](InterTrial* t, bool luma, bool chroma) {
    uint32_t split;  // the four sub_mb_types, zero when every quadrant is one 8x8 block
    memcpy(&split, t->subType, sizeof(split));
    if (t->mode == kModePSkip || t->mode == kModeP16x16) {
      predictWhole(t, t->mv[0], t->ref[0], luma, chroma);
    } else if (split == 0 && !sh.pps->weighted_pred_flag) {
      // Without weights the partitions' predictions go straight into t's
      // buffers, with the picture's geometry read once for all of them.
      // Each mode's loop is unrolled over its rectangles, whose places and
      // sizes become constants of the predictions' arithmetic.
      const DspTable& dsp = *sh.dsp;
      const FrameStore* const* refs = sh.coder->refs_;
      const int32_t W = sh.ctx->width, H = sh.ctx->height, stride = sh.stride, mx = 16 * sh.x, my = 16 * sh.y;
      auto predictShape = [&](auto shape) __attribute__((always_inline)) {
        constexpr int32_t kMode = decltype(shape)::value;
        constexpr int32_t kParts = kMode == kModeP8x8 ? 4 : 2;
        const Rect* rects = kMode == kModeP16x8 ? kRects16x8 : kMode == kModeP8x16 ? kRects8x16 : kRects8x8;
#pragma GCC unroll 4
        for (int32_t p = 0; p < kParts; ++p) {
          const Rect& r = rects[p];
          const FrameStore& ref = *refs[t->ref[(r.y / 8) * 2 + r.x / 8]];
          if (luma)
            PredictRefinedLuma(dsp, ref, W, H, stride, mx + r.x, my + r.y, r.w, r.h, t->mv[p], t->y + r.y * 16 + r.x);
          if (chroma)
            PredictChromaBlocks(dsp, ref, W, H, stride, mx + r.x, my + r.y, r.w, r.h, t->mv[p],
                                t->cb + (r.y / 2) * 8 + r.x / 2, t->cr + (r.y / 2) * 8 + r.x / 2, 8, kReferencePad);
        }
      };
      if (t->mode == kModeP16x8)
        predictShape(std::integral_constant<int32_t, kModeP16x8>());
      else if (t->mode == kModeP8x16)
        predictShape(std::integral_constant<int32_t, kModeP8x16>());
      else  // P_8x8 or P_8x8ref0
        predictShape(std::integral_constant<int32_t, kModeP8x8>());
      if (luma) {
        t->py = t->y;
        t->pys = 16;
      }
      if (chroma) {
        t->pcb = t->cb;
        t->pcr = t->cr;
        t->pcs = 8;
      }
    } else if (split == 0) {
      // One partition per rectangle of the mode's table.
      const Rect* rects = RectsOf(t->mode);
      const int32_t parts = PartCount(t->mode);
      for (int32_t p = 0; p < parts; ++p) {
        const Rect& r = rects[p];
        const MotionRect m = {static_cast<int8_t>(r.x), static_cast<int8_t>(r.y), static_cast<int8_t>(r.w),
                              static_cast<int8_t>(r.h)};
        predictRect(t, m, t->mv[p], t->ref[(r.y / 8) * 2 + r.x / 8], luma, chroma);
      }
    } else {
      MotionRect rects[16];
      const int32_t parts = MotionPartitions(t->mode, t->subType, rects);
      for (int32_t p = 0; p < parts; ++p)
        predictRect(t, rects[p], t->mv[p], t->ref[(rects[p].y / 8) * 2 + rects[p].x / 8], luma, chroma);
    }
    t->lumaReady = luma;
    t->chromaReady = chroma;
  };
  // Where the decision takes a candidate's cost as it is, a searched
  // candidate's luma prediction is made only for the winner, and also its
  // chroma prediction when the decision does not weigh chroma.
  const bool lumaLate = !fullRd && sameKind;
  const bool chromaLate = lumaLate && !withChroma;

  // Inter candidates.
  if (pSlice && ref_) {
    PredictVectors(addr, x, mvp, skipMv);
    MotionSearchState& st = mb->search;
    // The search window is set where a search starts (most macroblocks
    // start none), or where P_Skip's vector lies outside the vectors every
    // macroblock's window holds.
    bool windowSet = false;
    int32_t level = 0;  // the search level of the first reference, set where the searches start
    // Read where a search is set up (most macroblocks set up none).
    const int32_t& lambda0 = mb->metrics[0].lambda;
    const int32_t refMinus1 = refCount_ - 1;
    // Reference i's sample at the macroblock; references past the first
    // are searched at level 0.
    auto refAt = [this, x, y, stride](int32_t i) {
      return refs_[i]->luma + (static_cast<intptr_t>(16 * y) * stride + 16 * x);
    };
    auto levelOf = [&](int32_t i) { return i == 0 ? level : 0; };
    // Accumulated global motion of a picture (whole samples).
    auto globalX = [](const FrameStore* f) { return f->motionStats.sumMedianX; };
    auto globalY = [](const FrameStore* f) { return f->motionStats.sumMedianY; };
    auto offer = [&sh, &rd, &decision, &bestInter](const InterTrial& t) __attribute__((always_inline)) {
      const MetricConfig& cm = *sh.cm;
      const MacroblockContext* mb = sh.mb;
      const DspTable& dsp = *sh.dsp;
      int32_t c = 0;
      ChromaSads sads = {-1, -1};
      if (sh.withChroma && sh.sameKind) {
        if (cm.dist[1] == dsp.sad[1]) {
          sads = ChromaSadsAt(dsp, mb->srcCb, mb->srcCr, t.pcb, t.pcr, t.pcs);
          c = 16 * (sads.cb + sads.cr);
        } else {
          c = 16 * (cm.dist[1](mb->srcCb, 32, t.pcb, t.pcs, 8) + cm.dist[1](mb->srcCr, 32, t.pcr, t.pcs, 8));
        }
      }
      int32_t dloss = 0;
      if (sh.coder->lossModel_) {
        int16_t blocks[16][2];
        BlockVectors(t.mode, t.subType, t.mv, blocks);
        dloss = sh.coder->lossModel_->InterLoss(sh.x, sh.y, blocks, sh.coder->refs_[t.ref[0]]->displayNum);
      }
      if (sh.fullRd) {
        if (rd.Evaluate(kInter, t, t.cost, c, dloss)) KeepTrial(t, &bestInter);
        return;
      }
      const int64_t j = decision(t.cost, t.bits, t.py, t.pys, t.pcb, t.pcr, t.pcs, c, 0, false, dloss);
      if (j < sh.bestJ) {
        sh.bestJ = j;
        sh.bestCost = t.cost;
        sh.bestKind = kInter;
        sh.keptChromaSads = sads;
        KeepTrial(t, &bestInter);
      }
    };
    // A candidate whose candidate cost (or a part of it) already reaches the
    // best decision cost cannot be taken; it is neither predicted nor
    // offered, and a partitioned mode stops searching there.
    auto cannotWin = [&](int32_t cost) { return costBounds && cost >= bestJ; };
    // P_Skip, when its vector lies inside the search window.
    int32_t skipCost = kNoCost;
    const MotionSearchState::VectorWindow& common = mb->commonWindow;
    bool skipTried = skipMv[0] >= common.minX && skipMv[0] <= common.maxX && skipMv[1] >= common.minY &&
                     skipMv[1] <= common.maxY;
    if (!skipTried) {
      st.SetWindow(16 * x, 16 * y);
      windowSet = true;
      skipTried = st.Inside(skipMv[0], skipMv[1]);
    }
    // The first candidate offered is made where the kept one is held, so
    // that keeping it copies nothing.
    if (skipTried) {
      InterTrial& sk = bestInter;
      sk.mode = kModePSkip;
      memset(sk.subType, 0, sizeof(sk.subType));
      memset(sk.ref, 0, sizeof(sk.ref));
      memcpy(sk.mv[0], skipMv, sizeof(skipMv));
      memcpy(sk.mvp[0], mvp, sizeof(mvp));
      // Inline: one whole-macroblock partition from the first reference.
      predictWhole(&sk, sk.mv[0], 0, true, true);
      sk.lumaReady = sk.chromaReady = true;
      int32_t d;
      if (cm.dist[2] == dsp.sad[2]) {
        d = Sad16x16At(dsp, mb->srcY, sk.py, sk.pys);
        sh.skipSad = d;
      } else {
        d = cm.dist[2](mb->srcY, 32, sk.py, sk.pys, 16);
        sh.skipSad = -1;
      }
      sk.bits = 16 * d <= 82 * lambda ? -8
                                      : st.Bits(skipMv[0] - mvp[0]) + st.Bits(skipMv[1] - mvp[1]) +
                                            (refMinus1 > 0 ? 1 : 0) - 5;
      sk.cost = 16 * d + lambda * sk.bits;
      skipCost = sk.cost;
      offer(sk);
    }
    // P_L0_16x16.
    bool searched16 = false;
    if ((modeFlags & 0x10) && (skipCost > 3200 || fullRd)) {
      // Every reference is searched; the cheapest with its reference index
      // bits is kept.
      level = mb->searchLevel;
      if (!windowSet) st.SetWindow(16 * x, 16 * y);
      // The neighbour at offset from this macroblock's state (the slice and
      // the state held in locals: the starts' stores might alias them).
      const MbState* const here = states_.data() + addr;
      const int32_t thisSlice = sliceNum_;
      auto neighbourStart = [&](bool inside, int32_t offset, int32_t raster, int32_t ri) {
        if (!inside) return;  // then in range: only the slice is checked
        const MbState& s = here[offset];
        // An intra neighbour's references are -1.
        if (s.slice != thisSlice || s.ref[(raster >> 3) * 2 + ((raster & 3) >> 1)] != ri) return;
        AddStart(&st, s.mv[raster][0], s.mv[raster][1]);
      };
      if (modeFlags & 0x20) {
        for (int32_t i = 0; i < 8; ++i) st.partitionSad[i] = 0x7f80;
        st.min16x16Sad = 0xff00;
      }
      // Nothing of the macroblock decided: read by the predictors of the
      // references past the first.
      PartialVectors none;
      if (usableRefs_ > 1) {
        memset(none.ref, -2, sizeof(none.ref));
        memset(none.mv, 0, sizeof(none.mv));
      }
      int64_t bestJi = kNoCost;
      int32_t bestRef = -1, bestRate = 0;
      int16_t bestMv[2] = {0, 0}, bestPmv[2] = {0, 0};
      for (int32_t i = 0; i < usableRefs_; ++i) {
        int16_t pmv[2];
        memcpy(pmv, mvp, sizeof(pmv));
        if (i > 0) PredictVector(addr, none, 0, 0, 4, kModeP16x16, 0, pmv, i);
        st.candidateCount = 0;
        AddStart(&st, pmv[0], pmv[1]);
        if (OutsideSmall(pmv[0], pmv[1])) AddStart(&st, 0, 0);
        // The global-motion candidate: the motion between the pictures, or
        // for later references the best vector carried over to them.
        if (i == 0 && mb->picture)
          AddStart(&st, 4 * (globalX(mb->picture) - globalX(refs_[0])),
                   4 * (globalY(mb->picture) - globalY(refs_[0])));
        else if (i > 0 && bestRef >= 0)
          AddStart(&st, bestMv[0] + 4 * (globalX(refs_[bestRef]) - globalX(refs_[i])),
                   bestMv[1] + 4 * (globalY(refs_[bestRef]) - globalY(refs_[i])));
        neighbourStart(x > 0, -1, 3, i);
        neighbourStart(y > 0, -mbWidth_, 12, i);
        neighbourStart(y > 0 && x + 1 < mbWidth_, 1 - mbWidth_, 12, i);
        st.predX = pmv[0];
        st.predY = pmv[1];
        if (modeFlags & 0x20)
          st.SearchWithPartitions(refAt(i), mb->srcY, lambda0, levelOf(i));
        else if (i == 0 && skipTried && sh.skipSad >= 0 && !sh.pps->weighted_pred_flag &&
                 st.candidates[0][0] == skipMv[0] && st.candidates[0][1] == skipMv[1])
          // The skip trial's SAD (starts are whole-sample, so is then the
          // skip vector: its prediction is the reference's samples there).
          st.SearchWithFirstSad(refAt(i), mb->srcY, lambda0, levelOf(i), sh.skipSad);
        else
          st.Search(refAt(i), mb->srcY, lambda0, levelOf(i), 16, 16);
        if (st.bestCost >= kNoCost) continue;
        mb->RefineSubsample(i, 0, 0, 16, 16, st.bestCost);
        const int32_t rb = RefBits(i, refMinus1);
        const int64_t ji = st.bestCost + static_cast<int64_t>(lambda) * rb;
        if (ji < bestJi) {
          bestJi = ji;
          bestRef = i;
          bestRate = rb + st.bestBits;
          bestMv[0] = st.bestX;
          bestMv[1] = st.bestY;
          memcpy(bestPmv, pmv, sizeof(pmv));
        }
      }
      if (bestRef >= 0) {
        searched16 = true;
        trial.mode = kModeP16x16;
        memset(trial.ref, bestRef, sizeof(trial.ref));
        memcpy(trial.mv[0], bestMv, sizeof(bestMv));
        memcpy(trial.mvp[0], bestPmv, sizeof(bestPmv));
        trial.cost = lambda + static_cast<int32_t>(bestJi);
        trial.bits = 1 + bestRate;
        if (!cannotWin(trial.cost)) {
          // The skip trial, still held as made, has the predictions of a
          // search that ends on its vector in reference 0.
          if (skipTried && bestRef == 0 && memcmp(bestMv, skipMv, sizeof(bestMv)) == 0) {
            KeepPredictions(bestInter, &trial);
          } else {
            // One vector for the whole macroblock: predicted here, without
            // predictParts' call and mode dispatch.
            predictWhole(&trial, trial.mv[0], bestRef, !lumaLate, !chromaLate);
            trial.lumaReady = !lumaLate;
            trial.chromaReady = !chromaLate;
          }
          offer(trial);
        }
      }
    }
    // Searches the w x h block at (bx, by) of the macroblock from the
    // start candidates set up, with predictor pmv, and refines it to
    // quarter samples; false when no start lay inside the window. part:
    // the sub-partition whose 16x16-search minimum is start candidate 0,
    // or -1. What it reads besides the search state is held in the
    // closure by value (the searches are set up after the search level is).
    auto searchBlock = [&st, refAt, srcY = mb->srcY, mb, stride, lambda0, level](
                           int32_t bx, int32_t by, int32_t bw, int32_t bh, const int16_t pmv[2], int32_t ri,
                           int32_t part) {
      st.predX = pmv[0];
      st.predY = pmv[1];
      st.SearchPartition(refAt(ri) + static_cast<intptr_t>(by) * stride + bx, srcY + by * 32 + bx, lambda0,
                         ri == 0 ? level : 0, bw, bh, part);
      if (st.bestCost >= kNoCost) return false;
      mb->RefineSubsample(ri, bx, by, bw, bh, st.bestCost);
      return true;
    };
    // Records vector v of reference ri as decided for the block's 4x4
    // blocks.
    auto markDecided = [&](PartialVectors* cur, int32_t bx, int32_t by, int32_t bw, int32_t bh, const int16_t v[2],
                           int32_t ri) {
      uint32_t pair;  // the vector as one 4-byte pair
      memcpy(&pair, v, sizeof(pair));
      const int32_t w4 = bw / 4;
      const int8_t ref = static_cast<int8_t>(ri);
      for (int32_t y4 = by / 4; y4 < (by + bh) / 4; ++y4) {
        const int32_t first = y4 * 4 + bx / 4;
        for (int32_t k = 0; k < w4; ++k) {  // one to four blocks: no length-generic fill
          cur->ref[first + k] = ref;
          memcpy(cur->mv[first + k], &pair, sizeof(pair));
        }
      }
    };
    // Sub-macroblock analysis: each quadrant in turn tries 8x4, 4x8 and
    // 4x4 in every active reference and keeps the cheapest with its
    // reference index bits (ties keep the earlier reference, then the
    // earlier shape). Every block starts from its predictor for that
    // reference, the quadrant's 8x8 vector and (0, 0). The trial becomes
    // P_8x8. Inline: out of line, the locals it reads by reference would
    // be kept in memory throughout the function.
    auto analyzeSub = [&](const int16_t saved[4][2], InterTrial* t) __attribute__((always_inline)) {
      static const int32_t kShapeBits[4] = {1, 3, 3, 5};  // ue(sub_mb_type)
      PartialVectors cur;
      memset(cur.ref, -2, sizeof(cur.ref));
      memset(cur.mv, 0, sizeof(cur.mv));
      t->mode = kModeP8x8;
      t->cost = t->bits = 0;
      memset(t->ref, 0, sizeof(t->ref));
      int32_t n = 0;
      for (int32_t q = 0; q < 4; ++q) {
        int32_t best = kNoCost, bestBits = 0, bestType = 1, bestCount = 0, bestRef = 0;
        int16_t keepMv[4][2] = {}, keepMvp[4][2] = {};
        PartialVectors kept = cur;
        for (int32_t i = 0; i < usableRefs_; ++i) {
          const int32_t rb = RefBits(i, refMinus1);
          for (int32_t type = 1; type <= 3; ++type) {
            PartialVectors trialCur = cur;
            int8_t types[4] = {0, 0, 0, 0};
            types[q] = static_cast<int8_t>(type);
            MotionRect all[16];
            MotionPartitions(kModeP8x8, types, all);
            // The blocks of quadrant q come after the single 8x8 entries
            // of the quadrants before it.
            const int32_t first = q, count = type == 3 ? 4 : 2;
            int32_t cost = lambda * (rb + kShapeBits[type]), bits = rb + kShapeBits[type];
            int16_t mv[4][2], mvpOf[4][2];
            bool ok = true;
            for (int32_t b = 0; b < count && ok; ++b) {
              const MotionRect& r = all[first + b];
              int16_t pmv[2];
              PredictVector(addr, trialCur, r.x / 4, r.y / 4, r.w / 4, kModeP8x8, 0, pmv, i);
              st.candidateCount = 0;
              AddStart(&st, pmv[0], pmv[1]);
              AddStart(&st, saved[q][0], saved[q][1]);
              AddStart(&st, 0, 0);
              if (!searchBlock(r.x, r.y, r.w, r.h, pmv, i, -1)) {
                ok = false;
                break;
              }
              cost += st.bestCost;
              bits += st.bestBits;
              mv[b][0] = st.bestX;
              mv[b][1] = st.bestY;
              memcpy(mvpOf[b], pmv, sizeof(pmv));
              markDecided(&trialCur, r.x, r.y, r.w, r.h, mv[b], i);
            }
            if (ok && cost < best) {
              best = cost;
              bestBits = bits;
              bestType = type;
              bestCount = count;
              bestRef = i;
              memcpy(keepMv, mv, sizeof(mv));
              memcpy(keepMvp, mvpOf, sizeof(mvpOf));
              kept = trialCur;
            }
          }
        }
        if (best >= kNoCost) return false;
        cur = kept;
        t->subType[q] = static_cast<int8_t>(bestType);
        t->ref[q] = static_cast<int8_t>(bestRef);
        for (int32_t b = 0; b < bestCount; ++b, ++n) {
          memcpy(t->mv[n], keepMv[b], sizeof(keepMv[b]));
          memcpy(t->mvp[n], keepMvp[b], sizeof(keepMvp[b]));
        }
        t->cost += best;
        t->bits += bestBits;
      }
      // The mb_type code (ue(3) or ue(4)); the reference index bits stay
      // counted also for P_8x8ref0.
      t->bits += 5;
      t->cost += 5 * lambda;
      return true;
    };
    // The partitioned modes, when the sub-partition minima of the 16x16
    // search promise a gain over the whole block.
    if (searched16 && (modeFlags & 0x20)) {
      const int32_t h = st.Bits(1);
      const int32_t e = 16 * st.min16x16Sad;
      const int16_t* ps = st.partitionSad;
      const int32_t est[3] = {2 * lambda * h + 16 * (ps[0] + ps[1]), 2 * lambda * h + 16 * (ps[2] + ps[3]),
                              4 * lambda * h + 16 * (ps[4] + ps[5] + ps[6] + ps[7])};
      int32_t lo = est[0], hi = est[0];
      for (int32_t k = 1; k < 3; ++k) {
        lo = est[k] < lo ? est[k] : lo;
        hi = est[k] > hi ? est[k] : hi;
      }
      if (lo + 4 * lambda < e) {
        for (int32_t k = 0; k < 3; ++k) {
          if (e <= 12800 && est[k] == hi) continue;
          int32_t mode = kModeP16x8 + k;
          // The vectors decided so far: each partition's predictor reads
          // only blocks of the partitions before it (below), so nothing
          // needs to be marked undecided.
          PartialVectors cur;
          trial.cost = trial.bits = 0;
          // Partition P of mode Shape, searched in every reference with the
          // rectangle's place and size as constants; false once no reference
          // had a start inside the window or the trial cannot be taken.
          auto searchPart = [&](auto shape, auto part) __attribute__((always_inline)) {
            constexpr int32_t Shape = decltype(shape)::value, P = decltype(part)::value;
            constexpr int32_t parts = Shape == kModeP8x8 ? 4 : 2;
            constexpr const Rect* rects =
                Shape == kModeP16x8 ? kRects16x8 : Shape == kModeP8x16 ? kRects8x16 : kRects8x8;
            constexpr Rect r = rects[P];
            constexpr int32_t vector = 2 * (Shape - kModeP16x8) + P;  // 16x8: 0-1, 8x16: 2-3, 8x8: 4-7
            const int32_t packed = st.partitionVector[vector];
            const int32_t vx = static_cast<int16_t>(packed & 0xffff), vy = static_cast<int16_t>(packed >> 16);
            int64_t bestJi = kNoCost;
            int32_t bestRef = -1, bestRate = 0;
            for (int32_t i = 0; i < usableRefs_; ++i) {
              int16_t pmv[2];
              PredictVectorAt<r.x / 4, r.y / 4, r.w / 4, Shape, P>(addr, cur, pmv, i);
              st.candidateCount = 0;
              AddStart(&st, vx, vy);
              if (OutsideSmall(vx, vy)) AddStart(&st, 0, 0);
              AddStart(&st, pmv[0], pmv[1]);
              // With one reference the minima are that reference's.
              if (!searchBlock(r.x, r.y, r.w, r.h, pmv, i, usableRefs_ == 1 ? vector : -1)) continue;
              const int32_t rb = RefBits(i, refMinus1);
              const int64_t ji = st.bestCost + static_cast<int64_t>(lambda) * rb;
              if (ji >= bestJi) continue;
              bestJi = ji;
              bestRef = i;
              bestRate = rb + st.bestBits;
              trial.mv[P][0] = st.bestX;
              trial.mv[P][1] = st.bestY;
              memcpy(trial.mvp[P], pmv, sizeof(pmv));
            }
            if (bestRef < 0) return false;
            trial.cost += static_cast<int32_t>(bestJi);
            trial.bits += bestRate;
            // The 8x8 quadrants the partition covers: its first, and the
            // one right of it or below it for a 16-wide or 16-high one.
            constexpr int32_t q0 = (r.y / 8) * 2 + r.x / 8;
            trial.ref[q0] = static_cast<int8_t>(bestRef);
            if (r.w == 16) trial.ref[q0 + 1] = static_cast<int8_t>(bestRef);
            if (r.h == 16) trial.ref[q0 + 2] = static_cast<int8_t>(bestRef);
            // The parts still to come and the mode's codes add no less than
            // zero (the 8x8 reference codes taken back are among those
            // counted), unless the sub-macroblock analysis reads the last
            // search.
            if (cannotWin(trial.cost) && !(Shape == kModeP8x8 && (modeFlags & 0x40))) return false;
            // The partition's vector and reference as decided for its 4x4
            // blocks, which the predictors of the partitions after it read
            // (the last's are read by none): rows of two or four blocks.
            if (P + 1 == parts) return true;
            uint32_t pair;
            memcpy(&pair, trial.mv[P], sizeof(pair));
            const uint64_t two = pair | static_cast<uint64_t>(pair) << 32;
            const uint32_t refs = 0x01010101u * static_cast<uint8_t>(bestRef);
#pragma GCC unroll 4
            for (int32_t y4 = r.y / 4; y4 < (r.y + r.h) / 4; ++y4) {
              const int32_t first = y4 * 4 + r.x / 4;
              if (r.w == 16) {
                memcpy(cur.ref + first, &refs, 4);
                memcpy(cur.mv[first], &two, 8);
                memcpy(cur.mv[first + 2], &two, 8);
              } else {
                memcpy(cur.ref + first, &refs, 2);
                memcpy(cur.mv[first], &two, 8);
              }
            }
            return true;
          };
          using Part0 = std::integral_constant<int32_t, 0>;
          using Part1 = std::integral_constant<int32_t, 1>;
          using Part2 = std::integral_constant<int32_t, 2>;
          using Part3 = std::integral_constant<int32_t, 3>;
          using Shape16x8 = std::integral_constant<int32_t, kModeP16x8>;
          using Shape8x16 = std::integral_constant<int32_t, kModeP8x16>;
          using Shape8x8 = std::integral_constant<int32_t, kModeP8x8>;
          const bool ok = k == 0   ? searchPart(Shape16x8(), Part0()) && searchPart(Shape16x8(), Part1())
                          : k == 1 ? searchPart(Shape8x16(), Part0()) && searchPart(Shape8x16(), Part1())
                                   : searchPart(Shape8x8(), Part0()) && searchPart(Shape8x8(), Part1()) &&
                                         searchPart(Shape8x8(), Part2()) && searchPart(Shape8x8(), Part3());
          if (!ok) continue;
          if (mode == kModeP8x8) {
            // Four sub_mb_type codes of one bit; with CAVLC all-zero
            // references become P_8x8ref0, which sends none.
            trial.bits += 4;
            trial.cost += 4 * lambda;
            if (!pps->entropy_coding_mode_flag && !trial.ref[0] && !trial.ref[1] && !trial.ref[2] && !trial.ref[3]) {
              mode = kModeP8x8Ref0;
              const int32_t back = 4 * (refMinus1 < 1 ? refMinus1 : 1);
              trial.bits -= back;
              trial.cost -= lambda * back;
            }
          }
          const int32_t typeBits = UeBits(static_cast<uint32_t>(mode - kModeP16x16));
          trial.bits += typeBits;
          trial.cost += lambda * typeBits;
          trial.mode = mode;
          if (!cannotWin(trial.cost)) {
            predictParts(&trial, !lumaLate, !chromaLate);
            offer(trial);
          }
          // The sub-macroblock partitions, when the 8x8 search left a high
          // cost.
          if (k == 2 && (modeFlags & 0x40) && st.bestCost > 16000) {
            int16_t saved[4][2];
            memcpy(saved, trial.mv, sizeof(saved));
            if (analyzeSub(saved, &trial)) {
              // With CAVLC all-zero references make P_8x8ref0.
              if (!pps->entropy_coding_mode_flag && !trial.ref[0] && !trial.ref[1] && !trial.ref[2] && !trial.ref[3])
                trial.mode = kModeP8x8Ref0;
              predictParts(&trial, !lumaLate, !chromaLate);
              offer(trial);
            }
            memset(trial.subType, 0, sizeof(trial.subType));
            memset(trial.ref, 0, sizeof(trial.ref));
          }
        }
      }
    }
  }

  // Intra candidates. Their chroma mode is measured up front under the
  // full rate-distortion decision; otherwise just before the first intra
  // candidate's decision that the candidate could win when the decision
  // weighs chroma, and else only for an intra winner. (It changes no reconstruction the analyses read, and
  // an inter macroblock's chroma mode is never read.) Under cost bounds in a
  // P slice the best candidate cost is at most the best decision cost: one
  // at or below the lambdas' intra floor rules every intra candidate out at
  // once (as the tests below each would; the floor is -1 without cost
  // bounds from the metrics, and costs are not negative without a loss
  // model).
  if (!(bestJ <= mb->intraHopelessCost && pSlice && !lossModel_) && (modeFlags & 0x07)) {
    if (fullRd) {
      findIntraNeighbours();
      analyzeChroma(kNoBound);
    }
    // Intra 16x16 decides by a cost of at least its shortest mode code
    // (3 bits), the P-slice surcharge of 5 bits and, when weighed, the
    // shortest chroma mode code (1 bit), with no distortion; when that floor
    // is no cheaper than the best candidate, the decision cannot take it and
    // its analysis is left out. (Its prediction mode is read only by an
    // Intra 16x16 macroblock.)
    const int64_t ownLambda = sameKind ? lambda : dm.lambda;
    // Under cost bounds an intra candidate's decision cost is at least its
    // candidate cost, the surcharge and, when weighed, the shortest chroma
    // mode code; no lower and its chroma mode need not be measured.
    const int64_t surcharge = static_cast<int64_t>(dm.lambda) * (pSlice ? kIntraSurchargeP : 1);
    const int64_t intraFloor = (withChroma ? lambda : 0) + surcharge;
    // Under cost bounds the chroma cost below which an intra candidate of
    // candidate cost c may still win.
    auto chromaBound = [&](int32_t c) { return costBounds ? bestJ - c - surcharge : kNoBound; };
    auto intraCannotWin = [&](int32_t cost) { return costBounds && cost + intraFloor >= bestJ; };
    const int64_t intra16Floor =
        (kShortestModeBits16x16 + (withChroma ? 1 : 0)) * ownLambda + kIntraSurchargeP * static_cast<int64_t>(dm.lambda);
    const bool intra16Hopeless = pSlice && !fullRd && !lossModel_ && intra16Floor >= bestJ;
    bool try16 = (modeFlags & 0x01) && (qp > 10 || pps->entropy_coding_mode_flag) && !intra16Hopeless;
    // Under cost bounds with chroma weighed, the chroma (every intra
    // candidate's is the same) is measured first: with the shortest mode
    // code it rules most Intra 16x16 candidates out before their luma is.
    if (try16 && costBounds && withChroma) {
      findIntraNeighbours();
      try16 = analyzeChromaFirst(chromaBound(3 * lambda)) && 3 * lambda + chromaCost + surcharge < bestJ;
    }
    if (try16) {
      findIntraNeighbours();
      const int32_t flags = sh.flags;
      int32_t best = 0x7fffffff;
      int32_t sads[4];
      const bool allModes = (flags & 0x23) == 0x23 && cm.dist[2] == dsp.sad[2] && dsp.intraCost16x16;
      // Without it, where the SAD kernels keep the predictions in registers,
      // every available mode is measured at once (a mode left out below for
      // its code's cost could not win either) and only a mode the decision
      // may take is predicted, once it is chosen.
      const bool sadOnly = kIntraSadsInRegisters && !allModes && cm.dist[2] == dsp.sad[2];
      if (allModes) dsp.intraCost16x16(i16, mb->picY, stride, flags, mb->srcY, 32, sads);
      // Under cost bounds the decision cost is 16 sad + the mode code's cost
      // + the surcharge + the chroma cost when weighed (measured above): the
      // kernel gives up once every mode's SAD is sure to reach the one at
      // which that is no lower than the best (the mode is then left as it
      // is, read by no other candidate).
      bool measured = true;
      if (sadOnly) {
        int32_t limits[4];
        if (costBounds) {
          // Under cost bounds the best decision cost is at most kNoCost: the
          // room and the limits fit 32 bits.
          const int32_t room =
              static_cast<int32_t>(std::max<int64_t>(bestJ - surcharge - (withChroma ? chromaCost : 0), 0));
#pragma GCC unroll 4
          for (int32_t k = 0; k < 4; ++k) limits[k] = (room - lambda * kModeBits16x16[k] + 15) >> 4;
        }
        measured = IntraSads16x16(mb->picY, stride, flags, mb->srcY, 32, sads, costBounds ? limits : nullptr);
      }
      int32_t mode = predMode;
      if (!measured) {
        // Given up: no mode can win.
      } else if (allModes || sadOnly) {
        // Every available mode is measured: the cheapest (the first of equals).
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k) {
          if ((flags & kNeeds16x16[k]) != kNeeds16x16[k]) continue;
          const int32_t c = 16 * sads[k] + lambda * kModeBits16x16[k];
          if (c < best) {
            best = c;
            mode = k;
          }
        }
      } else {
        for (int32_t k = 0; k < 4; ++k) {
          if ((flags & kNeeds16x16[k]) != kNeeds16x16[k]) continue;
          if (lambda * kModeBits16x16[k] >= best) continue;
          dsp.intraPred16x16(i16 + 256 * k, 16, mb->picY, stride, k, flags);
          sads[k] = cm.dist[2](mb->srcY, 32, i16 + 256 * k, 16, 16);
          const int32_t c = 16 * sads[k] + lambda * kModeBits16x16[k];
          if (c < best) {
            best = c;
            mode = k;
          }
        }
      }
      predMode = mode;
      if (measured && !intraCannotWin(best)) {
        // The decision reads the prediction unless it takes the cost as it
        // is; then only a winner's is made, when the macroblock is coded.
        if (sadOnly && (fullRd || !sameKind))
          dsp.intraPred16x16(i16 + 256 * predMode, 16, mb->picY, stride, predMode, flags);
        else
          intra16Unpredicted = sadOnly;
        if (!withChroma || analyzeChroma(chromaBound(best))) {
          const int32_t dloss =
              lossModel_ ? lossModel_->IntraLoss(x, y, predMode, pps->constrained_intra_pred_flag != 0, !pSlice) : 0;
          const int64_t j = fullRd ? bestJ
                                 : decision(best, kModeBits16x16[predMode], i16 + 256 * predMode, 16,
                                            cpred[0] + 64 * chromaMode, cpred[1] + 64 * chromaMode, 8, chromaCost,
                                            chromaBits, true, dloss);
          if (fullRd) {
            rd.Evaluate(kIntra16, trial, best, chromaCost, dloss);
          } else if (j < bestJ) {
            bestJ = j;
            bestCost = best;
            bestKind = kIntra16;
          }
        }
      }
    }
    // Intra 8x8 and Intra 4x4: each block is coded as soon as its mode is
    // chosen; the analysis gives up once its cost passes the best so far.
    // It is set up only when either may be tried (an Intra 8x8 that wins
    // only lowers the best cost the Intra 4x4 test reads). The trial is
    // inline: out of line, the closures and locals it reads by reference
    // would be kept in memory for every macroblock.
    const bool may8x8 = (modeFlags & 0x04) && transform8x8 && (!pSlice || kModeBits8x8 * lambda < bestCost);
    const bool may4x4 = (modeFlags & 0x02) && (!pSlice || kModeBits4x4 * lambda < bestCost);
    if (may8x8 || may4x4) {
      auto tryNxN = [&](bool is8x8, CodedMacroblock* mm) __attribute__((always_inline)) {
        const int64_t threshold =
            sameKind && !fullRd ? bestCost : (39 * static_cast<int64_t>(bestCost)) / 32;
        alignas(16) uint8_t predN[256];
        int32_t bitsN = 0;
        findIntraNeighbours();
        const int32_t f = sh.flags | (sh.topRight ? 0x40 : 0);
        uint8_t* keepPred = sameKind ? nullptr : predN;
        // Under cost bounds an Intra 4x4 candidate's decision cost is its
        // cost, the surcharge and the chroma cost (every intra candidate's
        // chroma mode is the same): with the chroma measured first, the
        // analysis stops as soon as its cost is sure to rule it out. No
        // Intra 4x4 cost is below its mode codes with every block's saving
        // taken back: a candidate ruled out by that floor is not analysed,
        // and its chroma is measured only as far as the floor leaves room.
        int64_t bound = kNoBound;
        if (costBounds && !is8x8) {
          const int32_t floor4x4 = (kModeBits4x4 - 16 * kMostProbableSaving) * lambda;
          if (withChroma && !analyzeChroma(chromaBound(floor4x4))) return false;
          bound = bestJ - surcharge - (withChroma ? chromaCost : 0);
          if (floor4x4 >= bound) return false;
        }
        const int32_t c = is8x8 ? AnalyzeIntra8x8(mb, ctx, addr, qp, f, threshold, mm, &bitsN, keepPred)
                                : AnalyzeIntra4x4(mb, ctx, addr, qp, f, threshold, bound, mm, &bitsN, keepPred,
                                                  &levels4);
        if (c < 0) return false;
        const int32_t dloss =
            lossModel_ ? lossModel_->IntraLoss(x, y, -1, pps->constrained_intra_pred_flag != 0, !pSlice) : 0;
        if (fullRd) return rd.Evaluate(is8x8 ? kIntra8 : kIntra4, trial, c, chromaCost, dloss);
        if (intraCannotWin(c)) return false;
        if (withChroma && !analyzeChroma(chromaBound(c))) return false;
        const int64_t j = decision(c, bitsN, predN, 16, cpred[0] + 64 * chromaMode, cpred[1] + 64 * chromaMode, 8,
                                   chromaCost, chromaBits, true, dloss);
        if (j >= bestJ) return false;
        bestJ = j;
        bestCost = c;
        return true;
      };
      if (may8x8 && tryNxN(true, &m8)) {
        bestKind = kIntra8;
        dsp.copy[2](keep8, 16, mb->picY, stride, 16);
      }
      if ((modeFlags & 0x02) && (!pSlice || kModeBits4x4 * lambda < bestCost) && tryNxN(false, &m4)) bestKind = kIntra4;
    }
  }
  if (bestKind == kNone) {
    // Nothing the flags allow fits: Intra 16x16 DC always can.
    findIntraNeighbours();
    analyzeChroma(kNoBound);
    predMode = 2;
    dsp.intraPred16x16(i16 + 256 * predMode, 16, mb->picY, stride, predMode, sh.flags);
    bestKind = kIntra16;
  }

  CodedMacroblock m;
  const bool intra = bestKind != kInter;
  if (fullRd && rd.best >= 0) {
    const RdCoded& r = rd.rd[rd.best];
    m = r.m;
    estimatedBits_ += r.bits;
    dsp.copy[2](mb->picY, stride, r.y, 16, 16);
    dsp.copy[1](mb->picCb, stride, r.cb, 16, 8);
    dsp.copy[1](mb->picCr, stride, r.cr, 16, 8);
  } else {
    if (intra) {
      findIntraNeighbours();
      analyzeChroma(kNoBound);
      if (sh.chromaUnpredicted) {
        dsp.intraPredChroma(cpred[0] + 64 * chromaMode, 8, mb->picCb, stride, chromaMode, sh.flags);
        dsp.intraPredChroma(cpred[1] + 64 * chromaMode, 8, mb->picCr, stride, chromaMode, sh.flags);
      }
    }
    if (bestKind == kIntra16 && intra16Unpredicted)
      dsp.intraPred16x16(i16 + 256 * predMode, 16, mb->picY, stride, predMode, sh.flags);
    if (bestKind == kIntra8) dsp.copy[2](mb->picY, stride, keep8, 16, 16);
    if (bestKind == kInter && (!bestInter.lumaReady || !bestInter.chromaReady))
      predictParts(&bestInter, !bestInter.lumaReady, !bestInter.chromaReady);
    codeCandidate(bestKind, bestInter, &m, mb->picY, mb->picCb, mb->picCr, stride);
  }
  // mb_qp_delta goes with residual (and every Intra 16x16 macroblock);
  // without it the macroblock keeps the predicted QP, as a decoder sees it.
  const int32_t mbQp = MacroblockQp(&m, qp, true);
  lastCost_ = bestCost;
  FillState(m, addr, intra, mbQp);
  const MbState& s = states_[addr];
  if (lossModel_) {
    LossMacroblock lm{};
    lm.mbX = x;
    lm.mbY = y;
    lm.type = m.mode;
    lm.mv = s.mv;
    lm.refNumber = !ref_ ? 0 : intra ? ref_->displayNum : refs_[m.ref[0]]->displayNum;
    lm.reconY = mb->picY;
    lm.reconCb = mb->picCb;
    lm.reconCr = mb->picCr;
    lm.stride = stride;
    lm.earlyChroma = !intra && speed >= 9 && mb->metrics[2].kind == 0;
    lossModel_->UpdateMacroblock(lm);
  }
  if (cabac_)
    WriteMacroblockCabac(m, addr, pSlice, sliceStart_, *pps);
  else if (m.mode == kModePSkip)
    ++skipRun_;  // as WriteMacroblock counts it, without the call
  else
    WriteMacroblock(m, addr, pSlice, bw);
}

}  // namespace TLXVC
