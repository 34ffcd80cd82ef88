// A plane of samples: coefficients after tier-1, reconstructed samples after
// the inverse transforms, then the client's output (depth, range,
// orientation, upsampling, interleaving).
#pragma once

#include <cstdint>

#include "jpx/JP2KLib.h"

struct JP2KImageData {
  void* buffer;  // rows without gaps; packed rows for depths other than 8, 16, 32
  float minimum;
  float maximum;
  int32_t width;
  int32_t height;
  int32_t bytesPerSample;
  int32_t sampleType;  // 0 integer, 1 float
  int32_t notOwned;

  // Sets the fields; without a buffer allocates width x height x bytes
  // zero-filled (throws 8 when that fails or the size is out of range).
  int32_t Init(int32_t w, int32_t h, int32_t bytes, int32_t type, void* buf);
  void FreeBuffer();
  // Level shift, clamp and scale to `depth` bits in [minV, maxV], rotated
  // by orientation (0, 90, 180, 270; else 15).
  int32_t Convert(int32_t sourceDepth, int32_t depth, int32_t maxV, int32_t minV,
                  int32_t orientation);
  // Bilinear upsampling by integer factors to newW x newH.
  int32_t Resample(int32_t newW, int32_t newH, int32_t fx, int32_t fy);
};

// Interleaves n planes of `depth` bits each into a new block; null and
// error 8 when it cannot be had.
uint8_t* JP2KInterleavePlanes(uint8_t** planes, int32_t n, int32_t* error, const int32_t* depths,
                              int32_t width, int32_t height);

// In-place YCbCr to RGB over three planes of 8 or 16 bits; 15 for a missing plane.
int32_t JP2KYCbCrToRGB8(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width, int32_t height);
int32_t JP2KYCbCrToRGB16(uint16_t* y, uint16_t* cb, uint16_t* cr, int32_t width, int32_t height);

// Rounds halves away from zero.
inline int32_t JP2KNearest(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }
