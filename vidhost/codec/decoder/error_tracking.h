// Damage tracking of decoded pictures: error propagation through motion and
// intra prediction, the boundary-matching error of doubtful blocks and the
// vector check of partitions that predict from a lost picture. Error maps
// hold an estimated sum of squared errors per 4x4 luma block in raster
// order of 4x4 blocks (w4 = 4 x macroblocks per row, h4 likewise). Plain
// functions on caller-owned data; no allocation, any thread.
#pragma once

#include <cstdint>

#include "codec/common/dpb.h"

namespace TLXVC {

// Error of block (x4, y4) displaced by v (quarter samples, rounded to full
// samples) from refMap: the overlapped reference blocks weighted by their
// overlap (sum 16); blocks outside the picture do not count.
int32_t PropagateBlockError(const int32_t* refMap, int32_t w4, int32_t h4, const int16_t v[2], int32_t x4,
                            int32_t y4);

// Intra propagation for one block of map with an intra 16x16 mode (0
// vertical reads above, 1 horizontal reads left, 2 and 3 both): the larger
// error of the blocks read, 0 outside the picture.
int32_t IntraBlockError(const int32_t* map, int32_t w4, int32_t x4, int32_t y4, int32_t mode16);
// The same with a 4x4 or 8x8 intra mode (0, 3 above; 1, 8 left; others both).
int32_t IntraBlockErrorNxN(const int32_t* map, int32_t w4, int32_t x4, int32_t y4, int32_t mode4);

// Adds to *sum the squared differences between the samples just outside
// the bw x bh block at (x, y) of cur and those around (rx, ry) in ref, for
// each side asked for; reference coordinates are clamped into the picture.
// (x, y) lies inside the picture; the sides asked for border blocks inside it.
void BoundarySse(uint64_t* sum, const uint8_t* cur, const uint8_t* ref, int32_t x, int32_t y, int32_t rx,
                 int32_t ry, int32_t bw, int32_t bh, int32_t pitch, int32_t width, int32_t height, bool left,
                 bool top, bool right, bool bottom);

// Mismatch threshold (quarter samples) of the concealment vector check for
// a coded width: 4 at 320, 8 at 640, 16 at 1280.
int32_t ConcealMismatchThreshold(int32_t width);

// Settings of the concealment vector check.
struct ConcealCheckParams {
  int32_t mode;         // 2 or 3
  int32_t granularity;  // 16, 8 or 4
  int32_t width, height;  // picture, in samples
  int32_t currentDisplayNum;
};

// Checks and corrects mv (in/out) of a partition of partW x partH samples
// whose first 4x4 block is (bx, by) of macroblock (mbX, mbY) and whose
// reference refPic is a lost picture; refPic's macroblock-type, vector and
// reference-id maps are read (kMapTypes, kMapVectors, kMapRefIds). Mode 3
// scales through the repeated picture's source, mode 2 through the lost
// picture's extrapolated motion. *diffX, *diffY receive the mismatch
// (INT32_MAX for a source block that is intra). A zero divisor keeps the
// vector unscaled; results saturate to int16.
void CheckConcealedVector(int16_t mv[2], const FrameStore* refPic, int32_t mbX, int32_t mbY, int32_t bx, int32_t by,
                          int32_t partW, int32_t partH, const ConcealCheckParams& p, int32_t* diffX, int32_t* diffY);

}  // namespace TLXVC
