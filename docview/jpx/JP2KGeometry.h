// Image, tile and tile-component rectangles on the reference grid
// (ISO/IEC 15444-1 B.2 to B.5).
#pragma once

#include <cstdint>

#include "jpx/JP2KLib.h"
#include "jpx/JP2KMem.h"

struct JP2KRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t Width() const { return x1 - x0; }
  int32_t Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

inline int32_t JP2KCeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }
// ceil(a / 2^n) for non-negative a.
inline int32_t JP2KCeilDivPow2(int64_t a, int32_t n) {
  return static_cast<int32_t>((a + (static_cast<int64_t>(1) << n) - 1) >> n);
}

struct JP2KImageGeometry {
  int32_t numComponents;
  int32_t* bitDepths;
  int32_t Xsiz, Ysiz, XOsiz, YOsiz;
  int32_t* XRsiz;
  int32_t* YRsiz;
  int32_t XTsiz, YTsiz, XTOsiz, YTOsiz;
  int32_t tilesAcross, tilesDown;

  // Copies the values and arrays; throws 8 (memory) or 15 (inconsistent, severity 1).
  void Init(const JP2KGeometryParams& p);
  void ReleaseMembers();
  bool Inconsistent() const;
  JP2KRect TileRect(int32_t column, int32_t row) const;
  JP2KRect TileCompRect(int32_t column, int32_t row, int32_t component) const;
  // x0, y0 of the first tile and x1, y1 of the last: the image area.
  JP2KRect TileGridBounds() const;
};

struct JP2KTileGeometry {
  int32_t component;
  int32_t tile;
  int32_t depth;
  int32_t XRsiz, YRsiz;
  JP2KRect rect;
};

// The rectangle reduced by `levels` decomposition levels (ceiling division).
JP2KRect JP2KReduceRect(const JP2KRect& r, int32_t levels);
// The rectangle scaled from level `from` to level `to`: ceil(v / 2^(from - to))
// below, v x 2^(to - from) - 2^(to - from) + 1 above (clamped to 32 bits).
JP2KRect JP2KScaleRect(const JP2KRect& r, int32_t from, int32_t to);
