// TLXVC::H264Encoder: the codec's IEncoder. Pictures given to AddFrame are
// queued, typed (IDR or P) and numbered, and coded inside the same call; the
// NAL units (Annex B, four-byte start codes) are announced through
// EncoderListener::OnNalReady and taken with GetNalu, the reconstructed
// pictures through OnFrameReady and GetFrame. NAL unit bytes stay valid
// until the next picture is coded. One thread at a time; the listener is
// called synchronously and may re-enter GetNalu and GetFrame.
#pragma once

#include <cstdint>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/common/param_sets.h"
#include "codec/common/stabilizer.h"
#include "codec/encoder/bit_writer.h"
#include "codec/encoder/encoder_settings.h"
#include "codec/encoder/half_pel_tiles.h"
#include "codec/encoder/loss_model.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/motion_search.h"
#include "codec/encoder/rate_control.h"
#include "codec/encoder/slice_coder.h"
#include "codec/interface/codec.h"
#include "codec/interface/options.h"

namespace TLXVC {

constexpr uint32_t kFourccNv12 = 0x3231564E;
constexpr uint32_t kFourccNv21 = 0x3132564E;

// Sums over an 8x8 block: {reference, source, reference squared, source x
// reference}.
void BlockPairSums8x8(const uint8_t* src, int32_t srcStride, const uint8_t* ref, int32_t refStride, int64_t out[4]);

// One position of a group of pictures.
struct CodingSlot {
  FrameStore* picture;
  int32_t sliceType;  // 7 I, 5 P, 6 B (all slices)
  uint8_t nalRefIdc;
  uint8_t idrFlag;
  uint32_t idrPicId;
  int32_t frameNum;
  uint32_t pocLsb;
  uint8_t dropFlag;
};

// What the encoder keeps about a queued or coded picture, beside its DPB
// entry (index by FrameStore::index).
struct EncoderPicture {
  int64_t captureTime;
  uint8_t refUseStale;
  FrameControl control;
  const uint8_t* inY;
  const uint8_t* inCb;
  const uint8_t* inCr;
  int32_t lumaStride;
  int32_t chromaStride;
  int32_t usedWidth;
  int32_t usedHeight;
  uint32_t fourcc;
  int32_t marginX, marginY;
  int32_t stabDx, stabDy;
  float weight[3];  // Y, Cb, Cr prediction weights found by the pre-analysis
  float offset[3];
  uint8_t lumaWeightFlag;
  uint8_t chromaWeightFlag;
  const FrameStore* weightReference;  // the picture the weights were estimated against
  int32_t feedback;  // 0 none, 1 received, 2 lost, 3 received without error
};

// A horizontal stripe of the picture coded as its own slices.
struct EncoderPartition {
  static constexpr int32_t kMaxRecords = 64;
  BitWriter raw;
  BitWriter out;
  NalWriter nal;
  NalRecord records[kMaxRecords];
  int32_t recordCount;
  int32_t firstMb;
  int32_t lastMb;
  SliceRecord slice;
  int64_t codedBits;
  MacroblockContext mb;
};

class H264Encoder : public IEncoder {
 public:
  static constexpr int32_t kPartitions = 4;

  H264Encoder(EncoderListener* listener, LogCallback log);
  ~H264Encoder() override;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  IOptions* GetOptions() override { return &options_; }
  // 0, or -9 for an unusable picture size (nothing allocated then).
  int32_t Init() override;
  int32_t Uninit() override;
  int32_t FlushFrames() override;
  // -6 null picture, -9 unusable size, -8 out of memory (also when a NAL
  // unit does not fit its buffer: the picture then has no output), else 0.
  int32_t AddFrame(const InputPicture* picture) override;
  int32_t GetFrame(OutputPicture* out) override;
  int32_t GetNalu(NalRecord* out) override;
  IOptions* GetOutputInfo() override { return &outputInfo_; }

  // Option handling.
  int32_t RegisterOptions();
  int32_t RegisterOutputInfo();
  int32_t ResetOutputInfo();
  int32_t ResetFrameControl();
  // -9 unusable size, 1 something was corrected, 0.
  int32_t ValidateSettings();
  int32_t ApplyFrameControl(EncoderPicture* picture);

  // Output queue.
  int32_t NotifyNalReady();
  int32_t NotifyFrameReady();
  void DiscardOutput();

  // Scheduling.
  int32_t QueueInputPicture(const InputPicture& input);
  int32_t EncodePending(bool flush);
  int32_t AssignFrameTypes(bool flush);
  CodingSlot* NextSlotToCode();
  void AdvanceCounters(const CodingSlot& slot);

  // Pre-analysis of a queued picture against the previous reference.
  void AnalyzeFrame(FrameStore* picture, FrameStore* reference);
  int32_t AnalysisMad() const { return analysisMad_; }

  // Per-picture sequence.
  int32_t PrepareFrame(CodingSlot* slot);
  int32_t EncodeFrame(CodingSlot* slot);
  int32_t FinishFrame();
  int32_t FillOutputInfo(int32_t qp);

  // Reference decisions.
  int32_t InitEncoderSliceHeader(SliceRecord* slice, const CodingSlot& slot);
  int32_t DecideSliceReferenceSyntax(SliceRecord* slice, const CodingSlot& slot);

  const EncoderSettings& Settings() const { return settings_; }
  const SeqParamSet* Sps() const { return sps_; }
  const PicParamSet* Pps() const { return pps_; }
  DecodedPictureBuffer& Dpb() { return dpb_; }
  // The macroblock coder: the last picture's macroblock states.
  const SliceCoder& Coder() const { return sliceCoder_; }
  EncoderPicture* PictureInfo(const FrameStore* f) {
    return f && pictures_ && f->index >= 0 && f->index < pictureCount_ ? &pictures_[f->index] : nullptr;
  }
  int32_t PartitionCount() const { return partitionCount_; }
  const EncoderPartition& Partition(int32_t i) const { return partitions_[i]; }

 private:
  int32_t BuildParameterSets(bool spsNeeded);
  int32_t AllocatePartitionBuffers(int32_t count);
  int32_t EncodePartition(int32_t index, int32_t qp);
  void FadeIn(const InputPicture& input);
  // Plane origins of the coded window at (x, y) of the input.
  void SetWindowOrigin(EncoderPicture* info, const InputPicture& input, int64_t x, int64_t y);
  void PrepareReference();
  int32_t BFrames() const { return 0; }  // B pictures are not coded

  EncoderListener* listener_;
  EncoderSettings settings_;
  FrameControl frameControl_;
  Options options_;
  CodecContext context_;
  DecodedPictureBuffer dpb_;
  RateControl rateControl_;
  HalfPelTiles halfPelTiles_;
  SliceCoder sliceCoder_;
  // With LARDO: the loss-aware model, and the display number of the
  // picture coded last (its concealment source; -1 none).
  LossModel lossModel_{&context_};
  int32_t lardoPrevious_ = -1;
  SeqParamSet* sps_;
  PicParamSet* pps_;
  NalRecord spsNal_;
  NalRecord ppsNal_;
  CodingSlot* slots_;
  FrameStore* previousReference_;
  MotionSearchState analysis_;
  int32_t analysisMad_;
  Stabilizer stabilizer_;
  int32_t fadeFramesLeft_;
  int32_t idrPicIdCounter_;
  int32_t frameNumCounter_;
  int32_t pocLsbCounter_;
  int32_t framesCoded_;
  uint32_t refUseMask_;
  Options outputInfo_;
  bool deblockPicture_;
  int32_t partitionCount_;
  int32_t builtPartitions_;  // partitions with buffers since the last build
  int32_t frameResult_;      // -8 when a unit of the current picture did not fit
  EncoderPartition partitions_[kPartitions];
  EncoderPicture* pictures_;
  int32_t pictureCount_;
};

}  // namespace TLXVC
