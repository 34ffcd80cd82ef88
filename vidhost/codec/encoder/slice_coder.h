// TLXVC::SliceCoder: codes the macroblocks of CAVLC and CABAC slices. Every
// macroblock is decided among the candidates SPEED's mode flags allow (in P
// slices P_Skip, P_L0_16x16 and the 16x8, 8x16 and 8x8 partitions, each
// partition against the list 0 reference that suits it best; Intra 16x16,
// Intra 8x8 and Intra 4x4; the intra chroma mode; in High streams the 4x4
// or 8x8 transform of inter luma), each costed as 16 x distortion + lambda
// x bits with the configured metrics (at SPEED 0 to 2 by coding it: 16 x
// SSD + lambda x its real bits), then its residual is transformed, quantised and reconstructed into the
// current picture exactly as a decoder rebuilds it, and written after the
// slice header. The macroblock states of the whole picture drive
// coefficient-count, intra-mode and vector prediction and, once every slice
// is coded, the deblocking pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/common/cabac_tables.h"
#include "codec/common/codec_context.h"
#include "codec/common/param_sets.h"
#include "codec/decoder/slice_decoder.h"
#include "codec/encoder/bit_writer.h"
#include "codec/encoder/cabac_writer.h"
#include "codec/encoder/loss_model.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/residual_block.h"
#include "codec/kernels/dsp_table.h"
#include "codec/kernels/plane_pair_copy.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

// One analysed and coded macroblock: its type, prediction, records and
// counts until it is written.
struct CodedMacroblock {
  int32_t mode;       // kMode* numbering; Intra 16x16: 1 + prediction mode on entry, the I mb_type after coding
  int32_t predMode;   // Intra 16x16 prediction mode
  int32_t chromaMode;
  // Per motion partition in decoding order: one for 16x16, two for 16x8
  // and 8x16, and for the 8x8 types the sub-macroblock partitions of each
  // quadrant in turn (one to four each, by its sub_mb_type). Entries past
  // the partitions, and all of them in an intra macroblock, are not read.
  int16_t mv[16][2];
  int16_t mvd[16][2];
  int8_t subType[4];  // sub_mb_type of each quadrant of the 8x8 types
  int8_t ref[4];      // list 0 reference index of each 8x8 quadrant (inter)
  int32_t qpDelta;            // mb_qp_delta, when the macroblock sends one
  int8_t intraModes[16];      // Intra 4x4 / 8x8 modes in 4x4 block order (8x8: one per block of the quadrant)
  int8_t predictedModes[16];  // their most probable modes
  uint8_t transform8x8;       // transform_size_8x8_flag: luma8 holds the quadrants' residual
  uint32_t codedLuma;  // coded_block_pattern bits 0-3
  int32_t codedChroma;  // 0, 16 or 32
  ResidualBlock lumaDc;
  ResidualBlock luma[16];  // 4x4 block order
  ResidualBlock8x8 luma8[4];
  ResidualBlock chromaDc[2];
  ResidualBlock chromaAc[8];  // Cb 0-3, Cr 0-3
  uint8_t lumaCount[16];      // by 4x4 block order; an 8x8 block's count in each of its four
  uint8_t lumaDcCount;
  uint8_t chromaDcCount[2];
  uint8_t chromaAcCount[8];
};

// The quantised blocks of an Intra 4x4 analysis (raster order), the last
// scan index of each (-1: no level) and its zig-zag nonzero mask, kept so
// that only a macroblock that takes the candidate puts them in run-level
// form. A 4x4 block of 8-bit residuals quantises to levels of at most 1632
// in magnitude (qp 0), which ToRunLevel4x4 leaves as they are: the
// reconstruction made from them before is the coded one.
struct Intra4x4Levels {
  alignas(16) int16_t coef[16][16];
  int8_t last[16];
  uint16_t mask[16];
};
// Puts them into m (the analysis's macroblock): its luma blocks and counts.
void TakeIntra4x4Levels(Intra4x4Levels* levels, CodedMacroblock* m);

// A motion partition's rectangle in samples within the macroblock.
struct MotionRect {
  int8_t x, y, w, h;
};
// The motion partitions of an inter mode in decoding order (the 8x8 types
// by their quadrants' sub_mb_types 0 8x8, 1 8x4, 2 4x8, 3 4x4); returns
// their count.
int32_t MotionPartitions(int32_t mode, const int8_t subType[4], MotionRect out[16]);
// Their count alone.
int32_t MotionPartitionCount(int32_t mode, const int8_t subType[4]);

// What a candidate's residual is coded from and reconstructed into: the
// loaded source (row stride 32), the prediction (luma and chroma each with
// its row stride: a whole-sample inter prediction is read where it lies in
// the reference), the reconstruction planes and the macroblock's QPs.
struct ResidualPlanes {
  const uint8_t* srcY;
  const uint8_t* srcCb;
  const uint8_t* srcCr;
  const uint8_t* predY;
  const uint8_t* predCb;
  const uint8_t* predCr;
  uint8_t* dstY;
  uint8_t* dstCb;
  uint8_t* dstCr;
  int32_t predStrideY, predStrideC, dstStride;
  int32_t qp, qpCb, qpCr;
};

class SliceCoder {
 public:
  // Per picture: every macroblock state is reset (not coded). 0 or -8.
  int32_t BeginPicture(const CodecContext& ctx);
  // Opens the next slice of the picture (its deblocking settings from the
  // header; sliceQp the QP it starts from); its macroblocks see no
  // neighbour of another slice.
  void BeginSlice(const SliceRecord& slice, int32_t sliceQp);
  // Makes the open slice a CABAC slice: its contexts are initialised for
  // sliceQp and its macroblocks go to writer.
  void BeginSliceCabac(const SliceRecord& slice, int32_t sliceQp, CabacWriter* writer);
  // The end_of_slice_flag context of the open CABAC slice.
  uint8_t* EndOfSliceState() { return contexts_ + kCabacEndOfSlice; }
  // Analyses, codes, reconstructs and writes macroblock addr of the open
  // slice into bw (sliceStart for its first macroblock). Skipped
  // macroblocks only count into the pending skip run.
  void CodeMacroblockAt(MacroblockContext* mb, const CodecContext& ctx, const SliceRecord& slice, int32_t addr,
                        bool sliceStart, int32_t qp, BitWriter* bw);
  // Writes the pending skip run of a P slice (before its trailing bits).
  void EndSlice(BitWriter* bw);
  int32_t SkipRun() const { return skipRun_; }
  void SetSkipRun(int32_t run) { skipRun_ = run; }
  // Bits the picture's macroblocks have written so far (headers and
  // residual; a pending CAVLC skip run counts when it is written).
  int64_t MacroblockBits() const { return macroblockBits_; }
  void SetMacroblockBits(int64_t bits) { macroblockBits_ = bits; }
  // Candidate cost of the last decided macroblock.
  int32_t LastCost() const { return lastCost_; }
  // Under the full rate-distortion decision (SPEED 0 to 2): the bits the
  // estimators counted for the macroblocks chosen in the picture so far (a
  // macroblock coded again after a slice split counts again).
  int64_t EstimatedBits() const { return estimatedBits_; }
  // Residual bits written in the picture so far.
  int64_t TextureBits() const { return textureBits_; }
  void SetTextureBits(int64_t bits) { textureBits_ = bits; }
  // The loss-aware model the picture's decisions consult and update (null:
  // none).
  void SetLossModel(LossModel* model) { lossModel_ = model; }
  // Deblocks the coded macroblocks with each slice's filter settings.
  void DeblockPicture(const CodecContext& ctx, FrameStore* picture);
  const MbState* States() const { return states_.data(); }

  // Residual coding of a candidate from planes.pred into planes.dst;
  // exposed for tests. An Intra 4x4 or 8x8 macroblock (mode kModeINxN) has
  // its luma coded already and gets its chroma only. An inter macroblock
  // with transform8x8 codes its luma with the 8x8 transform; the flag is
  // cleared when no luma residual remains. With the early-empty test
  // (sadLambdas not null: those of EmptyBeforeTransform) its chroma and its
  // luma are each found empty by their margins (the caller codes a
  // candidate that test finds empty as a whole by CodeEmptyInter).
  // cbSad and crSad are the chroma planes' SADs against their predictions
  // and lumaSad the luma's, when the caller measured them (else negative).
  // Inline: most inter candidates are found empty here, at the call, and
  // the others are coded with their chroma pre-test settled.
  void CodeResidual(CodedMacroblock* m, const ResidualPlanes& planes, bool intra, const int32_t* sadLambdas,
                    int32_t lumaMargin, int32_t chromaMargin, int32_t cbSad, int32_t crSad, int32_t lumaSad) {
    // Without the early-empty test most inter planes have no level at all:
    // their residual shows it before any transform. A plane's SAD within
    // its zero-level bound shows it without the test.
    uint32_t withoutLevels = 0;
    if (!intra && !sadLambdas) {
      const int32_t qpCb = planes.qpCb, qpCr = planes.qpCr;
      const bool lumaEmpty = !m->transform8x8 && zeroSads_.Luma(lumaSad, planes.qp);
      withoutLevels = (zeroSads_.Chroma(cbSad, qpCb) ? 1u : 0u) | (zeroSads_.Chroma(crSad, qpCr) ? 2u : 0u);
      // The other planes are tested as they are quantised where one kernel
      // does both, unless the candidate could be found empty here.
      if (withoutLevels != 3 && (lumaEmpty || !kChromaLevelsAtOnce))
        withoutLevels = ChromaPlanesWithoutLevels(planes, withoutLevels);
      // No chroma level and a luma SAD within the zero-level bound of a
      // 4x4 block: the candidate is empty.
      if (withoutLevels == 3 && lumaEmpty) {
        CodeEmptyFrom(m, planes);
        return;
      }
    }
    CodeResidualPretested(m, planes, intra, sadLambdas, lumaMargin, chromaMargin, withoutLevels, lumaSad);
  }
  // The early-empty tests of an inter candidate, with the SAD lambdas of
  // the QP and the two chroma QPs: with a margin below these bounds of
  // them its luma or its chroma is not coded, and neither with both.
  static bool LumaEmptyBeforeTransform(const int32_t sadLambdas[3], int32_t lumaMargin) {
    return lumaMargin < 100 * sadLambdas[0];
  }
  static bool ChromaEmptyBeforeTransform(const int32_t sadLambdas[3], int32_t chromaMargin) {
    return chromaMargin < 15 * (sadLambdas[1] + sadLambdas[2]);
  }
  static bool EmptyBeforeTransform(const int32_t sadLambdas[3], int32_t lumaMargin, int32_t chromaMargin) {
    return ChromaEmptyBeforeTransform(sadLambdas, chromaMargin) && LumaEmptyBeforeTransform(sadLambdas, lumaMargin);
  }
  // Codes an inter candidate that test finds empty: no residual, and its
  // prediction (ps, pc: the luma and chroma predictions' strides) copied as
  // its reconstruction (ds the planes' stride).
  void CodeEmptyInter(CodedMacroblock* m, const uint8_t* predY, int32_t ps, const uint8_t* predCb,
                      const uint8_t* predCr, int32_t pc, uint8_t* dstY, uint8_t* dstCb, uint8_t* dstCr,
                      int32_t ds) const {
    const DspTable& dsp = *dsp_;
    m->codedChroma = 0;
    memset(m->chromaAcCount, 0, sizeof(m->chromaAcCount));
    m->chromaDcCount[0] = m->chromaDcCount[1] = 0;
    memset(m->lumaCount, 0, sizeof(m->lumaCount));
    m->lumaDcCount = 0;
    m->codedLuma = 0;
    m->transform8x8 = 0;
    CopyPlanePair<8, 8>(predCb, predCr, pc, dstCb, dstCr, ds);
    dsp.copy[2](dstY, ds, predY, ps, 16);
  }

 private:
  // CodeEmptyInter from planes, out of line (its copies unrolled).
  void CodeEmptyFrom(CodedMacroblock* m, const ResidualPlanes& planes) const;
  // The inter chroma planes not in `without` (bit 0 Cb, bit 1 Cr, not 3)
  // tested for levels: `without` with those found to have none added. Out
  // of line, so that its call passes the planes whole.
  static uint32_t ChromaPlanesWithoutLevels(const ResidualPlanes& planes, uint32_t without);
  // CodeResidual once its chroma pre-test is settled: chromaWithoutLevels
  // has bit 0 set when the Cb residual is known to have no level and bit 1
  // for Cr (0 where the pre-test was not made).
  void CodeResidualPretested(CodedMacroblock* m, const ResidualPlanes& planes, bool intra, const int32_t* sadLambdas,
                             int32_t lumaMargin, int32_t chromaMargin, uint32_t chromaWithoutLevels, int32_t lumaSad);
  // Inter luma with the 8x8 transform: quadrants scoring 4 or less are
  // dropped, all of them when the four total 6 or less.
  void CodeInterLuma8x8(CodedMacroblock* m, int32_t qp, const uint8_t* srcY, const uint8_t* predY, int32_t ps,
                        uint8_t* dstY, int32_t ds);
  // Vectors of the macroblock decided so far (raster 4x4 blocks; ref -2
  // where no partition is decided yet).
  struct PartialVectors {
    int8_t ref[16];
    int16_t mv[16][2];
  };
  // Predictor for reference index refIdx of the block at (bx, by), bw
  // wide, in 4x4 units; shape 27 and 28 take the directional rules of 16x8
  // and 8x16 for partition part. addr is the macroblock being coded.
  void PredictVector(int32_t addr, const PartialVectors& cur, int32_t bx, int32_t by, int32_t bw, int32_t shape,
                     int32_t part, int16_t out[2], int32_t refIdx = 0) const;
  // The same for a block whose place is fixed at compile time (a partition
  // of P_16x8 or P_8x16, or a quadrant of P_8x8), each place's rules taken
  // from a form of its own.
  template <int32_t Bx, int32_t By, int32_t Bw, int32_t Shape, int32_t Part>
  void PredictVectorAt(int32_t addr, const PartialVectors& cur, int16_t out[2], int32_t refIdx) const;
  // The whole macroblock's reference-0 predictor and its P_Skip vector;
  // x is the macroblock's column (addr's remainder by the width).
  void PredictVectors(int32_t addr, int32_t x, int16_t mvp[2], int16_t skip[2]) const;
  // Intra 4x4 of the loaded macroblock: every block is decided and coded in
  // turn into the picture (the next block predicts from it). Returns the
  // candidate cost, or -1 once the running cost exceeds threshold or once
  // the candidate cost is sure to reach bound; bits receives the estimated
  // bits and pred the chosen predictions (stride 16). The blocks' levels go
  // to levels, for TakeIntra4x4Levels to put into m.
  int32_t AnalyzeIntra4x4(MacroblockContext* mb, const CodecContext& ctx, int32_t addr, int32_t qp, int32_t flags,
                          int64_t threshold, int64_t bound, CodedMacroblock* m, int32_t* bits, uint8_t* pred,
                          Intra4x4Levels* levels);
  // Intra 8x8 of the loaded macroblock, as Intra 4x4 per quadrant.
  int32_t AnalyzeIntra8x8(MacroblockContext* mb, const CodecContext& ctx, int32_t addr, int32_t qp, int32_t flags,
                          int64_t threshold, CodedMacroblock* m, int32_t* bits, uint8_t* pred);
  // Intra prediction mode of raster block raster of neighbour nAddr for the
  // most probable mode; -1 when the neighbour makes it DC outright.
  int32_t NeighbourIntraMode(int32_t addr, int32_t nAddr, bool inside, int32_t raster, bool constrained) const;
  bool Available(int32_t addr, int32_t neighbour) const {
    (void)addr;
    return neighbour >= 0 && neighbour < static_cast<int32_t>(states_.size()) && states_[neighbour].slice == sliceNum_;
  }
  // The decided macroblock's state as its neighbours, the writers and the
  // deblocking pass read it.
  void FillState(const CodedMacroblock& m, int32_t addr, bool intra, int32_t mbQp);
  // Sets m's mb_qp_delta (0 when it sends none) and returns the QP the
  // macroblock is decoded with; commit makes qp the new predictor.
  int32_t MacroblockQp(CodedMacroblock* m, int32_t qp, bool commit);
  // Bits the CAVLC / CABAC writer would spend on m at addr, from the state
  // as it stands (FillState done); neither changes anything that outlives
  // the call. A skipped CAVLC macroblock counts 0 (it grows the pending
  // skip run); the CABAC count leaves out the end_of_slice_flag before it.
  int32_t EstimateBitsCavlc(const CodedMacroblock& m, int32_t addr, bool pSlice);
  int32_t EstimateBitsCabac(const CodedMacroblock& m, int32_t addr, bool pSlice, const PicParamSet& pps);
  void WriteMacroblock(const CodedMacroblock& m, int32_t addr, bool pSlice, BitWriter* bw);
  void WriteMacroblockLayer(const CodedMacroblock& m, int32_t addr, bool pSlice, BitWriter* bw);
  void WriteMacroblockCabac(const CodedMacroblock& m, int32_t addr, bool pSlice, bool sliceStart,
                            const PicParamSet& pps);
  // The CABAC macroblock layer through a coder (the CabacWriter, or a
  // CabacEstimator that counts it).
  template <typename Coder>
  void WriteMacroblockLayerCabac(Coder* w, const CodedMacroblock& m, int32_t addr, bool pSlice, bool sliceStart,
                                 const PicParamSet& pps);
  template <typename Coder>
  void WriteResidualCabac(Coder* w, int32_t category, int32_t cbfInc, const ResidualBlock& block, int32_t count);
  // A luma 8x8 block: no coded_block_flag, count > 0.
  template <typename Coder>
  void WriteResidual8x8Cabac(Coder* w, const ResidualBlock8x8& block, int32_t count);
  // mvd of the partition at (x4, y4), w4 x h4 blocks; records its magnitudes
  // for the contexts of later partitions and macroblocks.
  template <typename Coder>
  void WriteMvdCabac(Coder* w, int32_t addr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t mvd[2]);
  // Left and top neighbours in the slice of addr, the macroblock being
  // coded (column mbX_), or null.
  const MbState* Left(int32_t addr) const;
  const MbState* Top(int32_t addr) const;

  std::vector<MbState> states_;
  std::vector<SliceDeblockParams> sliceParams_;
  // The kernel table, looked up once.
  const DspTable* dsp_ = &InitializedDsp();
  int32_t mbWidth_ = 0;
  int32_t sliceNum_ = -1;
  int32_t sliceFirstMb_ = 0;  // the address of the slice's first macroblock
  bool pSlice_ = false;
  int32_t skipRun_ = 0;
  int64_t textureBits_ = 0;
  int32_t refCount_ = 1;
  const FrameStore* ref_ = nullptr;   // list 0 entry 0
  const FrameStore* refs_[32] = {};  // the slice's list 0
  int32_t usableRefs_ = 0;           // leading active entries that have samples
  bool sliceStart_ = false;
  int32_t mbX_ = 0;  // the column of the macroblock being coded
  int32_t qpPred_ = 26;  // QP of the last macroblock that sent mb_qp_delta, or the slice QP
  int32_t lastCost_ = 0;
  int64_t macroblockBits_ = 0;
  int64_t estimatedBits_ = 0;
  std::vector<uint8_t> scratch_;  // the CAVLC estimator's output
  CabacWriter* cabac_ = nullptr;  // null in CAVLC slices
  uint8_t contexts_[kCabacContexts] = {};
  int32_t lastQpDelta_ = 0;
  LossModel* lossModel_ = nullptr;
  // By QP, the inter SADs at or below which a residual has no level: a
  // luma one within the bound of its 4x4 blocks, a chroma plane also
  // within that of its DC values.
  // A SAD not measured (negative) is within no bound.
  struct InterZeroSads {
    InterZeroSads();
    bool Luma(int32_t sad, int32_t qp) const {
      return static_cast<uint32_t>(sad) <= static_cast<uint32_t>(luma[qp]);
    }
    bool Chroma(int32_t sad, int32_t qp) const {
      return static_cast<uint32_t>(sad) <= static_cast<uint32_t>(chroma[qp]);
    }
    int16_t luma[52];
    int16_t chroma[52];
  } zeroSads_;
};

}  // namespace TLXVC
