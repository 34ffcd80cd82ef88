#include "codec/encoder/slice_coder.h"

#include <cstring>

#include "codec/common/shared_quant.h"
#include "codec/decoder/cavlc_tables.h"
#include "codec/encoder/cavlc_writer.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// Column and row (4x4 units) of each block in 4x4 block order.
const uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

inline int32_t Median3(int32_t a, int32_t b, int32_t c) {
  const int32_t mx = a > b ? a : b, mn = a < b ? a : b;
  return c > mx ? mx : c < mn ? mn : c;
}

inline int32_t Lambda(int32_t qp) { return kLambda[0][qp < 0 ? 0 : qp > 51 ? 51 : qp]; }

// Bits of a signed Exp-Golomb code.
int32_t SeBits(int32_t v) {
  uint32_t x = v > 0 ? 2u * static_cast<uint32_t>(v) : 2u * static_cast<uint32_t>(-v) + 1u;
  int32_t n = 0;
  while (x > 1) {
    x >>= 1;
    ++n;
  }
  return 2 * n + 1;
}

int32_t InterCbpCode(uint32_t cbp) {
  for (int32_t k = 0; k < 48; ++k)
    if (kGolombToInterCbp[k] == cbp) return k;
  return 0;
}

}  // namespace

int32_t SliceCoder::BeginPicture(const CodecContext& ctx) {
  mbWidth_ = ctx.MbWidth();
  const size_t count = static_cast<size_t>(mbWidth_) * static_cast<size_t>(ctx.height / 16);
  try {
    states_.assign(count, MbState());
    sliceParams_.clear();
  } catch (...) {
    return kErrNoMemory;
  }
  for (MbState& s : states_) s.slice = -1;
  sliceNum_ = -1;
  textureBits_ = 0;
  return kOk;
}

bool SliceCoder::Available(int32_t addr, int32_t neighbour) const {
  (void)addr;
  return neighbour >= 0 && neighbour < static_cast<int32_t>(states_.size()) && states_[neighbour].slice == sliceNum_;
}

void SliceCoder::BeginSlice(const SliceRecord& slice) {
  ++sliceNum_;
  skipRun_ = 0;
  if (static_cast<int32_t>(sliceParams_.size()) <= sliceNum_) sliceParams_.resize(static_cast<size_t>(sliceNum_) + 1);
  sliceParams_[static_cast<size_t>(sliceNum_)] = DeblockParamsOf(slice);
  pSlice_ = slice.slice_type % 5 == 0;
  ref_ = pSlice_ && slice.refCount0 > 0 ? slice.refList0[0] : nullptr;
  if (ref_ && !ref_->luma) ref_ = nullptr;
  refCount_ = static_cast<int32_t>(slice.num_ref_idx_l0_active_minus1) + 1;
}

void SliceCoder::CodeMacroblockAt(MacroblockContext* mb, const CodecContext& ctx, const SliceRecord& slice,
                                  int32_t addr, bool sliceStart, int32_t qp, BitWriter* bw) {
  if (addr < 0 || addr >= static_cast<int32_t>(states_.size()) || sliceNum_ < 0) return;
  mb->LoadMacroblock(addr % mbWidth_, addr / mbWidth_, qp, sliceStart);
  CodeMacroblock(mb, ctx, slice, addr, qp, bw);
}

void SliceCoder::EndSlice(BitWriter* bw) {
  if (pSlice_ && skipRun_ > 0) bw->PutUe(static_cast<uint32_t>(skipRun_));
  skipRun_ = 0;
}

void SliceCoder::PredictVectors(int32_t addr, int16_t mvp[2], int16_t skip[2]) const {
  const int32_t x = addr % mbWidth_;
  struct N {
    bool avail;
    int32_t ref;
    int32_t mv[2];
  };
  auto get = [&](bool inside, int32_t a, int32_t block) {
    N n = {false, -1, {0, 0}};
    if (!inside || !Available(addr, a)) return n;
    n.avail = true;
    const MbState& s = states_[a];
    if (s.intra) return n;
    n.ref = s.ref[(block >> 3) * 2 + ((block & 3) >> 1)];
    n.mv[0] = s.mv[block][0];
    n.mv[1] = s.mv[block][1];
    return n;
  };
  const N a = get(x > 0, addr - 1, 3);
  const N b = get(addr >= mbWidth_, addr - mbWidth_, 12);
  N c = get(addr >= mbWidth_ && x + 1 < mbWidth_, addr - mbWidth_ + 1, 12);
  if (!c.avail) c = get(addr >= mbWidth_ && x > 0, addr - mbWidth_ - 1, 15);
  int32_t p[2];
  if (!b.avail && !c.avail && a.avail) {
    p[0] = a.mv[0];
    p[1] = a.mv[1];
  } else {
    const int32_t match = (a.ref == 0) + (b.ref == 0) + (c.ref == 0);
    const N* only = a.ref == 0 ? &a : b.ref == 0 ? &b : &c;
    for (int32_t k = 0; k < 2; ++k) p[k] = match == 1 ? only->mv[k] : Median3(a.mv[k], b.mv[k], c.mv[k]);
  }
  mvp[0] = static_cast<int16_t>(p[0]);
  mvp[1] = static_cast<int16_t>(p[1]);
  const bool zero = !a.avail || !b.avail || (a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                    (b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0);
  skip[0] = zero ? 0 : mvp[0];
  skip[1] = zero ? 0 : mvp[1];
}

void SliceCoder::CodeResidual(CodedMacroblock* m, bool intra, int32_t qp, int32_t qpCb, int32_t qpCr,
                              const uint8_t* srcY, const uint8_t* srcCb, const uint8_t* srcCr, const uint8_t* predY,
                              const uint8_t* predCb, const uint8_t* predCr, uint8_t* dstY, uint8_t* dstCb,
                              uint8_t* dstCr, int32_t ds, bool earlyEmpty, int32_t lumaMargin, int32_t chromaMargin) {
  const DspTable& dsp = InitializedDsp();
  const int32_t offClass = intra ? 1 : 0;
  // Chroma.
  {
    const uint8_t* src[2] = {srcCb, srcCr};
    const uint8_t* pred[2] = {predCb, predCr};
    uint8_t* dst[2] = {dstCb, dstCr};
    const int32_t qpc[2] = {qpCb, qpCr};
    alignas(16) int16_t coef[2][64];
    alignas(16) int16_t dc[2][4];
    uint8_t lastPos[2][4];
    bool empty = !intra && earlyEmpty && chromaMargin < 15 * (Lambda(qpCb) + Lambda(qpCr));
    memset(m->chromaAcCount, 0, sizeof(m->chromaAcCount));
    m->chromaDcCount[0] = m->chromaDcCount[1] = 0;
    if (!empty) {
      int32_t s = intra ? 7 : 0;
      for (int32_t p = 0; p < 2; ++p) {
        dsp.forwardQuant4x4Quad(src[p], 32, pred[p], 8, qpc[p], coef[p], lastPos[p], offClass, dc[p], dc[p] + 2);
        const int32_t ldc = ChromaDcForwardQuant(dc[p], qpc[p], offClass);
        if (ldc >= 0) {
          m->chromaDcCount[p] = static_cast<uint8_t>(ToRunLevel(dc[p], kChromaDcScan, 0, ldc, &m->chromaDc[p]));
          s = 7 + s;
        }
      }
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t l = static_cast<int8_t>(lastPos[k >> 2][k & 3]);
        if (l < 0) continue;
        const int32_t n = ToRunLevel(coef[k >> 2] + 16 * (k & 3), kZigzag4x4, 1, l, &m->chromaAc[k]);
        m->chromaAcCount[k] = static_cast<uint8_t>(n);
        s += DecimationScore(m->chromaAc[k], n);
      }
      if (s <= 6) empty = true;
    }
    if (empty) {
      m->codedChroma = 0;
      memset(m->chromaAcCount, 0, sizeof(m->chromaAcCount));
      m->chromaDcCount[0] = m->chromaDcCount[1] = 0;
      for (int32_t p = 0; p < 2; ++p) dsp.copy[1](dst[p], ds, pred[p], 8, 8);
    } else {
      bool anyAc = false;
      for (int32_t k = 0; k < 8; ++k) anyAc = anyAc || m->chromaAcCount[k];
      m->codedChroma = anyAc ? 32 : (m->chromaDcCount[0] || m->chromaDcCount[1]) ? 16 : 0;
      for (int32_t p = 0; p < 2; ++p) {
        ChromaDcDequant(dc[p], qpc[p]);
        for (int32_t b = 0; b < 4; ++b) {
          const int32_t bx = (b & 1) * 4, by = (b >> 1) * 4;
          const int32_t l = static_cast<int8_t>(lastPos[p][b]);
          dsp.dequantIdctAdd4x4(coef[p] + 16 * b, &dc[p][b], qpc[p], pred[p] + by * 8 + bx, 8,
                                dst[p] + by * ds + bx, ds, l > 0 && m->chromaAcCount[p * 4 + b] ? 1 : 0);
        }
      }
    }
  }
  // Luma.
  alignas(16) int16_t coef[16][16];
  uint8_t lastPos[16];
  memset(m->lumaCount, 0, sizeof(m->lumaCount));
  m->lumaDcCount = 0;
  m->codedLuma = 0;
  if (intra) {
    alignas(16) int16_t dc[16];
    bool any = false;
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t qx = (q & 1) * 2, qy = (q >> 1) * 2;
      dsp.forwardQuant4x4Quad(srcY + qy * 4 * 32 + qx * 4, 32, predY + qy * 4 * 16 + qx * 4, 16, qp, coef[4 * q],
                              lastPos + 4 * q, 1, dc + 4 * qy + qx, dc + 4 * (qy + 1) + qx);
    }
    for (int32_t b = 0; b < 16; ++b) {
      const int32_t l = static_cast<int8_t>(lastPos[b]);
      if (l < 0) continue;
      m->lumaCount[b] = static_cast<uint8_t>(ToRunLevel(coef[b], kZigzag4x4, 1, l, &m->luma[b]));
      any = true;
    }
    m->codedLuma = any ? 15 : 0;
    const int32_t ldc = dsp.lumaDcForwardQuant(dc, qp);
    if (ldc >= 0) m->lumaDcCount = static_cast<uint8_t>(ToRunLevel(dc, kZigzag4x4, 0, ldc, &m->lumaDc));
    dsp.lumaDcDequant(dc, qp);
    for (int32_t b = 0; b < 16; ++b) {
      const int32_t x = kBlkX[b] * 4, y = kBlkY[b] * 4;
      const int32_t l = static_cast<int8_t>(lastPos[b]);
      dsp.dequantIdctAdd4x4(coef[b], &dc[(y / 4) * 4 + x / 4], qp, predY + y * 16 + x, 16, dstY + y * ds + x, ds,
                            l > 0 ? 1 : 0);
    }
    m->mode += static_cast<int32_t>(m->codedLuma & 12) + m->codedChroma / 4;
    return;
  }
  if (earlyEmpty && lumaMargin < 100 * Lambda(qp)) {
    dsp.copy[2](dstY, ds, predY, 16, 16);
    return;
  }
  int32_t score[4] = {0, 0, 0, 0};
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
    dsp.forwardQuant4x4Quad(srcY + qy * 32 + qx, 32, predY + qy * 16 + qx, 16, qp, coef[4 * q], lastPos + 4 * q, 0,
                            nullptr, nullptr);
  }
  uint8_t counts[16] = {0};
  for (int32_t b = 0; b < 16; ++b) {
    const int32_t l = static_cast<int8_t>(lastPos[b]);
    if (l < 0) continue;
    const int32_t n = ToRunLevel(coef[b], kZigzag4x4, 0, l, &m->luma[b]);
    counts[b] = static_cast<uint8_t>(n);
    score[b >> 2] += DecimationScore(m->luma[b], n);
  }
  if (score[0] + score[1] + score[2] + score[3] <= 6) {
    dsp.copy[2](dstY, ds, predY, 16, 16);
    return;
  }
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t qx = (q & 1) * 8, qy = (q >> 1) * 8;
    if (score[q] <= 4) {
      dsp.copy[1](dstY + qy * ds + qx, ds, predY + qy * 16 + qx, 16, 8);
      continue;
    }
    m->codedLuma |= 1u << q;
    for (int32_t b = 4 * q; b < 4 * q + 4; ++b) {
      const int32_t x = kBlkX[b] * 4, y = kBlkY[b] * 4;
      const int32_t l = static_cast<int8_t>(lastPos[b]);
      m->lumaCount[b] = counts[b];
      if (l < 0)
        dsp.copy[0](dstY + y * ds + x, ds, predY + y * 16 + x, 16, 4);
      else
        dsp.dequantIdctAdd4x4(coef[b], nullptr, qp, predY + y * 16 + x, 16, dstY + y * ds + x, ds, l > 0 ? 1 : 0);
    }
  }
}

void SliceCoder::CodeMacroblock(MacroblockContext* mb, const CodecContext& ctx, const SliceRecord& slice,
                                int32_t addr, int32_t qp, BitWriter* bw) {
  const DspTable& dsp = InitializedDsp();
  const PicParamSet* pps = ctx.pps;
  const int32_t x = addr % mbWidth_, y = addr / mbWidth_;
  const int32_t stride = ctx.stride;
  const bool pSlice = slice.slice_type % 5 == 0;
  const int32_t lambda = Lambda(qp);
  const int32_t qpCb = ChromaQpOf(qp + pps->chroma_qp_index_offset);
  const int32_t qpCr = ChromaQpOf(qp + pps->second_chroma_qp_index_offset);
  // Intra prediction sees neighbours of this slice (only intra ones with
  // constrained intra prediction).
  auto intraOk = [&](bool inside, int32_t a) {
    return inside && Available(addr, a) && (!pps->constrained_intra_pred_flag || states_[a].intra);
  };
  const bool left = intraOk(x > 0, addr - 1), top = intraOk(y > 0, addr - mbWidth_);
  const bool topLeft = intraOk(x > 0 && y > 0, addr - mbWidth_ - 1);
  const int32_t flags = (top ? 1 : 0) | (left ? 2 : 0) | (topLeft ? 32 : 0);
  alignas(16) uint8_t i16[4 * 256];
  const bool valid16[4] = {top, left, true, top && left && topLeft};
  int32_t predMode = 2, best16 = 0x7fffffff;
  for (int32_t k = 0; k < 4; ++k) {
    if (!valid16[k]) continue;
    dsp.intraPred16x16(i16 + 256 * k, 16, mb->picY, stride, k, flags);
    const int32_t c = dsp.sad[2](mb->srcY, 32, i16 + 256 * k, 16, 16);
    if (c < best16) {
      best16 = c;
      predMode = k;
    }
  }
  alignas(16) uint8_t cpred[2][4 * 64];
  const bool validC[4] = {true, left, top, top && left && topLeft};
  int32_t chromaMode = 0, bestC = 0x7fffffff;
  for (int32_t k = 0; k < 4; ++k) {
    if (!validC[k]) continue;
    dsp.intraPredChroma(cpred[0] + 64 * k, 8, mb->picCb, stride, k, flags);
    dsp.intraPredChroma(cpred[1] + 64 * k, 8, mb->picCr, stride, k, flags);
    const int32_t c = dsp.sad[1](mb->srcCb, 32, cpred[0] + 64 * k, 8, 8) + dsp.sad[1](mb->srcCr, 32, cpred[1] + 64 * k, 8, 8);
    if (c < bestC) {
      bestC = c;
      chromaMode = k;
    }
  }
  const int32_t intraCost = best16 + 6 * lambda;

  bool intra = true;
  alignas(16) uint8_t interY[256];
  alignas(16) uint8_t interC[2][64];
  int16_t mv[2] = {0, 0}, mvp[2] = {0, 0}, skipMv[2] = {0, 0};
  int32_t interSad = 0;
  if (pSlice && ref_) {
    PredictVectors(addr, mvp, skipMv);
    MotionSearchState& st = mb->search;
    // The search starts from whole-sample positions.
    auto whole = [](int32_t v) { return (v + 2) & ~3; };
    st.candidates[0][0] = whole(mvp[0]);
    st.candidates[0][1] = whole(mvp[1]);
    st.candidates[1][0] = whole(skipMv[0]);
    st.candidates[1][1] = whole(skipMv[1]);
    st.candidates[2][0] = 0;
    st.candidates[2][1] = 0;
    st.candidateCount = 3;
    st.predX = mvp[0];
    st.predY = mvp[1];
    st.SetWindow(16 * x, 16 * y);
    const int32_t speed = mb->params ? mb->params->speed : 7;
    st.Search(ref_->luma + static_cast<intptr_t>(16 * y) * stride + 16 * x, mb->srcY, lambda,
              SearchLevelForSpeed(speed), 16, 16);
    mb->RefineSubsample(0, 0, 0, 0, 16, 16, st.bestCost);
    auto predict = [&](const int16_t* v) {
      PredictInterBlock(dsp, *ref_, ctx.width, ctx.height, stride, 16 * x, 16 * y, 16, 16, v, interY, interC[0],
                        interC[1], 16, 8);
      return dsp.sad[2](mb->srcY, 32, interY, 16, 16);
    };
    mv[0] = st.bestX;
    mv[1] = st.bestY;
    int32_t cost = 0;
    if (mv[0] != skipMv[0] || mv[1] != skipMv[1]) {
      const int32_t skipSad = predict(skipMv);
      const int32_t sad = predict(mv);
      cost = sad + lambda * (SeBits(mv[0] - mvp[0]) + SeBits(mv[1] - mvp[1]));
      interSad = sad;
      if (skipSad <= cost) {
        mv[0] = skipMv[0];
        mv[1] = skipMv[1];
        cost = interSad = predict(mv);
      }
    } else {
      cost = interSad = predict(mv);
    }
    intra = intraCost < cost;
  }

  CodedMacroblock m;
  m.predMode = predMode;
  m.chromaMode = chromaMode;
  m.mv[0] = m.mv[1] = m.mvd[0] = m.mvd[1] = 0;
  if (intra) {
    m.mode = 1 + predMode;
    CodeResidual(&m, true, qp, qpCb, qpCr, mb->srcY, mb->srcCb, mb->srcCr, i16 + 256 * predMode,
                 cpred[0] + 64 * chromaMode, cpred[1] + 64 * chromaMode, mb->picY, mb->picCb, mb->picCr, stride,
                 false, 0, 0);
  } else {
    const int32_t speed = mb->params ? mb->params->speed : 7;
    const bool early = speed >= 9 && mb->metrics[2].kind == 0;
    const int32_t chromaSad =
        early ? 16 * (dsp.sad[1](mb->srcCb, 32, interC[0], 8, 8) + dsp.sad[1](mb->srcCr, 32, interC[1], 8, 8)) : 0;
    m.mode = kModeP16x16;
    m.mv[0] = mv[0];
    m.mv[1] = mv[1];
    m.mvd[0] = static_cast<int16_t>(mv[0] - mvp[0]);
    m.mvd[1] = static_cast<int16_t>(mv[1] - mvp[1]);
    // Margins on the cost scale of the thresholds (16 per unit of SAD).
    CodeResidual(&m, false, qp, qpCb, qpCr, mb->srcY, mb->srcCb, mb->srcCr, interY, interC[0], interC[1], mb->picY,
                 mb->picCb, mb->picCr, stride, early, 16 * interSad, chromaSad);
    if (!m.codedLuma && !m.codedChroma && mv[0] == skipMv[0] && mv[1] == skipMv[1]) m.mode = kModePSkip;
  }

  MbState& s = states_[addr];
  s.slice = sliceNum_;
  s.type = static_cast<uint8_t>(m.mode);
  s.transform8x8 = 0;
  s.cbp = static_cast<uint8_t>(m.codedLuma | static_cast<uint32_t>(m.codedChroma));
  s.qp = static_cast<int8_t>(qp);
  s.intra = intra ? 1 : 0;
  s.chromaMode = static_cast<uint8_t>(chromaMode);
  memset(s.predMode, 2, sizeof(s.predMode));
  memset(s.nnz, 0, sizeof(s.nnz));
  s.nzMask = 0;
  for (int32_t b = 0; b < 16; ++b) {
    const int32_t r = kBlkY[b] * 4 + kBlkX[b];
    s.nnz[r] = m.lumaCount[b];
    if (m.lumaCount[b]) s.nzMask = static_cast<uint16_t>(s.nzMask | (1u << r));
  }
  if (intra) s.nzMask = 0xFFFF;
  for (int32_t k = 0; k < 8; ++k) s.nnz[16 + k] = m.chromaAcCount[k];
  for (int32_t i = 0; i < 4; ++i) {
    s.ref[i] = intra ? -1 : 0;
    s.refPic[i] = intra ? -1 : static_cast<int8_t>(ref_->index);
  }
  for (int32_t i = 0; i < 16; ++i) {
    s.mv[i][0] = intra ? 0 : m.mv[0];
    s.mv[i][1] = intra ? 0 : m.mv[1];
  }
  s.cbf = 0;
  memset(s.mvdAbs, 0, sizeof(s.mvdAbs));
  WriteMacroblock(m, addr, pSlice, bw);
}

int32_t SliceCoder::LumaNc(int32_t addr, int32_t bx, int32_t by) const {
  const MbState& cur = states_[addr];
  int32_t nA = -1, nB = -1;
  if (bx > 0)
    nA = cur.nnz[by * 4 + bx - 1];
  else if (addr % mbWidth_ > 0 && Available(addr, addr - 1))
    nA = states_[addr - 1].nnz[by * 4 + 3];
  if (by > 0)
    nB = cur.nnz[(by - 1) * 4 + bx];
  else if (addr >= mbWidth_ && Available(addr, addr - mbWidth_))
    nB = states_[addr - mbWidth_].nnz[12 + bx];
  return PredictedCount(nA, nB);
}

int32_t SliceCoder::ChromaNc(int32_t addr, int32_t plane, int32_t bx, int32_t by) const {
  const MbState& cur = states_[addr];
  const int32_t base = 16 + 4 * plane;
  int32_t nA = -1, nB = -1;
  if (bx > 0)
    nA = cur.nnz[base + by * 2];
  else if (addr % mbWidth_ > 0 && Available(addr, addr - 1))
    nA = states_[addr - 1].nnz[base + by * 2 + 1];
  if (by > 0)
    nB = cur.nnz[base + bx];
  else if (addr >= mbWidth_ && Available(addr, addr - mbWidth_))
    nB = states_[addr - mbWidth_].nnz[base + 2 + bx];
  return PredictedCount(nA, nB);
}

void SliceCoder::WriteMacroblock(const CodedMacroblock& m, int32_t addr, bool pSlice, BitWriter* bw) {
  if (m.mode == kModePSkip) {
    ++skipRun_;
    return;
  }
  if (pSlice) {
    bw->PutUe(static_cast<uint32_t>(skipRun_));
    skipRun_ = 0;
  }
  const bool intra = m.mode < kModeIPcm;
  int64_t before = 0;
  if (intra) {
    bw->PutUe(static_cast<uint32_t>(m.mode + (pSlice ? 5 : 0)));
    bw->PutUe(static_cast<uint32_t>(m.chromaMode));
    bw->PutSe(0);  // mb_qp_delta
    before = bw->BitCount();
    WriteCavlcBlock(bw, m.lumaDc, m.lumaDcCount, LumaNc(addr, 0, 0), 16);
    if (m.codedLuma)
      for (int32_t b = 0; b < 16; ++b) WriteCavlcBlock(bw, m.luma[b], m.lumaCount[b], LumaNc(addr, kBlkX[b], kBlkY[b]), 15);
  } else {
    bw->PutUe(0);  // P_L0_16x16
    if (refCount_ == 2)
      bw->PutBits(1, 1);
    else if (refCount_ > 2)
      bw->PutUe(0);
    bw->PutSe(m.mvd[0]);
    bw->PutSe(m.mvd[1]);
    const uint32_t cbp = m.codedLuma | static_cast<uint32_t>(m.codedChroma);
    bw->PutUe(static_cast<uint32_t>(InterCbpCode(cbp)));
    if (!cbp) return;
    bw->PutSe(0);
    before = bw->BitCount();
    for (int32_t b = 0; b < 16; ++b)
      if (m.codedLuma & (1u << (b >> 2)))
        WriteCavlcBlock(bw, m.luma[b], m.lumaCount[b], LumaNc(addr, kBlkX[b], kBlkY[b]), 16);
  }
  if (m.codedChroma) {
    for (int32_t p = 0; p < 2; ++p) WriteCavlcBlock(bw, m.chromaDc[p], m.chromaDcCount[p], -1, 4);
    if (m.codedChroma == 32)
      for (int32_t k = 0; k < 8; ++k)
        WriteCavlcBlock(bw, m.chromaAc[k], m.chromaAcCount[k], ChromaNc(addr, k >> 2, k & 1, (k >> 1) & 1), 15);
  }
  textureBits_ += bw->BitCount() - before;
}

void SliceCoder::DeblockPicture(const CodecContext& ctx, FrameStore* picture) {
  if (!picture || !picture->luma || states_.empty()) return;
  const DeblockView view = {&InitializedDsp(), ctx.pps, picture, ctx.stride, mbWidth_, states_.data(),
                            sliceParams_.data(), static_cast<int32_t>(sliceParams_.size())};
  for (int32_t a = 0; a < static_cast<int32_t>(states_.size()); ++a)
    if (states_[a].slice >= 0) DeblockMacroblock(view, a);
}

}  // namespace TLXVC
