// RateWindow: a fixed ring of timed samples over a sliding window of
// milliseconds, giving the rate of the samples that are still inside it.
// Not thread-safe: its owner serialises the calls. The ring never allocates
// after construction.
#pragma once

#include <stdint.h>

class RateWindow {
 public:
  static constexpr uint32_t kCapacity = 8192;

  explicit RateWindow(uint32_t windowMs = 2000);
  ~RateWindow();
  RateWindow(const RateWindow&) = delete;
  RateWindow& operator=(const RateWindow&) = delete;

  // Adds a sample stamped nowMs; dropped when the ring is full.
  void Push(float value, uint32_t nowMs);
  // Drops samples older than the window at nowMs and returns the sum of the
  // rest per second of window (truncated).
  int32_t Rate(uint32_t nowMs);
  void Reset();
  // Samples pushed since the last reset.
  uint32_t Count() const { return count_; }

 private:
  struct Sample {
    float value;
    uint32_t timeMs;
  };
  Sample* samples_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  float sum_ = 0;
  uint32_t windowMs_;
  uint32_t count_ = 0;
  bool trimmed_ = false;
};
