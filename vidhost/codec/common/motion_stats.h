// TLXVC::MotionStats: per-picture histograms of macroblock motion (one
// sample per macroblock, full samples, -32..32) whose medians are the
// picture's global motion; used by the stabilizer.
#pragma once

#include <cstdint>

namespace TLXVC {

struct MotionStats {
  static constexpr int32_t kRange = 32;
  uint8_t enabled;
  int32_t medianX, medianY;
  int32_t sumMedianX, sumMedianY;
  int32_t meanAbsX, meanAbsY;
  int32_t count;
  int32_t histX[2 * kRange + 1];
  int32_t histY[2 * kRange + 1];

  // With enable: collecting, histograms and count cleared; without: only
  // disabled.
  void Reset(bool enable);
  // Enters one macroblock's vector (quarter samples), rounded to full
  // samples and limited to -32..32.
  void Add(int32_t mvx, int32_t mvy);
  // Medians, mean absolute values, and the running sums of the medians.
  void Compute();
};

}  // namespace TLXVC
