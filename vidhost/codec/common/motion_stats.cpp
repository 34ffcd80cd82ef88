/*
 * Gathers vectors into one histogram per axis and reduces them to medians and mean magnitudes;
 * Reset(true) must come before Add, and Compute after the last Add.
 */
#include "codec/common/motion_stats.h"

#include <cstring>

namespace TLXVC {

void MotionStats::Reset(bool enable) {
  if (!enable) {
    enabled = 0;
    return;
  }
  enabled = 1;
  count = 0;
  memset(histX, 0, sizeof(histX));
  memset(histY, 0, sizeof(histY));
}

void MotionStats::Add(int32_t mvx, int32_t mvy) {
  if (!enabled) return;
  auto bin = [](int32_t v) {
    // Rounds symmetrically about zero: 6 gives 2 and -6 gives -2.
    const int32_t full = v >= 0 ? (v + 2) >> 2 : -((-v + 2) >> 2);
    return (full < -kRange ? -kRange : full > kRange ? kRange : full) + kRange;
  };
  ++histX[bin(mvx)];
  ++histY[bin(mvy)];
  ++count;
}

void MotionStats::Compute() {
  auto median = [this](const int32_t* hist) {
    int32_t sum = 0;
    for (int32_t i = 0; i <= 2 * kRange; ++i) {
      sum += hist[i];
      // With no samples this never holds, and the median is 0.
      if (sum > count / 2) return i - kRange;
    }
    return 0;
  };
  auto meanAbs = [this](const int32_t* hist) {
    int64_t sum = 0;
    for (int32_t i = 0; i <= 2 * kRange; ++i) sum += static_cast<int64_t>(i < kRange ? kRange - i : i - kRange) * hist[i];
    // The added 1 avoids division by zero when nothing was counted.
    return static_cast<int32_t>(sum / (count + 1));
  };
  medianX = median(histX);
  medianY = median(histY);
  meanAbsX = meanAbs(histX);
  meanAbsY = meanAbs(histY);
  sumMedianX += medianX;
  sumMedianY += medianY;
}

}  // namespace TLXVC
