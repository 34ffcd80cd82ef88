/*
 * Copies the image and tile-grid sizes, checks them against each other and derives rectangles from
 * them. Init must succeed before the tile methods run, because they read the fields and arrays it
 * fills. A tile is clipped to the image on the reference grid, then divided by a component's
 * subsampling factors.
 */
#include "jpx/JP2KGeometry.h"

#include <algorithm>

void JP2KImageGeometry::Init(const JP2KGeometryParams& p) {
  // Frees the arrays of an earlier call, so on entry the three pointers must be null or owned by
  // this object.
  ReleaseMembers();
  numComponents = p.numComponents;
  Xsiz = p.Xsiz;
  Ysiz = p.Ysiz;
  XOsiz = p.XOsiz;
  YOsiz = p.YOsiz;
  XTsiz = p.XTsiz;
  YTsiz = p.YTsiz;
  XTOsiz = p.XTOsiz;
  YTOsiz = p.YTOsiz;
  if (numComponents <= 0 || !p.bitDepths || !p.XRsiz || !p.YRsiz)
    JP2KRaise(15, kJP2KFileGeometry, 401, 1);
  bitDepths = static_cast<int32_t*>(JP2KMemCalloc(numComponents, sizeof(int32_t)));
  XRsiz = static_cast<int32_t*>(JP2KMemCalloc(numComponents, sizeof(int32_t)));
  YRsiz = static_cast<int32_t*>(JP2KMemCalloc(numComponents, sizeof(int32_t)));
  for (int32_t c = 0; c < numComponents; ++c) {
    bitDepths[c] = p.bitDepths[c];
    XRsiz[c] = p.XRsiz[c];
    YRsiz[c] = p.YRsiz[c];
  }
  if (XTsiz <= 0 || YTsiz <= 0 || Inconsistent()) JP2KRaise(15, kJP2KFileGeometry, 402, 1);
  // Xsiz 1000, XTOsiz 0 and XTsiz 256 give 4 columns, the last one partial.
  tilesAcross = JP2KCeilDiv(static_cast<int64_t>(Xsiz) - XTOsiz, XTsiz);
  tilesDown = JP2KCeilDiv(static_cast<int64_t>(Ysiz) - YTOsiz, YTsiz);
}

void JP2KImageGeometry::ReleaseMembers() {
  JP2KMemFree(bitDepths);
  JP2KMemFree(XRsiz);
  JP2KMemFree(YRsiz);
  bitDepths = XRsiz = YRsiz = nullptr;
}

bool JP2KImageGeometry::Inconsistent() const {
  if (XOsiz < 0 || YOsiz < 0 || XTOsiz < 0 || YTOsiz < 0) return true;
  if (XTOsiz > XOsiz || YTOsiz > YOsiz) return true;
  // The first tile must reach past the image origin, otherwise the first column would hold no
  // samples.
  if (static_cast<int64_t>(XTOsiz) + XTsiz <= XOsiz) return true;
  if (static_cast<int64_t>(YTOsiz) + YTsiz <= YOsiz) return true;
  if (XOsiz >= Xsiz || YOsiz >= Ysiz) return true;
  return false;
}

// With XOsiz 100, XTOsiz 0, XTsiz 256 and Xsiz 1000, column 0 spans 100 to 256 and column 3 spans
// 768 to 1000.
JP2KRect JP2KImageGeometry::TileRect(int32_t column, int32_t row) const {
  JP2KRect r;
  int64_t x0 = static_cast<int64_t>(XTOsiz) + static_cast<int64_t>(column) * XTsiz;
  int64_t y0 = static_cast<int64_t>(YTOsiz) + static_cast<int64_t>(row) * YTsiz;
  r.x0 = static_cast<int32_t>(std::max<int64_t>(x0, XOsiz));
  r.y0 = static_cast<int32_t>(std::max<int64_t>(y0, YOsiz));
  r.x1 = static_cast<int32_t>(std::min<int64_t>(x0 + XTsiz, Xsiz));
  r.y1 = static_cast<int32_t>(std::min<int64_t>(y0 + YTsiz, Ysiz));
  return r;
}

// Both edges round up, so neighbouring tiles share an edge without gap or overlap: with factor 2,
// edge 255 becomes 128 for both.
JP2KRect JP2KImageGeometry::TileCompRect(int32_t column, int32_t row, int32_t c) const {
  JP2KRect t = TileRect(column, row);
  JP2KRect r;
  r.x0 = JP2KCeilDiv(t.x0, XRsiz[c]);
  r.y0 = JP2KCeilDiv(t.y0, YRsiz[c]);
  r.x1 = JP2KCeilDiv(t.x1, XRsiz[c]);
  r.y1 = JP2KCeilDiv(t.y1, YRsiz[c]);
  return r;
}

JP2KRect JP2KReduceRect(const JP2KRect& r, int32_t levels) {
  JP2KRect o;
  o.x0 = JP2KCeilDivPow2(r.x0, levels);
  o.y0 = JP2KCeilDivPow2(r.y0, levels);
  o.x1 = JP2KCeilDivPow2(r.x1, levels);
  o.y1 = JP2KCeilDivPow2(r.y1, levels);
  return o;
}
