// TLXVC::MotionFieldEstimator: the motion of a lost picture estimated from
// a stored motion field (its own vector for inter blocks, inverse-distance
// interpolation from the nearest inter blocks otherwise), with an optional
// component-wise median filter.
#pragma once

#include <cstdint>

#include "codec/common/codec_context.h"
#include "codec/common/dpb.h"

namespace TLXVC {

// Indices of the per-picture maps in FrameStore::mbInfo.
enum : int32_t { kMapTypes = 0, kMapVectors = 1, kMapRefIds = 2 };

class MotionFieldEstimator {
 public:
  explicit MotionFieldEstimator(CodecContext* context) : context_(context) {}
  void Configure(int32_t mode, int32_t granularity, int32_t filterVectors, int32_t unit);
  // Vector of block (bx, by) in units of the granularity; wantedRef
  // INT32_MIN accepts any reference id.
  int32_t EstimateVector(int16_t out[2], int32_t bx, int32_t by, const FrameStore* reference, int32_t wantedRef) const;
  // Median over a window x window neighbourhood (mirrored at the borders);
  // vectors hold x, y pairs per 4x4 block over W x H blocks.
  int32_t MedianFilter(int16_t* vectors, int32_t w, int32_t h, int32_t window) const;
  // Copies the luma plane (context width x height) and both chroma planes
  // (half size each) of src into dst through the kernel table's plane
  // transform (mode 0), with the context's stride for both pictures.
  // Nothing happens when either picture has no planes.
  void CopyPicture(FrameStore* dst, const FrameStore* src) const;
  int32_t Granularity() const { return granularity_; }
  bool FilterVectors() const { return filterVectors_ != 0; }

 private:
  CodecContext* context_;
  int32_t mode_ = 0;
  int32_t granularity_ = 16;
  int32_t filterVectors_ = 0;
  int32_t unit_ = 4;
};

}  // namespace TLXVC
