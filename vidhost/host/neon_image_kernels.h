// The NEON plane kernels of the image operations, shared with the codec's
// kernel table (its NEON plane-transform, chroma-split and RGB565 entries).
// Each writes what the codec's plain kernel of the same entry writes for the
// modes it handles and leaves the destination untouched for the others.
// Stateless; any thread may call them.
#pragma once

#include <stdint.h>

#include "codec/kernels/dsp_table.h"

// One plane, width x height samples of the source: modes 0 copy, 1 quarter
// turn clockwise, 2 half turn, 3 quarter turn anticlockwise, 4 mirror, 6
// detail image, 9 five-fold and 10 two-and-a-half-fold bilinear upscale,
// 13 to 16 box downscale by 2, 4, 5 and 5/2.
void NeonPlaneTransform(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                        int32_t dstStride, int32_t mode);

// Splits interleaved two-byte pairs (width counts pairs) into dst->first
// (first bytes) and dst->second (second bytes), with the geometry of modes
// 0 to 4 of NeonPlaneTransform.
void NeonDeinterleaveVU(const uint8_t* src, const TLXVC::ChromaPlanes* dst, int32_t width, int32_t height,
                        int32_t srcStride, int32_t dstStride, int32_t mode);

// I420 to RGB565 (little-endian words, outStride in bytes) over every pixel,
// undithered: R = sat((32 Y + 50 V' + 16) >> 5), G = sat((32 Y - 6 U' - 15 V'
// + 16) >> 5), B = sat((32 Y + 59 U' + 16) >> 5), packed 5/6/5.
void NeonI420ToRGB565(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                      int32_t height, int32_t yStride, int32_t chromaStride, int32_t outStride);
