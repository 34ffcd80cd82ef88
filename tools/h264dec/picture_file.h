// Shared by h264dec and h264enc: strict number parsing for their options and
// writing a codec picture's visible area to a file as I420.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>

#include "codec/interface/codec.h"

namespace h264tool {

// Whole decimal number within [lo, hi].
inline bool ParseLong(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Writes luma, Cb and Cr of the visible area (chroma rows follow the luma
// area, Cb in the left and Cr in the right half). False on a write error.
inline bool WriteVisibleI420(const TLXVC::OutputPicture& p, FILE* f) {
  const int32_t w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
  if (w <= 0 || h <= 0) return true;
  bool ok = true;
  auto put = [&](const uint8_t* row, int32_t n) {
    if (n > 0 && fwrite(row, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) ok = false;
  };
  for (int32_t y = 0; y < h; ++y) put(p.data + static_cast<int64_t>(p.cropTop + y) * p.stride + p.cropLeft, w);
  const uint8_t* chroma = p.data + static_cast<int64_t>(p.stride) * p.height;
  for (int32_t plane = 0; plane < 2; ++plane)
    for (int32_t y = 0; y < h / 2; ++y)
      put(chroma + static_cast<int64_t>(p.cropTop / 2 + y) * p.stride + plane * (p.stride / 2) + p.cropLeft / 2, w / 2);
  return ok;
}

}  // namespace h264tool
