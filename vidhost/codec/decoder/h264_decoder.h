// TLXVC::H264Decoder: the codec's IDecoder. ConsumeBytes takes Annex B data
// into an input buffer (emulation prevention removed while copying), groups
// NAL units into access units and decodes each as one picture; pictures are
// announced through DecoderListener::OnFrameReady and taken with GetFrame.
// Runs entirely on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"
#include "codec/common/stabilizer.h"
#include "codec/common/stream_parser.h"
#include "codec/common/motion_field.h"
#include "codec/decoder/slice_decoder.h"
#include "codec/interface/codec.h"
#include "codec/interface/options.h"

namespace TLXVC {

// Option ids of the decoder's tables.
enum : int32_t {
  kOptRefUse = 33,
  kOptDecLowDelay = 41,
  kOptDisplayNum = 42,
  kOptDecStabilization = 43,
  kOptConcealmentMode = 44,
  kOptConcealmentGranularity = 45,
  kOptConcealmentFilterMv = 46,
  kOptResidualLoss = 47,
  kOptOutH264ProfileIdc = 56,
  kOptOutH264LevelIdc = 57,
  kOptOutDecFrameInfo = 60,
  kOptOutDecQuality = 61,
};

class H264Decoder : public IDecoder {
 public:
  static constexpr int32_t kLayers = 128;
  // Slices one picture can hold at most: one per macroblock, up to the
  // macroblocks of the largest picture of levels up to 5.2 (4096x2304), so
  // that a flood of tiny slices cannot claim unbounded memory.
  static constexpr int32_t kMaxSlices = 36864;
  static constexpr int32_t kInitialCapacity = 0x100000;
  static constexpr int32_t kGrowStep = 0x80000;
  static constexpr int32_t kGuardBytes = 1024;
  static constexpr int32_t kChunk = 0x10000;
  // A NAL unit that never ends is dropped once the buffer would pass this.
  static constexpr int32_t kMaxCapacity = 0x1000000;

  H264Decoder(DecoderListener* listener, LogCallback log);
  ~H264Decoder() override;
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  IOptions* GetOptions() override { return &options_; }
  int32_t ConsumeBytes(const uint8_t* data, uint32_t length, int32_t endOfFrame) override;
  int32_t Flush() override;
  int32_t GetFrame(OutputPicture* out, int64_t timeMs) override;
  void Reserved() override {}
  int32_t ConcealNextFrame() override;
  IOptions* GetOutputInfo() override { return &outputInfo_; }

  virtual int32_t StartPicture();
  virtual int32_t FinishPicture();
  virtual int32_t ConcealLostPicture(FrameStore* picture, CodecContext* context);
  virtual int32_t DecodeAccessUnit();
  virtual void FillFrameInfo(FrameStore* picture, OutputPicture* out);

  int32_t NotifyFrameReady();

 private:
  int32_t ProcessNalUnits(bool final);
  // Slices the pending access unit can hold: one per macroblock of its
  // picture, at most kMaxSlices.
  int32_t SliceLimit() const;
  bool AppendSlice(const SliceRecord& record, int32_t offset, int32_t length);
  // Indices of the pending slices in decoding order: increasing
  // first_mb_in_slice, the last collected of equal values.
  void OrderSlices();
  bool IsFirstSliceOfNewPicture(const SliceRecord& prev, const SliceRecord& next) const;
  int32_t SelectLayer(const SeqParamSet** sps, const PicParamSet** pps);
  FrameStore* AcquireFrameStore();
  int32_t InsertFrame(int32_t frameNum, bool conceal);
  void FillFrameNumGap();
  int32_t StoreDecodedPicture(const SliceRecord& record);
  FrameStore* FindFrameById(int32_t id);
  bool MakeRoom(int32_t chunk);
  void ConcealMissingMacroblocks(FrameStore* picture);
  // The last picture finished, as a stand-in for a missing picture; null
  // when there is none other than `picture`.
  FrameStore* ConcealmentSource(const FrameStore* picture);
  // A picture that could not be decoded (refused or failed) but is kept as
  // a reference: its samples repeat the concealment source, every block is
  // charged as concealed, and the pictures predicting from it are tainted.
  void ConcealUndecodedPicture(FrameStore* picture);
  void CopyPicture(const FrameStore* from, FrameStore* to);
  void EstimateQuality(FrameStore* picture, int32_t lostMbs, int32_t totalMbs);
  uint8_t* EnsureMap(FrameStore* f, int32_t which, int32_t bytes);
  void SaveMotion(FrameStore* picture);
  int32_t ConcealByMotion(FrameStore* lost, FrameStore* source);

  LogCallback logCallback_;
  DecoderListener* listener_;
  CodecContext* context_;
  DecodedPictureBuffer* dpb_;
  std::unique_ptr<CodecContext> layerContexts_[kLayers];
  std::unique_ptr<DecodedPictureBuffer> layerDpbs_[kLayers];
  StreamParser parser_;
  Options options_;
  // Slices of the pending access unit (the first sliceCount_ entries).
  std::vector<SliceRecord> sliceRecords_;
  std::vector<int32_t> sliceOffsets_;
  std::vector<int32_t> sliceOrder_;
  int32_t sliceCount_;
  uint8_t* buffer_;
  int32_t readPos_;
  int32_t writePos_;
  int32_t bufferCapacity_;
  uint32_t startCodeWindow_;
  bool insideNal_;
  bool dropping_;  // the NAL unit being collected outgrew the buffer
  int32_t lastPictureIndex_;
  int32_t lastPictureId_;
  std::unique_ptr<SliceDecoder> sliceDecoder_;
  std::unique_ptr<MotionFieldEstimator> concealer_;
  Stabilizer stabilizer_;
  Options outputInfo_;
  bool pictureDamaged_;
};

}  // namespace TLXVC
