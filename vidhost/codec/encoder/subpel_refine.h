// Sub-sample refinement of an integer search result: half-sample ring, then
// quarter-sample ring (SAD metrics) or a measured quarter step (SATD), over
// the reference's full and half-sample planes.
#pragma once

#include <cstdint>

#include "codec/encoder/half_pel_tiles.h"
#include "codec/encoder/motion_search.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

// What the refinement reads of the macroblock being analysed.
struct RefineBlock {
  int32_t speed;
  MotionSearchState* search;  // predX/predY, bestX/bestY/bestCost/bestBits in, refined result out
  const uint8_t* srcY;        // the macroblock's source, stride 32
  int32_t mbX, mbY;
  int32_t planeStride;
  HalfPelPlaneSet planes;  // the reference's planes at the picture origin
  int32_t metricKind;      // 0 SAD, 1 SATD, 2 SSD (candidate metric)
  int32_t lambda;          // the candidate metric's lambda
  // With tiles: the planes of `ref` are built where the rings read them
  // (null: the planes are whole).
  HalfPelTiles* tiles;
  const FrameStore* ref;
};

// blockX/blockY: offset of the block inside the macroblock; width 4, 8 or
// 16; costSoFar: best cost met so far for the block.
void RefineSubsample(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width, int32_t height,
                     int32_t costSoFar);

}  // namespace TLXVC
