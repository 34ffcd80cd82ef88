// TLXVC::MotionSearchState: integer-sample motion search of one block
// against one reference (a predictive pattern search: start candidates, small
// diamond, and for poor matches a cross, hexagons, a multi-hexagon grid and a
// final square), with the vector window, the vector-bit table and the
// per-sub-partition minima of 16x16 searches. Vectors are quarter samples;
// the search visits whole-sample positions only. One owner thread.
#pragma once

#include <cstdint>

#include "codec/common/codec_context.h"

namespace TLXVC {

struct DspTable;

struct MotionSearchState {
  static constexpr int32_t kMaxCandidates = 7;
  static constexpr int32_t kNoCost = 0x7ffffff;

  CodecContext* codec;
  const DspTable* dsp;  // the kernels, taken at Init
  int32_t rangeX, rangeY;
  uint8_t* mvBitsBuffer;
  // mvBits[d]: se(v) length of d, -n <= d < n, n = 2^15 + the larger
  // range + 8: every difference between a predictor (any int16_t) and a
  // position of a window or up to two samples beyond one, and minus a
  // predictor, lies within it.
  uint8_t* mvBits;
  int32_t mvBitsHalf;  // n
  int16_t predX, predY;
  int32_t candidates[kMaxCandidates][2];
  int32_t candidateCount;  // 0..kMaxCandidates
  int16_t bestX, bestY;
  int32_t bestCost;
  int32_t bestBits;
  int32_t min16x16Sad;
  int16_t* partitionSad;       // 8 entries: 16x8 top, bottom, 8x16 left, right, 8x8 in raster order
  int32_t* partitionVector;    // x in the low, y in the high 16 bits
  // The search patterns' address offsets for the plane stride
  // patternStride (0: not worked out yet).
  static constexpr int32_t kPatternDeltas = 50;
  intptr_t patternStride;
  intptr_t patternDeltas[kPatternDeltas];

  // Ranges from the context's SPS and the three buffers: 0, or -8 at the
  // first failing allocation (what exists is left for Release).
  int32_t Init(CodecContext* context);
  void Release();
  // The vectors a search may take: minX <= x <= maxX, minY <= y <= maxY
  // (none when a minimum exceeds its maximum). A window that holds a
  // position lies within the ranges, -range < v < range.
  struct VectorWindow {
    int32_t minX, minY, maxX, maxY;
  };
  const VectorWindow& Window() const { return window_; }
  // Window of the macroblock whose top-left luma sample is (x, y); resets
  // bestCost. Inline: it is set once per search.
  void SetWindow(int32_t x, int32_t y) {
    WindowAxis(x, codec->width, rangeX, &window_.minX, &window_.maxX);
    WindowAxis(y, codec->height, rangeY, &window_.minY, &window_.maxY);
    bestCost = kNoCost;
  }
  // One axis of that window: the block at pos of a picture size samples
  // long, vectors within range.
  static void WindowAxis(int32_t pos, int32_t size, int32_t range, int32_t* lo, int32_t* hi) {
    const int64_t l = 4 * (static_cast<int64_t>(pos) + 16);
    *lo = static_cast<int32_t>(16 - (l < range ? l : range));
    *hi = range > 4 * (size - pos) ? 4 * (size - pos) - 20 : range - 21;
  }
  // The window w less what lies outside the ranges; resets bestCost.
  void SetWindow(const VectorWindow& w);
  // ref: reference sample at vector (0, 0), codec stride; src: block with
  // stride srcStride; width 4, 8 or 16; level 0..2.
  void Search(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level, int32_t width, int32_t height,
              int32_t srcStride = 32);
  // Search of a 16x16 block with stride 32 whose start candidate 0's SAD
  // is firstSad (not measured again).
  void SearchWithFirstSad(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level, int32_t firstSad);
  // 16x16 search of a block with stride 32 that also keeps the
  // sub-partition minima and min16x16Sad.
  void SearchWithPartitions(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level);
  // Search of the macroblock's sub-partition `part` (partitionSad's order)
  // of width x height, stride 32, whose start candidate 0 is that
  // minimum's vector, in the one reference SearchWithPartitions searched
  // for the macroblock, in its window: the position's SAD is the minimum,
  // not measured again, and positions that search measured are left out
  // where a SAD of the minimum cannot win (-1: a block of another kind,
  // searched as by Search).
  void SearchPartition(const uint8_t* ref, const uint8_t* src, int32_t lambda, int32_t level, int32_t width,
                       int32_t height, int32_t part);
  // One block of SearchGrid: its top-left sample, vector and cost.
  struct GridBlock {
    int16_t x, y, vecX, vecY;
    int32_t cost;
  };
  // Searches of 16x16 blocks in a checkerboard inside a 16-sample margin:
  // in each row y = 16, 32, ... below the height less 16, the blocks x =
  // 16 + (y & 16), that + 32, ... below the width less 16, of src (stride
  // srcStride) against ref (the codec stride; both at the picture's
  // origin), each in its window from the starts: the left block's vector
  // (none at a row's start), the one of the block `up` places before it
  // (from the second row) unless within a sample of the left one, and
  // (0, 0) unless one of those lies within a sample of it; the first start
  // is the predictor. Writes the blocks to out in that order (it holds
  // them all) and returns their count. One call for all: the search is set
  // up once.
  int32_t SearchGrid(const uint8_t* ref, const uint8_t* src, int32_t srcStride, int32_t lambda, int32_t level,
                     int32_t up, GridBlock* out);
  // Length of the vector-difference code, for differences out of the table
  // range too.
  int32_t Bits(int32_t d) const {
    // -n <= d < n as one unsigned comparison (n is below 2^16).
    if (static_cast<uint32_t>(d) + static_cast<uint32_t>(mvBitsHalf) < 2u * static_cast<uint32_t>(mvBitsHalf))
      return mvBits[d];
    uint32_t g = d <= 0 ? 1u - 2u * static_cast<uint32_t>(d) : 2u * static_cast<uint32_t>(d);
    int32_t n = -1;
    while (g) {
      ++n;
      g >>= 1;
    }
    return 2 * n + 1;
  }
  bool Inside(int32_t x, int32_t y) const {
    return x >= window_.minX && x <= window_.maxX && y >= window_.minY && y <= window_.maxY;
  }

 private:
  VectorWindow window_;

 public:
  // The starts of the last SearchWithPartitions when it measured each one
  // inside the window with its four diamond neighbours (level 2, two
  // starts or more; else none): the SADs of those positions in any
  // sub-partition are no less than its minimum.
  int32_t measuredStarts[kMaxCandidates][2];
  int32_t measuredStartCount;
  // The last centres around which the last SearchWithPartitions measured
  // a whole pattern, as partitionVector's entries (kNoCentre: none):
  // hexagonCentre its six hexagon points, squareCentre its eight square
  // points.
  static constexpr int32_t kNoCentre = static_cast<int32_t>(0x80008000u);
  int32_t hexagonCentre, squareCentre;
};

// Search level for reference index 0 by SPEED (other references use 0).
int32_t SearchLevelForSpeed(int32_t speed);

}  // namespace TLXVC
