/*
 * Passes gray bytes through an optional transfer table in place and reduces them to 2, 4 or 8
 * levels. The one-bit mode compares the sum of value and matrix entry with a limit; the other two
 * use that sum as an index into rounding tables built on first use. Matrix row and column follow
 * device coordinates, so the pattern does not depend on where a rectangle starts.
 */
#include "engine/raster/output_dither.h"

#include <cstddef>

namespace lumora {
namespace color {
namespace {

// Entries run from 0 to 248, so 0 stays black in every cell (0 + 248 is not above 254) and 255
// turns white even where the entry is 0.
const uint8_t kMatrix6[6][6] = {
    {71, 184, 99, 64, 177, 92},   {156, 14, 241, 149, 7, 234}, {43, 213, 128, 35, 205, 120},
    {57, 170, 85, 78, 191, 106},  {142, 0, 227, 163, 21, 248}, {28, 198, 113, 50, 220, 135},
};
const uint8_t kMatrix4[4][4] = {{53, 32, 48, 27}, {11, 74, 5, 69}, {43, 21, 58, 37}, {0, 64, 16, 80}};
const uint8_t kMatrix3[3][3] = {{8, 24, 12}, {20, 0, 32}, {4, 28, 16}};
const uint8_t kLevels3[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// The sizes cover the largest sums, 255 + 80 and 255 + 32. Both tables round down, and the largest
// matrix entry is smaller than the gap between levels, so exact levels survive: 85 + 80 = 165
// still gives 85.
struct Quantisers {
  uint8_t two[336];
  uint8_t three[288];
  Quantisers() {
    for (int i = 0; i < 336; ++i) two[i] = static_cast<uint8_t>(i >= 255 ? 255 : (i / 85) * 85);
    for (int i = 0; i < 288; ++i) {
      uint8_t v = 0;
      for (uint8_t l : kLevels3) {
        if (l <= i) v = l;
      }
      three[i] = v;
    }
  }
};

const Quantisers& quantisers() {
  static const Quantisers q;
  return q;
}

const uint8_t* identity() {
  static uint8_t table[256];
  if (table[255] == 0) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  }
  return table;
}

// The C++ remainder takes the sign of v: -1 with n = 6 gives -1, which becomes 5. Negative device
// coordinates would otherwise index outside the matrix.
inline int32_t phase(int32_t v, int32_t n) {
  const int32_t m = v % n;
  return m < 0 ? m + n : m;
}

}  // namespace

void applyTransferTable(uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride, const uint8_t* transfer) {
  if (transfer == nullptr) return;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = pixels + static_cast<std::ptrdiff_t>(r) * rowStride;
    for (int32_t j = 0; j < width; ++j) row[j] = transfer[row[j]];
  }
}

void applyOutputDither(uint8_t* pixels, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t rowStride,
                       const uint8_t* transfer, int32_t mode) {
  if (width <= 0 || height <= 0) return;
  if (mode != kDither1Bit && mode != kDither2Bit && mode != kDither3Bit) {
    applyTransferTable(pixels, width, height, rowStride, transfer);
    return;
  }
  if (transfer == nullptr) transfer = identity();
  const Quantisers& q = quantisers();
  const int32_t n = mode == kDither1Bit ? 6 : mode == kDither2Bit ? 4 : 3;
  int32_t pr = phase(y0, n);
  const int32_t pc0 = phase(x0, n);
  for (int32_t r = 0; r < height; ++r, pr = pr + 1 == n ? 0 : pr + 1) {
    uint8_t* row = pixels + static_cast<std::ptrdiff_t>(r) * rowStride;
    int32_t pc = pc0;
    for (int32_t j = 0; j < width; ++j, pc = pc + 1 == n ? 0 : pc + 1) {
      const uint8_t v = transfer[row[j]];
      switch (mode) {
        case kDither1Bit: row[j] = kMatrix6[pr][pc] + v > 254 ? 255 : 0; break;
        case kDither2Bit: row[j] = q.two[v + kMatrix4[pr][pc]]; break;
        default: row[j] = q.three[v + kMatrix3[pr][pc]]; break;
      }
    }
  }
}

void buildPosterizeTable(uint8_t* table, int32_t mode) {
  for (int i = 0; i < 256; ++i) {
    switch (mode) {
      case kDither1Bit: table[i] = static_cast<uint8_t>(i < 128 ? 0 : 255); break;
      // The limits lie midway between levels: 42 goes to 0 and 43 to 85.
      case kDither2Bit: table[i] = static_cast<uint8_t>(i < 43 ? 0 : i < 128 ? 85 : i < 213 ? 170 : 255); break;
      case kDither3Bit: {
        static const int kBounds[7] = {19, 55, 91, 128, 164, 201, 237};
        int level = 0;
        while (level < 7 && i >= kBounds[level]) ++level;
        table[i] = kLevels3[level];
        break;
      }
      default: return;
    }
  }
}

}  // namespace color
}  // namespace lumora
