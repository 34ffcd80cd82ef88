#include "codec/common/stabilizer.h"

#include <cmath>

namespace TLXVC {

Stabilizer::Stabilizer() : marginX_(0), marginY_(0) { Reset(); }

void Stabilizer::Reset() { pathX_ = pathY_ = smoothX_ = smoothY_ = 0.0f; }

void Stabilizer::SetMargins(int32_t marginX, int32_t marginY) {
  marginX_ = marginX < 0 ? 0 : marginX;
  marginY_ = marginY < 0 ? 0 : marginY;
}

void Stabilizer::Run(float motionX, float motionY, int64_t, int32_t* dx, int32_t* dy) {
  if (!std::isfinite(motionX)) motionX = 0.0f;
  if (!std::isfinite(motionY)) motionY = 0.0f;
  pathX_ += motionX;
  pathY_ += motionY;
  smoothX_ += 0.1f * (pathX_ - smoothX_);
  smoothY_ += 0.1f * (pathY_ - smoothY_);
  float sx = smoothX_ - pathX_, sy = smoothY_ - pathY_;
  // Keep the shift inside the margins; drift the path back when it clips.
  if (sx > marginX_) { pathX_ = smoothX_ - static_cast<float>(marginX_); sx = static_cast<float>(marginX_); }
  if (sx < -marginX_) { pathX_ = smoothX_ + static_cast<float>(marginX_); sx = -static_cast<float>(marginX_); }
  if (sy > marginY_) { pathY_ = smoothY_ - static_cast<float>(marginY_); sy = static_cast<float>(marginY_); }
  if (sy < -marginY_) { pathY_ = smoothY_ + static_cast<float>(marginY_); sy = -static_cast<float>(marginY_); }
  if (dx) *dx = static_cast<int32_t>(std::lround(sx));
  if (dy) *dy = static_cast<int32_t>(std::lround(sy));
}

}  // namespace TLXVC
