// TLXVC::SliceDecoder: decodes the slice data of P and I slices (4:2:0,
// 8 bit, frame macroblocks) into the current picture: macroblock parsing,
// motion-vector prediction, inter and intra prediction, residual
// reconstruction, and deblocking: a macroblock row trails the decoding while
// the rows before it are wholly decoded, the rest follows in one pass once
// the picture is complete.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "codec/common/bit_reader.h"
#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/common/param_sets.h"
#include "codec/decoder/cabac_decoder.h"
#include "codec/decoder/error_tracking.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

struct VlcTable;

// Macroblock type numbering: 0 I_NxN, 1..24 I_16x16, 25 I_PCM, 26..30 the
// P types of Table 7-13, 31 P_Skip.
enum : uint8_t {
  kMbINxN = 0,
  kMbIPcm = 25,
  kMbP16x16 = 26,
  kMbP16x8 = 27,
  kMbP8x16 = 28,
  kMbP8x8 = 29,
  kMbP8x8Ref0 = 30,
  kMbPSkip = 31,
};

struct MbState {
  int32_t slice;  // slice number inside the picture; -1 not decoded
  uint8_t type;
  uint8_t transform8x8;
  uint8_t cbp;
  int8_t qp;
  uint8_t intra;
  uint8_t chromaMode;
  int8_t predMode[16];  // intra 4x4 / 8x8 modes by 4x4 raster position
  uint8_t nnz[24];      // total coefficients: luma 4x4 raster, Cb 2x2, Cr 2x2
  uint16_t nzMask;      // luma 4x4 raster: its transform block has coefficients
  int8_t ref[4];        // refIdx per 8x8
  int8_t refPic[4];     // DPB index of the reference per 8x8, -1 none
  int16_t mv[16][2];
  // CABAC neighbour data: coded_block_flag per block (bits 0-15 luma 4x4
  // raster, 16-19 Cb AC, 20-23 Cr AC, 24 luma DC, 25 Cb DC, 26 Cr DC) and
  // the absolute motion-vector differences per 4x4 block (capped at 255).
  uint32_t cbf;
  uint8_t mvdAbs[16][2];
};

// The thresholds of an edge: alpha, beta and the tC0 row indexed by
// strength (row[0] is 0xFF).
struct EdgeThresholds {
  uint8_t alpha;
  uint8_t beta;
  uint8_t row[4];
};

struct SliceDeblockParams {
  uint8_t disableIdc;
  int8_t alphaOffset;
  int8_t betaOffset;
  EdgeThresholds byQp[52];  // by the edge's average QP, the offsets applied
};

// The deblocking settings a slice header gives.
SliceDeblockParams DeblockParamsOf(const SliceRecord& slice);
// Whether params are DeblockParamsOf(slice): the header's deblocking fields
// are those they were made from.
bool DeblockParamsMatch(const SliceDeblockParams& params, const SliceRecord& slice);
// Chroma QP of a luma QP plus the chroma offset (clipped to 0..51 first).
int32_t ChromaQpOf(int32_t qpIndex);
// A picture's macroblock states as the deblocking pass reads them.
struct DeblockView {
  const DspTable* dsp;
  const PicParamSet* pps;
  FrameStore* picture;
  int32_t stride;
  int32_t mbWidth;
  const MbState* mbs;
  const SliceDeblockParams* sliceParams;
  int32_t sliceCount;
};
// The thresholds of the last macroblock filtered in a pass over a view: a
// macroblock of the same slice and the same QPs (its own, its left and top
// neighbours') takes them as they are. bs, tc0 and tcc hold the strengths
// and tC0 values of the macroblock being filtered.
struct DeblockThresholds {
  const SliceDeblockParams* params = nullptr;
  int32_t qp[3] = {0, 0, 0};  // luma QPs of the macroblock, left and top
  // By plane (Y, Cb, Cr) and edge (left, top, inner).
  alignas(4) uint8_t rows[3][3][4];
  uint8_t alpha[3][3], beta[3][3];
  bool chromaAsLuma = false;  // the Cb rows are the luma ones
  alignas(16) uint8_t bs[32];
  alignas(16) int8_t tc0[32];
  alignas(16) int8_t tcc[2][16];  // Cb, Cr (Cr only with its own offset)
  // The last row of the pass found with all its macroblocks in one slice
  // (-1: none yet), and that slice.
  int32_t oneSliceRow = -1;
  int32_t oneSlice = -1;
};
// Filters the edges of each decoded macroblock of row mby in turn (left and
// top edges, then the inner ones) in place; the rows above are filtered
// already. `last` is the pass's threshold cache (empty at its start).
void DeblockMacroblockRow(const DeblockView& view, int32_t mby, DeblockThresholds* last);

class SliceDecoder {
 public:
  SliceDecoder();
  ~SliceDecoder();

  // Prepares the per-picture state for a picture of the context's geometry:
  // 0 or -8.
  int32_t BeginPicture(CodecContext* ctx, FrameStore* picture, bool residualLoss);
  // Decodes one slice: 0, -4 for damaged data (the rest of its area stays
  // undecoded) or -10 for unsupported syntax.
  int32_t DecodeSlice(const SliceRecord& slice, int32_t sliceNum, CodecContext* ctx);
  // Fills a lost picture by motion compensation from ref with one vector
  // per 4x4 block (quarter samples, raster order of 4x4 blocks) applied in
  // blocks of `granularity` samples; no residual, no deblocking.
  int32_t ConcealByMotion(CodecContext* ctx, FrameStore* lost, FrameStore* ref, const int16_t* mvs,
                          int32_t granularity);
  // Picture that partitions whose reference is missing from list 0 predict
  // from (the last picture finished; null: mid grey), for the pictures begun
  // after this call. Such blocks are charged kConcealedBlockError.
  void SetMissingReferenceSource(FrameStore* source) { missingSource_ = source; }
  // Partitions of the current picture whose reference was missing.
  int32_t MissingReferencePartitions() const { return missingPartitions_; }
  // Squared error charged to a 4x4 block filled without its own data (a
  // mean squared error of 100 per sample).
  static constexpr int32_t kConcealedBlockError = 1600;
  // Concealment settings for the pictures begun after this call: the
  // "CONCEALMENT_MODE" value and the granularity (16, 8, else 4). Modes 2
  // and 3 check and correct the vectors of partitions predicting from a
  // lost picture and list the doubtful blocks.
  void SetConcealment(int32_t mode, int32_t granularity);
  // Quality estimate of a damaged picture: adds the boundary-matching
  // errors of the listed doubtful blocks to the error map and the inter sum,
  // re-derives the intra block errors (constrained_intra_pred_flag 0) and,
  // when some partitions were predicted from intact pictures, adds the
  // second-pass boundary errors. Nothing when no block is listed.
  void AddConcealmentErrors();
  // Boundary-matching error of block (x4, y4) against its reference: pass 0
  // takes the neighbours that are not doubtful or move differently, pass 1
  // those that are not untouched.
  uint64_t BoundaryError(int32_t x4, int32_t y4, int32_t pass) const;
  // Doubtful blocks listed in the current picture (4x4 block indices).
  const std::vector<int32_t>& Mismatches() const { return mismatch_; }
  // Block status map of the current picture: 0 untouched, 1 doubtful, 2 corrected.
  const std::vector<uint8_t>& BlockStatus() const { return blockStatus_; }
  int32_t IntactPartitions() const { return intactPartitions_; }
  int32_t ConcealedPartitions() const { return concealedPartitions_; }
  // Vector that predicted each 4x4 block of the picture's inter macroblocks
  // (after concealment correction), two int16 per block in raster order.
  const int16_t* PredictionVectors() const { return mcMv_.data(); }
  // Deblocks every decoded macroblock of the picture that the decoding has
  // not filtered yet.
  void DeblockPicture();
  // Macroblocks of the picture that no slice decoded.
  int32_t CountUndecoded() const;
  const MbState* Mbs() const { return mbs_.data(); }
  // Error map of a picture: estimated squared error per 4x4 luma block,
  // raster order of 4x4 blocks; null when the picture carries none, and for
  // no picture (a block whose reference is missing predicts from none).
  static int32_t* ErrorMap(const FrameStore* f) {
    return f ? reinterpret_cast<int32_t*>(f->mbInfo[kErrorMap]) : nullptr;
  }
  // Allocates (zeroed) the error map of f for this picture geometry.
  int32_t* EnsureErrorMap(FrameStore* f);
  static constexpr int32_t kErrorMap = 3;
  int32_t MbCount() const { return static_cast<int32_t>(mbs_.size()); }
  int32_t MbWidth() const { return mbWidth_; }
  int32_t MbHeight() const { return mbHeight_; }

 private:
  struct MbParse;

  int32_t DecodeSliceCabac(const SliceRecord& slice);
  int32_t DecodeMacroblockCabac(int32_t mbAddr, MbParse& mb);
  int32_t DecodeIntraMbTypeCabac(bool inPSlice, const MbState* a, const MbState* b);
  int32_t DecodeRefIdxCabac(int32_t mbAddr, const MbParse& mb, int32_t x4, int32_t y4);
  int32_t DecodeMvdCabac(int32_t mbAddr, int32_t x4, int32_t y4, int32_t comp);
  int32_t ReadResidualCabac(int32_t mbAddr, MbParse& mb);
  int32_t Decode8x8BlockCabac(int16_t* dest);
  const MbState* LeftMb(int32_t mbAddr) const;
  const MbState* TopMb(int32_t mbAddr) const;
  int32_t DecodeMacroblockCavlc(BitReader& br, int32_t mbAddr, MbParse& mb);
  int32_t ReadResidualCavlc(BitReader& br, int32_t mbAddr, MbParse& mb);
  int32_t ReadBlockCavlc(BitReader& br, int32_t nC, int32_t maxCoeff, int16_t* dest, const uint8_t* scan,
                         int32_t scanStep, int32_t* totalOut);
  void DecodeSkip(int32_t mbAddr);
  int32_t Reconstruct(int32_t mbAddr, MbParse& mb);
  void PredictMotion(int32_t mbAddr, MbParse& mb);
  void MvPred(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, int32_t ref, int32_t shape,
              int16_t* mvp);
  // The same with neighbours A and B already looked up (refA, refB -1 and
  // their vectors 0 where not available).
  void MvPredFrom(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t ref, int32_t shape, bool haveA,
                  int32_t refA, const int16_t mvA[2], bool haveB, int32_t refB, const int16_t mvB[2], int16_t* mvp);
  bool Neighbour(int32_t mbAddr, int32_t x4, int32_t y4, int32_t* ref, int16_t* mv) const;
  // Whether macroblock nAddr is decoded and in the current slice (here, so
  // that it inlines: it is asked several times per macroblock).
  // Column and row of a macroblock; those of the one being decoded are kept,
  // so that its many neighbour look-ups divide by nothing.
  void SetCurrentMb(int32_t mbAddr) {
    curMb_ = mbAddr;
    curMbX_ = mbAddr % mbWidth_;
    curMbY_ = mbAddr / mbWidth_;
  }
  int32_t MbX(int32_t mbAddr) const { return mbAddr == curMb_ ? curMbX_ : mbAddr % mbWidth_; }
  int32_t MbY(int32_t mbAddr) const { return mbAddr == curMb_ ? curMbY_ : mbAddr / mbWidth_; }
  bool MbAvailable(int32_t mbAddr, int32_t nAddr) const {
    (void)mbAddr;
    return nAddr >= 0 && nAddr < static_cast<int32_t>(mbs_.size()) && mbs_[nAddr].slice == sliceNum_;
  }
  void InterPredict(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4);
  void PredictPartition(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4);
  void PredictMissingReference(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t* mv);
  void PrefetchAhead(const FrameStore& refPic, int32_t mbx, int32_t px, int32_t py, const int16_t* mv) const;
  void CompensatePartition(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t* mv,
                           FrameStore* refPic, int32_t ref);
  void RecordPrediction(int32_t mbAddr, int32_t x4, int32_t y4, int32_t w4, int32_t h4, const int16_t* mv,
                        FrameStore* refPic);
  void IntraPredMode4x4(int32_t mbAddr, MbParse& mb, bool is8x8);
  // Which neighbours of a macroblock intra prediction may read: bit 0 the
  // top, 1 the left, 2 the top-left, 3 the top-right macroblock.
  int32_t IntraNeighbours(int32_t mbAddr) const;
  void PropagateErrors(int32_t mbAddr, bool intra, int32_t i16Mode);
  // Filters, in raster order, each row r not filtered yet while rows r and
  // r + 1 are wholly decoded: nothing decoded later reads row r unfiltered
  // (intra prediction reads only the row above), and filtering it touches
  // only rows r - 1 and r, whose macroblocks and samples are final. What
  // this leaves (rows after a gap, the last row) DeblockPicture filters.
  void FilterDecodedRows();
  // At the end of a row, FilterDecodedRows.
  void RowEndFilter(int32_t mbAddr) {
    if (MbX(mbAddr) == mbWidth_ - 1) FilterDecodedRows();
  }

  CodecContext* ctx_;
  FrameStore* pic_;
  const SliceRecord* slice_;
  const PicParamSet* pps_;
  const SeqParamSet* sps_;
  const DspTable* dsp_;
  int32_t sliceNum_;
  int32_t mbWidth_, mbHeight_;
  int32_t curMb_, curMbX_, curMbY_;  // SetCurrentMb; curMb_ -1 for none
  int32_t stride_;
  int32_t qp_;
  bool residualLoss_;
  uint32_t doneMask_;  // 4x4 blocks of the current macroblock with final motion
  uint32_t missingMask_;  // 4x4 blocks of the current macroblock without their reference
  FrameStore* missingSource_;
  int32_t missingPartitions_;
  std::vector<MbState> mbs_;
  std::vector<SliceDeblockParams> sliceParams_;
  int32_t decodedPrefix_;  // leading macroblocks (raster order) decoded
  int32_t filteredRows_;   // leading macroblock rows deblocked
  uint8_t levelScale8x8_[2][6][64];  // intra / inter, by qp % 6, raster
  bool scaled8x8_;
  const VlcTable* cavlcTables_;  // CavlcTableSet, fetched per CAVLC slice
  CabacDecoder cabac_;
  uint8_t ctxState_[kCabacContexts];
  int32_t lastQpDelta_;
  bool noWeights_;
  // Concealment and damage tracking of the current picture.
  int32_t concealMode_;
  int32_t concealGranularity_;
  int32_t mismatchThreshold_;
  int32_t intactPartitions_;
  int32_t concealedPartitions_;
  std::vector<uint8_t> blockStatus_;
  std::vector<int32_t> mismatch_;
  std::vector<std::pair<int32_t, int8_t>> intraList_;  // macroblock, intra 16x16 mode or 2
  std::vector<int16_t> mcMv_;
  std::vector<FrameStore*> blockRef_;
  // The macroblock whose block (0, 0) was recorded last, its reference and
  // whether a later partition of it recorded another.
  int32_t recordedMb_ = -1;
  const FrameStore* recordedRef_ = nullptr;
  bool recordedMixed_ = false;
};

}  // namespace TLXVC
