// Fast xorshift pseudo-random numbers and the process start time.
#pragma once

#include <cstdint>

namespace TlxTl {

// Random: xorshift generator; not shared between threads.
class Random {
 public:
  explicit Random(uint32_t seed = 0) : state_(seed ? seed : 123456789u) {}
  uint32_t state() const { return state_; }
  // Old state + new state after one xorshift step.
  uint32_t nextU32();
  // nextU32() * 2^-32 in single precision: 0 .. 1 inclusive.
  float nextFloat();
  void fill(float* out, uint32_t n);

 private:
  uint32_t step(uint32_t* old);
  uint32_t state_;
};

// Millisecond clock (low 32 bits) at the first call; the same pointer after.
const int32_t* getProcessStartTimeMs();

}  // namespace TlxTl
