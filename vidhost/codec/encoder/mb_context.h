// TLXVC::MacroblockContext: one partition's working state for analysing,
// deciding and coding one macroblock at a time: the aligned source blocks,
// two mode candidates and two chroma candidates with their prediction and
// reconstruction buffers and records, the motion search state, the three
// distortion configurations, the mode flags and lambdas chosen by SPEED, the
// per-slice weighted-prediction inverses and reference ids, and the
// neighbour information loaded per macroblock. Owned by the encoder, one per
// partition; used from the encoder's thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/encoder/encoder_settings.h"
#include "codec/encoder/half_pel_tiles.h"
#include "codec/encoder/motion_search.h"
#include "codec/encoder/subpel_refine.h"
#include "codec/kernels/dsp_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

struct EncoderPicture;

// Mode numbers shared with the decoder (see the codec's overview).
enum : int32_t {
  kModeINxN = 0,
  kModeIPcm = 25,
  kModeP16x16 = 26,
  kModeP16x8 = 27,
  kModeP8x16 = 28,
  kModeP8x8 = 29,
  kModeP8x8Ref0 = 30,
  kModePSkip = 31,
};

// Lambdas by metric kind (0 SAD, 1 SATD, 2 SSD) and QP.
extern const int32_t kLambda[3][52];

// Macroblock syntax and motion caches: rows of 16 entries with the
// macroblock in columns 4-7 of rows 1-4, its left neighbours in column 3,
// the row above in row 0 and the top-right entry in column 8 of row 0;
// column 8 of rows 1-4 is the deblocking column. Vector differences sit in
// the vector rows 8 entries to the right of their vector.
struct MacroblockRecord {
  static constexpr int32_t kCache = 5 * 16;
  static constexpr int32_t At(int32_t row, int32_t col) { return row * 16 + col; }
  int8_t refIdx[2][kCache];       // -2 not available, -1 not inter
  int8_t refPicId[2][kCache];     // -1 none
  int16_t mv[2][kCache + 8][2];   // mv[l][i]; difference of entry i at i + 8
  int8_t intraModes[kCache];      // 4x4 / 8x8 prediction modes; 2 (DC) when unavailable
  uint8_t lumaCount[kCache];      // coded coefficients per 4x4 block
  uint8_t chromaCount[2][kCache];
};

struct ModeCandidate {
  int32_t mode;
  int32_t bits;
  int32_t cost;
  int32_t predBuffer;
  uint8_t transform8x8;
  uint32_t codedLuma;
  int16_t mvp[16][2];
  uint8_t* pred[4];  // 16x16, stride 16, consecutive
  uint8_t* recon;    // 16x16, stride 32, one border row above and column left
  MacroblockRecord* record;
};

struct ChromaCandidate {
  int32_t mode;
  int32_t bits;
  int32_t cost;
  int32_t predBuffer;
  int32_t codedChroma;
  uint8_t* pred[8];  // four modes for Cb, then four for Cr; 8x8, stride 8
  uint8_t* reconCb;
  uint8_t* reconCr;
  MacroblockRecord* record;
};

struct MetricConfig {
  int32_t kind;  // 0 SAD, 1 SATD, 2 SSD with real coding
  uint8_t withChroma;
  int32_t lambda;
  SadFn dist[3];
  SadAvgFn avgDist[3];
};

// 8-byte macroblock information of the neighbour rows.
struct MbInfo {
  uint8_t qp, qpCb, qpCr, sliceId, mode, cbp, chromaPred, flags;
};

class MacroblockContext {
 public:
  static constexpr int32_t kBlockBytes = 9664;
  static constexpr int32_t kRecordBytes = 2240;

  // Zeroes everything and links the context: 0, or -6 without a codec.
  int32_t Construct(CodecContext* codecContext, int32_t partition);
  // The aligned buffers, the two records and the search state; the codec
  // context's row buffers are reallocated. 0 or the allocation error.
  int32_t AllocateBuffers();
  int32_t ReleaseBuffers();
  int32_t Release() { return ReleaseBuffers(); }
  // Once per partition and picture: SPEED's mode flags, metrics and the
  // picture geometry. input is the picture being coded (its planes and
  // whether its allowed references are all distant).
  int32_t BeginPartition(const EncoderSettings* settings, const EncoderPicture* input, FrameStore* picture,
                         SliceRecord* sliceRecord);
  // At every slice start: slice type, QP predictor, weighted-prediction
  // inverses and reference picture ids.
  void BeginSlice(int32_t id);
  // Neighbours, source samples and lambdas of macroblock (x, y) at qp (the
  // lambdas are kept while qp and the partition stay the same). Inline, with
  // the copies of a macroblock inside an I420 picture's used area; the
  // neighbour records, the padded copies and new lambdas out of line. Always
  // inlined: the mode decision, which loads every macroblock, then keeps
  // what it reads of the context in registers rather than across a call.
  __attribute__((always_inline)) void LoadMacroblock(int32_t x, int32_t y, int32_t qp, bool sliceStart) {
    if (neighbourRings) LoadRecords(x, y, sliceStart);
    // The refinement's record keeps its reference from macroblock to
    // macroblock; only the place changes.
    refine_.mbX = x;
    refine_.mbY = y;
    mbX = x;
    mbY = y;
    // 7. Reconstruction pointers.
    if (picture && picture->luma) {
      // Read before any is stored (the stores might alias the planes).
      uint8_t* const luma = picture->luma;
      uint8_t* const cb = picture->cb;
      uint8_t* const cr = picture->cr;
      const intptr_t chromaAt = static_cast<intptr_t>(8 * y) * planeStride + 8 * x;
      picY = luma + 2 * chromaAt;
      picCb = cb ? cb + chromaAt : nullptr;
      picCr = cr ? cr + chromaAt : nullptr;
    }
    // 8, 9. Source samples, edge samples repeated past the used area.
    if (input == fastInput_ && static_cast<uint32_t>(x) < static_cast<uint32_t>(fastColumns_) &&
        static_cast<uint32_t>(y) < static_cast<uint32_t>(fastRows_) && srcY) {
      // Inside the used area of an I420 picture: the plain copies, row by
      // row (fixed widths: one load and store a row). The block pointers
      // are held in locals: a byte store might alias the members, which
      // would otherwise be read again after every row.
      const int32_t ls = fastLumaStride_, cs = fastChromaStride_;
      const uint8_t* luma = fastY_ + static_cast<intptr_t>(16 * y) * ls + 16 * x;
      const intptr_t at = static_cast<intptr_t>(8 * y) * cs + 8 * x;
      const uint8_t* cb = fastCb_ + at;
      const uint8_t* cr = fastCr_ + at;
      uint8_t* const dy = srcY;
      uint8_t* const dcb = srcCb;
      uint8_t* const dcr = srcCr;
#pragma GCC unroll 16
      for (int32_t r = 0; r < 16; ++r) memcpy(dy + 32 * r, luma + static_cast<intptr_t>(r) * ls, 16);
#if defined(__SSE2__)
      // A row of Cb and the same row of Cr lie together: one store.
      static_cast<void>(dcr);
#pragma GCC unroll 8
      for (int32_t r = 0; r < 8; ++r) {
        const intptr_t at = static_cast<intptr_t>(r) * cs;
        // The rows are not 8-byte aligned: their halves are read by copies.
        double lo, hi;
        memcpy(&lo, cb + at, 8);
        memcpy(&hi, cr + at, 8);
        _mm_store_pd(reinterpret_cast<double*>(dcb + 32 * r), _mm_set_pd(hi, lo));
      }
#else
#pragma GCC unroll 8
      for (int32_t r = 0; r < 8; ++r) {
        memcpy(dcb + 32 * r, cb + static_cast<intptr_t>(r) * cs, 8);
        memcpy(dcr + 32 * r, cr + static_cast<intptr_t>(r) * cs, 8);
      }
#endif
    } else {
      LoadSourcePadded(x, y);
    }
    // 10. Lambdas.
    const int32_t q = qp < 0 ? 0 : qp > 51 ? 51 : qp;
    if (q != lambdaQp_) SetLambdas(q);
    prevX_ = x;
    prevY_ = y;
    havePrev_ = true;
  }

  // Refines search.bestX/bestY of the block at (blockX, blockY) of the
  // macroblock against reference refIdx of list 0 (half, then quarter
  // samples); costSoFar is the best cost met so far for the block. The
  // refinement's record is built at the first call for refIdx and kept for
  // the calls after it in the same reference, also in the slice's next
  // macroblocks (the slice's reference list stays as it is until the next
  // BeginSlice or BeginPartition).
  void RefineSubsample(int32_t refIdx, int32_t blockX, int32_t blockY, int32_t width, int32_t height,
                       int32_t costSoFar) {
    if (refIdx == refineRef_ && refIdx >= 0)
      TLXVC::RefineSubsample(refine_, blockX, blockY, width, height, costSoFar);
    else
      RefineSubsampleFirst(refIdx, blockX, blockY, width, height, costSoFar);
  }

  ModeCandidate& Best() { return candidates[bestIndex]; }

  // The chroma QPs of luma QP qp with chroma offsets cbOffset and crOffset;
  // kept from the last call while the three stay the same, with the SAD
  // lambdas of the three QPs (SadLambdas).
  void ChromaQps(int32_t qp, int32_t cbOffset, int32_t crOffset, int32_t* qpCb, int32_t* qpCr) {
    if (qp != chromaQpKey_[0] || cbOffset != chromaQpKey_[1] || crOffset != chromaQpKey_[2])
      SetChromaQps(qp, cbOffset, crOffset);
    *qpCb = chromaQp_[0];
    *qpCr = chromaQp_[1];
  }
  // The SAD lambdas of the last ChromaQps call's luma QP and of its two
  // chroma QPs, in that order.
  const int32_t* SadLambdas() const { return sadLambdas_; }

  CodecContext* codec;
  const EncoderSettings* params;
  void* lossModel;
  const SeqParamSet* sps;
  const PicParamSet* pps;
  int32_t pictureWidth, pictureHeight, planeStride;
  SliceRecord* slice;
  int32_t partitionIndex;
  const EncoderPicture* input;
  FrameStore* picture;
  // The references' half-sample planes when they are built on demand.
  HalfPelTiles* halfPelTiles;

  int32_t mbX, mbY;
  int32_t sliceType;
  int32_t sliceId;
  int32_t qpPred;
  MbInfo current;
  MbInfo left, top, topRight, topLeft;  // copies of the neighbours' records
  bool leftAvailable, topAvailable, topRightAvailable, topLeftAvailable;
  uint8_t availability[16];

  // Whether LoadMacroblock reads the neighbours' records, keeps the row
  // records and fills the candidates' neighbour rings (on after Construct).
  // A user that keeps its own neighbour state turns it off and gets the
  // sources, picture pointers and lambdas alone.
  bool neighbourRings;
  ModeCandidate candidates[2];
  int32_t bestIndex, trialIndex;
  ChromaCandidate chromaCandidates[2];
  int32_t chromaBestIndex, chromaIndex;
  MotionSearchState search;
  // The vectors inside every macroblock's search window (found once a
  // partition; empty before the first and for a picture narrower or lower
  // than a macroblock).
  MotionSearchState::VectorWindow commonWindow;
  MetricConfig metrics[3];  // search, candidate, decision
  int32_t modeFlags;
  // Of the same partition: SPEED as set (7 without settings), whether the
  // decision codes every candidate (kind 2), whether it weighs chroma, and
  // whether it measures as the candidate metric does (always under kind 2,
  // which compares candidates with the candidate metric).
  int32_t speed = 7;
  bool fullRd = false, decisionChroma = false, sameKind = true;
  // The first reference's search level at that SPEED (SearchLevelForSpeed).
  int32_t searchLevel = 0;
  // With the lambdas: a best decision cost at or below which no intra
  // candidate of a P slice can be taken where the decision's cost is the
  // candidate metric's cost plus others of zero or more (the lowest of the
  // Intra 16x16 cost floor and the Intra 8x8 and 4x4 mode-code floors);
  // -1 where the metrics give no such cost (kind 2, or kinds that differ).
  int64_t intraHopelessCost = -1;

  uint8_t* srcY;   // 16x16, stride 32
  uint8_t* srcCb;  // 8x8, stride 32, 16-byte aligned; Cr 8 bytes to the right
  uint8_t* srcCr;
  uint8_t* picY;
  uint8_t* picCb;
  uint8_t* picCr;

  uint8_t wpInverse[2][16];
  int8_t invWeight[2][16];
  int8_t invOffset[2][16];
  uint8_t* weightedSrc[16];
  uint8_t refPicId[2][33];

  int32_t headerBits, textureBits;
  int16_t savedVectors[16][2];

 private:
  void WriteRowRecord();
  // The previous macroblock's row record and the neighbours of (x, y).
  void LoadRecords(int32_t x, int32_t y, bool sliceStart);
  // Source samples of a macroblock outside the fast case, padded past the
  // used area.
  void LoadSourcePadded(int32_t x, int32_t y);
  void SetLambdas(int32_t q);
  void LoadNeighbours(int32_t x, int32_t y);
  void LoadRings(int32_t x, int32_t y);
  uint8_t* RowRecord(int32_t slot, int32_t x) const;
  void SetChromaQps(int32_t qp, int32_t cbOffset, int32_t crOffset);
  // RefineSubsample in a reference refine_ is not built for.
  void RefineSubsampleFirst(int32_t refIdx, int32_t blockX, int32_t blockY, int32_t width, int32_t height,
                            int32_t costSoFar);

  uint8_t* block_;
  uint8_t* recordBlock_;
  int32_t prevX_, prevY_;
  bool havePrev_;
  // Macroblocks left of column fastColumns_ and above row fastRows_ of
  // fastInput_ (an I420 picture) read their samples wholly inside its used
  // area, with no clamping or padding.
  const EncoderPicture* fastInput_ = nullptr;
  int32_t fastColumns_ = 0, fastRows_ = 0;
  const uint8_t* fastY_ = nullptr;  // fastInput_'s planes and strides
  const uint8_t* fastCb_ = nullptr;
  const uint8_t* fastCr_ = nullptr;
  int32_t fastLumaStride_ = 0, fastChromaStride_ = 0;
  int32_t chromaQpKey_[3];  // qp and the two offsets of chromaQp_
  int32_t chromaQp_[2];
  int32_t sadLambdas_[3];
  int32_t lambdaQp_;  // the QP of the metrics' lambdas, -1 none yet
  // The reference the refinement's record refine_ holds, -1 none; its
  // place and lambda follow LoadMacroblock.
  int32_t refineRef_ = -1;
  RefineBlock refine_;
};

// Copies width x rows samples into a block of stride 32 and fills it up to
// blockWidth x blockHeight by repeating the last column and row.
void CopyBlockPadded(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows,
                     int32_t blockWidth, int32_t blockHeight);

}  // namespace TLXVC
