// TLXVC::Stabilizer: turns each picture's global motion into a crop shift
// inside the configured margins, following the camera path smoothly.
#pragma once

#include <cstdint>

namespace TLXVC {

class Stabilizer {
 public:
  Stabilizer();
  virtual ~Stabilizer() = default;
  void SetMargins(int32_t marginX, int32_t marginY);
  // Feeds one picture's global motion (full samples) and returns the shift.
  void Run(float motionX, float motionY, int64_t timeMs, int32_t* dx, int32_t* dy);
  void Reset();

 private:
  int32_t marginX_, marginY_;
  float pathX_, pathY_;      // accumulated camera path
  float smoothX_, smoothY_;  // low-pass of the path
};

}  // namespace TLXVC
