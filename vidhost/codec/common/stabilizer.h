// TLXVC::Stabilizer: integrates each picture's global motion into a camera
// path, smooths the path with a time-aware low-pass filter and returns the
// crop offset between the smoothed and the real path, within half the
// margin. One owner thread.
#pragma once

#include <cstdint>

namespace TLXVC {

struct Vec2f {
  float x, y;
  Vec2f operator+(const Vec2f& o) const { return {x + o.x, y + o.y}; }
  Vec2f operator-(const Vec2f& o) const { return {x - o.x, y - o.y}; }
  Vec2f operator*(float s) const { return {x * s, y * s}; }
  Vec2f& operator+=(const Vec2f& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2f& operator-=(const Vec2f& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
};

class Stabilizer {
 public:
  Stabilizer();
  virtual ~Stabilizer() = default;
  virtual void Reset();
  virtual void SetMargins(int32_t marginX, int32_t marginY);
  // Advances the path by one picture's motion (pixels) at timeMs and writes
  // the crop offsets (only when both pointers are given).
  virtual void Update(float dx, float dy, int64_t timeMs, int32_t* offsetX, int32_t* offsetY);
  void SetMode(int32_t mode) { mode_ = mode; }

 private:
  int32_t marginX_, marginY_;
  int32_t mode_;
  int64_t lastTime_;
  float prevDt_;
  Vec2f path_, prevSmoothed_, smoothed_, drift_;
};

}  // namespace TLXVC
