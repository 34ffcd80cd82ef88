// TLXVC::DecodedPictureBuffer and TLXVC::FrameStore: picture storage,
// reference marking (H.264 8.2.5) and output ordering with bumping, frames
// only. Each entry owns one aligned block holding its planes.
#pragma once

#include <cstdint>

#include "codec/common/codec_context.h"
#include "codec/common/motion_stats.h"
#include "codec/common/param_sets.h"

namespace TLXVC {

struct FrameStore {
  int32_t refState;  // 0 none, 1 short-term, 2 long-term
  int32_t frameNum;
  int32_t frameNumWrap;
  int32_t poc;
  int8_t longTermFrameIdx;
  uint8_t hasPicture;
  uint8_t neededForOutput;
  uint8_t outputReady;
  uint8_t nonExisting;
  int32_t frameId;
  uint8_t* planeBlock;
  uint8_t* luma;
  uint8_t* halfPel[3];
  uint8_t* extraPlane;
  uint8_t* cb;
  uint8_t* cr;
  int32_t index;
  int32_t displayNum;
  MotionStats motionStats;
  int32_t concealedFrom;
  uint8_t* mbInfo[5];
  uint64_t intraErrorSum, interErrorSum;
  float quality, lossPixels;
  uint8_t lostPicture, tainted;
  uint32_t layerInfo;
  int32_t planeBytes;

  // Allocates the plane block for the context's geometry: 0 or -8.
  int32_t AllocatePlanes(CodecContext* ctx, bool halfPelPlanes, bool extra, int32_t hpad, int32_t vpad);
  void FreePlanes(CodecContext* ctx);
};

struct DpbSizes {
  int32_t size;
  int32_t numReorder;
  int32_t maxRefFrames;
};

// DPB size from the level and VUI (forceNoReorder sets numReorder to 0).
DpbSizes ComputeDpbSize(const SeqParamSet* sps, bool forceNoReorder);

class DecodedPictureBuffer {
 public:
  explicit DecodedPictureBuffer(CodecContext* context);
  virtual ~DecodedPictureBuffer();
  DecodedPictureBuffer(const DecodedPictureBuffer&) = delete;
  DecodedPictureBuffer& operator=(const DecodedPictureBuffer&) = delete;

  int32_t Allocate(bool forceNoReorder, bool halfPel, bool extraPlane, int32_t extraEntries, int32_t hpad,
                   int32_t vpad);
  void FreeAll();
  FrameStore* GetEntry(int32_t i) { return (i >= 0 && i < entryCount) ? &entries[i] : nullptr; }
  FrameStore* AcquireEntry();
  int32_t SetCurrentNumbers(FrameStore* picture);
  int32_t CountReferences() const;
  int32_t MarkReferences(const SliceRecord& slice);
  int32_t Bump();
  bool NeedsBump() const;
  FrameStore* TakeOutput();
  void RemoveOldestReference();
  void UnmarkAll();
  void ReleaseKeepingOutput(FrameStore* entry);
  bool HasShortTerm(int32_t frameNum) const;
  bool HasLongTerm(int32_t idx) const;
  FrameStore* FindByDisplayNum(int32_t n);
  int32_t CheckUniqueFrameNums() const;
  void Unmark(FrameStore* e);
  void SlidingWindow();

  CodecContext* context;
  int32_t maxRefFrames;
  int32_t numReorder;
  int32_t entryCount;
  FrameStore* entries;

 private:
  void MakeLongTerm(FrameStore* e, int32_t idx);
};

}  // namespace TLXVC
