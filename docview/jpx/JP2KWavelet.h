// Inverse discrete wavelet transforms (ISO/IEC 15444-1 Annex F) and the
// inverse multiple-component transforms (Annex G).
#pragma once

#include <cstdint>

#include "jpx/JP2KGeometry.h"

// Resolution rectangles of a tile-component, index 0 (lowest) to levels.
struct JP2KResolutionRects {
  JP2KRect r[33];
};

// Reconstructs in place a plane whose top-left holds, per level, the nested
// subbands of resolutions 0..target (row stride = width of the target
// resolution), applying levels start..target; with start > 1 the top-left
// already holds resolution start - 1 reconstructed.
void JP2KInverseDWT53(int32_t* plane, const JP2KResolutionRects& rects, int32_t target,
                      int32_t start = 1);
void JP2KInverseDWT97(float* plane, const JP2KResolutionRects& rects, int32_t target,
                      int32_t start = 1);

// Inverse reversible (RCT) and irreversible (ICT) component transforms over
// n samples of three planes.
void JP2KInverseRCT(int32_t* c0, int32_t* c1, int32_t* c2, int64_t n);
void JP2KInverseICT(float* c0, float* c1, float* c2, int64_t n);
