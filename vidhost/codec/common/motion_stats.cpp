#include "codec/common/motion_stats.h"

#include <cstring>

namespace TLXVC {

void MotionStats::Reset(bool enable) {
  enabled = enable ? 1 : 0;
  memset(histX, 0, sizeof(histX));
  memset(histY, 0, sizeof(histY));
  samples = 0;
  globalX = globalY = 0;
}

void MotionStats::Add(int32_t mvx, int32_t mvy) {
  if (!enabled) return;
  int32_t x = (mvx + 2) >> 2, y = (mvy + 2) >> 2;
  x += kBins / 2;
  y += kBins / 2;
  if (x < 0 || x >= kBins || y < 0 || y >= kBins) return;
  ++histX[x];
  ++histY[y];
  ++samples;
}

void MotionStats::Compute() {
  if (!enabled || samples == 0) {
    globalX = globalY = 0;
    return;
  }
  int32_t bx = kBins / 2, by = kBins / 2;
  for (int32_t i = 0; i < kBins; ++i) {
    if (histX[i] > histX[bx]) bx = i;
    if (histY[i] > histY[by]) by = i;
  }
  globalX = bx - kBins / 2;
  globalY = by - kBins / 2;
}

}  // namespace TLXVC
