// TLXVC::CodecContext: state shared in form by encoder and decoder layers:
// active parameter sets, geometry and cropping, frame-number and picture
// order count state, the log sink and per-partition row buffers.
// TLXVC::RunningStats: windowed running-mean estimator.
#pragma once

#include <cstdint>

#include "codec/common/param_sets.h"
#include "codec/interface/codec.h"

namespace TLXVC {

struct FrameStore;

class CodecContext {
 public:
  static constexpr int32_t kPartitions = 4;

  CodecContext();
  ~CodecContext();
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;

  // Resets everything (activeSpsId / activePpsId 255) and fills the shared
  // kernel table. Allocates nothing.
  void Init(int32_t logLevel, int32_t ownsPlanes, LogCallback logCallback);
  // Geometry and cropping from sps, then the row buffers: 0 or -8.
  int32_t SetGeometry();
  int32_t AllocateRows();
  void FreeRows();
  void ClearRowBuffers(int32_t partition);
  void MarkRowsUnavailable(int32_t partition);
  int32_t MbWidth() const { return width / 16; }

  // Picture numbering (H.264 8.2.1).
  void BeginPicture(const SliceRecord& slice);
  void ComputePicOrderCnt(const SliceRecord& slice);
  void AfterMmco5();
  void EndPicture(const SliceRecord& slice);

  const SeqParamSet* sps;
  const PicParamSet* pps;
  FrameStore* currentPicture;
  uint8_t activeSpsId;
  uint8_t activePpsId;
  int32_t width;
  int32_t height;
  int32_t stride;
  uint8_t chromaFormat;
  int32_t cropLeft, cropRight, cropTop, cropBottom;
  int32_t maxFrameNum;
  int32_t frameNum;
  int32_t frameNumOffset, prevFrameNumOffset, prevFrameNum;
  int32_t prevPicOrderCnt;
  int32_t picOrderCntMsb;
  int32_t picOrderCnt;
  int32_t prevPicOrderCntLsb, prevPicOrderCntMsb;
  uint8_t hadMmco5;
  uint8_t recoveryPointSeen;
  uint8_t allowAnyProfile;
  LogSink* logSinkRef;
  LogSink logSink;
  uint8_t ownsPlanes;
  uint8_t deblockTable[52][3];
  uint8_t* neighbourRows[kPartitions][2];
  uint8_t* rowBuffers[kPartitions][4];
  // DPB sizes the layer was set up with (decoder).
  int32_t dpbSize, dpbReorder, dpbMaxRef;
  // Copies of the active parameter sets: the parser may replace its own
  // while this layer still numbers and outputs pictures of the old ones.
  SeqParamSet activeSps;
  PicParamSet activePps;
};

struct RunningStats {
  float mean;
  int32_t count;
  int32_t window;

  void Init(int32_t w) {
    mean = 0.0f;
    count = 0;
    window = w;
  }
  void SetWindow(int32_t w) { window = w; }
  void Update(float sample, int32_t weight) {
    count += weight;
    if (count > window) count = window;
    if (count < 1) count = 1;
    float alpha = static_cast<float>(weight) / static_cast<float>(count);
    if (alpha > 1.0f) alpha = 1.0f;
    mean += alpha * (sample - mean);
  }
  float Mean() const { return mean; }
};

}  // namespace TLXVC
