// TLXVC::MotionStats: per-picture histograms of macroblock motion from which
// a global-motion estimate is taken; used by the stabilizer.
#pragma once

#include <cstdint>

namespace TLXVC {

struct MotionStats {
  static constexpr int32_t kBins = 64;
  uint8_t enabled;
  int32_t histX[kBins];
  int32_t histY[kBins];
  int32_t samples;
  int32_t globalX;  // global motion in full samples
  int32_t globalY;

  void Reset(bool enable);
  // Adds one macroblock's vector (quarter samples).
  void Add(int32_t mvx, int32_t mvy);
  // Turns the histograms into the global-motion estimate.
  void Compute();
};

}  // namespace TLXVC
