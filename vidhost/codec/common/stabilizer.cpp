/*
 * Sums rounded picture motion into a path, follows it with a smoothed path whose pull depends on
 * the time step, and hands out the rounded difference as the crop offset. Update builds on the
 * state the previous call left, so calls must come in picture order; Reset clears that state but
 * keeps the margins and the mode.
 */
#include "codec/common/stabilizer.h"

#include <cmath>

namespace TLXVC {

namespace {

float RoundAway(float v) { return v >= 0 ? std::floor(v + 0.5f) : -std::floor(-v + 0.5f); }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

Stabilizer::Stabilizer() : marginX_(0), marginY_(0), mode_(0) { Reset(); }

void Stabilizer::Reset() {
  prevDt_ = 10.0f;
  // Puts the first picture's step at one second or more for times from 0 up, so in mode 0 the
  // weight is 1 and smoothing starts on the path itself.
  lastTime_ = -1000;
  path_ = prevSmoothed_ = smoothed_ = drift_ = Vec2f{0.0f, 0.0f};
}

void Stabilizer::SetMargins(int32_t marginX, int32_t marginY) {
  marginX_ = marginX > 0 ? marginX : 0;
  marginY_ = marginY > 0 ? marginY : 0;
}

void Stabilizer::Update(float dx, float dy, int64_t timeMs, int32_t* offsetX, int32_t* offsetY) {
  if (!std::isfinite(dx)) dx = 0.0f;
  if (!std::isfinite(dy)) dy = 0.0f;
  float dt = static_cast<float>(timeMs - lastTime_) / 1000.0f;
  const Vec2f before = path_;
  path_ += Vec2f{RoundAway(dx), RoundAway(dy)};
  const float a = dt < 1.0f ? dt : 1.0f;
  if (mode_ == 1) {
    // Second order; a zero or negative step is treated as a long one.
    const float ratio = dt > 0.0f ? (prevDt_ / dt < 1.0f ? prevDt_ / dt : 1.0f) : 1.0f;
    const float e = a * ratio;
    float k = 1.429f * e - 1.31568f * e * e + 0.878f * e * e * e;
    if (k > 1.0f) k = 1.0f;
    smoothed_ = (path_ + before) * k + prevSmoothed_ * (1.0f - 2.0f * k);
  } else {
    float w;
    if (a > 0.999f) {
      w = 1.0f;
    } else {
      const float c = std::cos(3.14159265358979f * a);
      const float r = c * c - 4.0f * c + 3.0f;
      // About 0.1 at a step of 1/30 s and 0.83 just short of a second, so the smoothing follows
      // elapsed time, not the picture count.
      w = std::sqrt(r > 0.0f ? r : 0.0f) + c - 1.0f;
    }
    smoothed_ = prevSmoothed_ * (1.0f - w) + path_ * w;
  }
  smoothed_ -= drift_ * 0.001f;
  const float hx = static_cast<float>(marginX_ / 2), hy = static_cast<float>(marginY_ / 2);
  smoothed_.x = Clamp(RoundAway(smoothed_.x), path_.x - hx, path_.x + hx);
  smoothed_.y = Clamp(RoundAway(smoothed_.y), path_.y - hy, path_.y + hy);
  const Vec2f o{RoundAway(smoothed_.x - path_.x), RoundAway(smoothed_.y - path_.y)};
  if (offsetX && offsetY) {
    *offsetX = static_cast<int32_t>(Clamp(o.x, -hx, hx));
    *offsetY = static_cast<int32_t>(Clamp(o.y, -hy, hy));
  }
  drift_ += o;
  prevDt_ = dt;
  prevSmoothed_ = smoothed_;
  lastTime_ = timeMs;
}

}  // namespace TLXVC
