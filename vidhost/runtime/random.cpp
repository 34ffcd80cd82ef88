/*
 * Advances a 32-bit xorshift state, derives integers and floats from it, and latches the process
 * start time on first use.
 */
#include "runtime/random.h"

#include <memory>

#include "runtime/clock.h"

namespace TlxTl {

uint32_t Random::step(uint32_t* old) {
  uint32_t s = state_;
  uint32_t x = s ^ (s << 13);
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  *old = s;
  return x;
}

uint32_t Random::nextU32() {
  uint32_t s;
  uint32_t x = step(&s);
  return s + x;
}

float Random::nextFloat() {
  uint32_t s;
  uint32_t x = step(&s);
  // The conversion to float rounds, so a sum of 4294967295 becomes 2^32 and yields exactly 1.0.
  return static_cast<float>(s + x) * (1.0f / 4294967296.0f);
}

void Random::fill(float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = nextFloat();
}

const int32_t* getProcessStartTimeMs() {
  static const std::unique_ptr<int32_t> start(
      new int32_t(static_cast<int32_t>(static_cast<uint32_t>(GetCurrentTimeMs()))));
  return start.get();
}

}  // namespace TlxTl
