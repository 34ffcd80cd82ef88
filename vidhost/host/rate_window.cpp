/*
 * Keeps a running sum beside the ring, so that Rate only has to subtract the samples that have
 * expired.
 */
#include "host/rate_window.h"

#include <new>

RateWindow::RateWindow(uint32_t windowMs) : samples_(new Sample[kCapacity]()), windowMs_(windowMs) {}

RateWindow::~RateWindow() { delete[] samples_; }

void RateWindow::Push(float value, uint32_t nowMs) {
  // One slot stays free, since equal indices mean empty; the ring holds at most 8191 samples.
  if (((write_ - read_) & (kCapacity - 1)) == kCapacity - 1) return;
  samples_[write_] = Sample{value, nowMs};
  write_ = (write_ + 1) & (kCapacity - 1);
  ++count_;
  sum_ += value;
}

int32_t RateWindow::Rate(uint32_t nowMs) {
  // The unsigned difference stays right when the clock wraps.
  while (read_ != write_ && nowMs - samples_[read_].timeMs > windowMs_) {
    sum_ -= samples_[read_].value;
    read_ = (read_ + 1) & (kCapacity - 1);
    trimmed_ = true;
  }
  return static_cast<int32_t>(sum_ * 1000 / static_cast<float>(windowMs_));
}

void RateWindow::Reset() {
  for (uint32_t i = read_; i != write_; i = (i + 1) & (kCapacity - 1)) samples_[i] = Sample{0, 0};
  read_ = write_;
  count_ = 0;
  sum_ = 0;
  trimmed_ = false;
}
