// TLXVC::LossModel: the loss-aware distortion model of LARDO. For every
// recent picture it keeps the distortion a receiver is expected to see in
// each 4x4 luma block, given the loss probability, the receiver's
// concealment (simulated here: zero vectors, or vectors estimated from the
// concealment source's recorded motion) and the propagation of errors
// through motion compensation and intra prediction. The mode decision adds
// an expected-loss term to each candidate's cost; after a macroblock is
// decided its blocks' expected distortion enters the current picture's map.
// Receiver feedback corrects the maps of the pictures it names and of the
// pictures coded since. Distortions are sums of squared differences; rates
// are fixed point with 1024 = 1.0.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/common/motion_field.h"
#include "codec/encoder/encoder_settings.h"

namespace TLXVC {

// One picture's slot of the ring (slot of picture n: n mod ring size).
// Block maps and the recorded motion are at 4x4 resolution, row by row
// (4 x width in macroblocks entries a row); the recorded motion holds the
// concealment blocks' values (each block's first 4x4 entry repeated).
struct LossFrameRecord {
  int32_t displayNumber = -1;
  int32_t feedbackState = 0;  // 0 unknown, 1 received, 2 lost, 3 received without error
  std::vector<int32_t> distortionMap;
  std::vector<int32_t> concealmentMap;
  std::vector<uint8_t> mbTypes;     // per macroblock, the macroblock type numbering
  std::vector<int32_t> refNumbers;  // per 4x4 block: display number of the reference
  std::vector<int16_t> vectors;     // per 4x4 block: x, y in quarter samples
};

// A decided and reconstructed macroblock, as the model reads it.
struct LossMacroblock {
  int32_t mbX, mbY;
  int32_t type;               // mode numbering: 25 and below intra, above inter
  const int16_t (*mv)[2];     // 16 vectors in raster 4x4 order (inter)
  int32_t refNumber;          // display number of the reference (inter)
  const uint8_t* reconY;      // the macroblock's reconstruction in the picture
  const uint8_t* reconCb;
  const uint8_t* reconCr;
  int32_t stride;
  bool earlyChroma;           // chroma joins the concealment error
};

class LossModel {
 public:
  static constexpr int32_t kCostWeight = 32;
  static constexpr int32_t kMaxRing = 64;  // pictures of the round trip the ring holds at most
  // Map values saturate here, about ten times the largest squared error a
  // block can have: propagation with a temporal weight above 1.0 grows the
  // maps by that weight each picture, and every sum over at most 64 map
  // values (the largest query, Intra 16x16) then stays within 32 bits.
  static constexpr int32_t kMaxDistortion = (1 << 24) - 1;

  explicit LossModel(CodecContext* context) : context_(context), concealer_(context) {}
  // Sizes the model for a picture of widthMbs x heightMbs with the
  // settings' loss rate, concealment, round trip and reference count.
  // 0, or -8 when an allocation failed (the model is then not ready).
  int32_t Init(const EncoderSettings& settings, int32_t widthMbs, int32_t heightMbs);
  void Release();
  bool Ready() const { return ready_; }
  bool Matches(int32_t widthMbs, int32_t heightMbs) const {
    return ready_ && widthMbs == widthMbs_ && heightMbs == heightMbs_;
  }
  int32_t Granularity() const { return granularity_; }

  // The map value seen through vector v (quarter samples) from 4x4 block
  // (bx, by), bilinear over the blocks the displaced block overlaps; scaled
  // by w x h / 16 (w, h at most 4). 0 for a null map.
  static int32_t SampleMap(const int16_t v[2], int32_t bx, int32_t by, const int32_t* map, int32_t widthMbs,
                           int32_t heightMbs, int32_t w, int32_t h);
  // Expected distortion a region (samples) inherits from picture ref
  // through v; ref -1 is the current picture (intra prediction).
  int32_t RegionLoss(const int16_t v[2], int32_t x, int32_t y, int32_t width, int32_t height, int32_t ref) const;
  // Expected loss distortion of a candidate: inter with 16 raster vectors
  // and one reference, or intra (intra16Mode the Intra 16x16 prediction
  // mode, -1 for other intra types).
  int32_t InterLoss(int32_t mbX, int32_t mbY, const int16_t mv[16][2], int32_t ref) const;
  int32_t IntraLoss(int32_t mbX, int32_t mbY, int32_t intra16Mode, bool constrained, bool iSlice) const;
  // The decision term (kCostWeight x lambda x dloss) / T[qp], T the SSD
  // lambda of qp.
  static int64_t Term(int32_t lambda, int32_t dloss, int32_t qp);

  // Before the picture's first macroblock: its slot is claimed, feedback of
  // its control lists applied, and the concealment vectors made.
  // previous is the previously coded picture (the concealment source).
  void StartFrame(const FrameStore* current, const FrameStore* previous, const FrameControl& control, bool idr);
  // After the macroblock is decided and reconstructed.
  void UpdateMacroblock(const LossMacroblock& m);

  const LossFrameRecord* Slot(int32_t displayNumber) const;

 private:
  LossFrameRecord* SlotOf(int32_t displayNumber);
  int32_t BlockLoss(int32_t bx, int32_t by, const int16_t v[2], int32_t ref) const;
  int32_t ConcealIndex(int32_t i) const;  // first 4x4 block of the concealment block holding block i
  void ApplyFeedback(const FrameControl& control);
  void MakeConcealVectors();
  void ConcealMacroblock(int32_t mbX, int32_t mbY);
  int32_t TemporalWeight(int32_t i, bool inter, int32_t dConc, const int16_t v[2]);

  CodecContext* context_;
  MotionFieldEstimator concealer_;
  bool ready_ = false;
  int32_t widthMbs_ = 0, heightMbs_ = 0;
  int32_t granularity_ = 16;
  int32_t mode_ = 0;
  bool filterVectors_ = false;
  int32_t ringSize_ = 1;
  bool rttEnabled_ = false;
  int32_t rttFrames_ = 0;
  int32_t lossRate_ = 0;
  int32_t temporalWeight_ = 1024;
  bool adaptiveTemporal_ = false;
  bool idr_ = false;
  int32_t current_ = 0;  // display number of the picture being coded
  const FrameStore* concealSource_ = nullptr;
  std::vector<LossFrameRecord> ring_;
  std::vector<int32_t> currentMap_;
  std::vector<int32_t> holdCounters_;
  std::vector<int16_t> concealVectors_;  // per 4x4 block
  uint8_t concealedY_[256];
  uint8_t concealedCb_[64];
  uint8_t concealedCr_[64];
};

}  // namespace TLXVC
