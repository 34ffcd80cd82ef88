// Exported region, resolution and orientation helpers of the geometry
// family. Rectangles are scaled with exact integer arithmetic; orientation
// transforms leave rectangles and points as they are (rotation happens only
// when samples are converted).
#include "jpx/JP2KCodestreamHeader.h"
#include "jpx/JP2KGeometry.h"

namespace {

// Null output pointers are skipped, so a caller can ask for only some of the edges.
void Out(const JP2KRect& r, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  if (x0) *x0 = r.x0;
  if (y0) *y0 = r.y0;
  if (x1) *x1 = r.x1;
  if (y1) *y1 = r.y1;
}

// Resolution 0 is the smallest image and resolution equal to levels is full size, so the exported
// functions below only ever scale down or keep the size.
bool ValidLevels(int32_t levels, int32_t resolution) {
  return levels >= 0 && levels <= kJP2KMaxLevels && resolution >= 0 && resolution <= levels;
}

// Going up returns the smallest value that scales back down to v: 4 raised by two levels is 4 x 4
// - 4 + 1 = 13, and 13 / 4 rounds up to 4 again.
int32_t ScaleValue(int32_t v, int32_t from, int32_t to) {
  if (from == to) return v;
  if (to < from) {
    const int32_t n = from - to > 62 ? 62 : from - to;
    const int64_t d = static_cast<int64_t>(1) << n;
    // Ceiling division, also for negative values.
    int64_t q = v / d;
    // Integer division truncates towards zero, which is already the ceiling for negative values.
    // With d = 4, 13 gives 3 and is bumped to 4, while -13 stays at -3.
    if (q * d < v) ++q;
    return static_cast<int32_t>(q);
  }
  // Capping the shift at 31 keeps the product with any 32-bit value inside 64 bits, so the clamps
  // below see the true result.
  const int32_t n = to - from > 31 ? 31 : to - from;
  const int64_t m = static_cast<int64_t>(1) << n;
  int64_t r = static_cast<int64_t>(v) * m - m + 1;
  if (r > INT32_MAX) r = INT32_MAX;
  if (r < INT32_MIN) r = INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

JP2KRect JP2KScaleRect(const JP2KRect& r, int32_t from, int32_t to) {
  JP2KRect o;
  o.x0 = ScaleValue(r.x0, from, to);
  o.y0 = ScaleValue(r.y0, from, to);
  o.x1 = ScaleValue(r.x1, from, to);
  o.y1 = ScaleValue(r.y1, from, to);
  return o;
}

// After a successful Init this equals XOsiz, YOsiz, Xsiz, Ysiz, since TileRect clips the outer
// tiles to the image. Both tile counts must be positive, or the last index would be -1.
JP2KRect JP2KImageGeometry::TileGridBounds() const {
  JP2KRect first = TileRect(0, 0);
  JP2KRect last = TileRect(tilesAcross - 1, tilesDown - 1);
  return JP2KRect{first.x0, first.y0, last.x1, last.y1};
}

extern "C" {

// An image spanning 100 to 1000 with 5 levels, asked for at resolution 3, is divided by 4 and
// spans 25 to 250. The outputs are left untouched when 15 is returned.
int32_t JP2KImageGeometryGetImageResolutionBoundingBox(const JP2KImageGeometry* g, int32_t levels,
                                                       int32_t resolution, int32_t* x0, int32_t* y0,
                                                       int32_t* x1, int32_t* y1) {
  if (!g || g->tilesAcross <= 0 || g->tilesDown <= 0 || !ValidLevels(levels, resolution)) return 15;
  Out(JP2KScaleRect(g->TileGridBounds(), levels, resolution), x0, y0, x1, y1);
  return 0;
}

// The tile is scaled on the reference grid; component subsampling is not applied here.
int32_t JP2KImageGeometryGetTileResolutionBoundingBox(const JP2KImageGeometry* g, int32_t column,
                                                      int32_t row, int32_t levels, int32_t resolution,
                                                      int32_t* x0, int32_t* y0, int32_t* x1,
                                                      int32_t* y1) {
  if (!g || !ValidLevels(levels, resolution)) return 15;
  Out(JP2KScaleRect(g->TileRect(column, row), levels, resolution), x0, y0, x1, y1);
  return 0;
}

// The region is scaled as given, without clipping to the image; the geometry is only tested for
// null.
int32_t JP2KImageGeometryGetTileResolutionBoundingBoxOfRegion(const JP2KImageGeometry* g,
                                                              const JP2KRect* region, int32_t levels,
                                                              int32_t resolution, int32_t* x0,
                                                              int32_t* y0, int32_t* x1, int32_t* y1) {
  if (!g || !region || !ValidLevels(levels, resolution)) return 15;
  Out(JP2KScaleRect(*region, levels, resolution), x0, y0, x1, y1);
  return 0;
}

// The result is built completely before it is stored, so in and out may point to the same
// rectangle.
int32_t JP2KImageGeometryMapCanvasCoordRectToComponentRect(const JP2KImageGeometry* g,
                                                           const JP2KRect* in, int32_t component,
                                                           JP2KRect* out) {
  if (!g || !in || !out || component < 0 || component >= g->numComponents) return 15;
  const int32_t fx = g->XRsiz[component], fy = g->YRsiz[component];
  if (fx <= 0 || fy <= 0) return 15;
  *out = JP2KRect{JP2KCeilDiv(in->x0, fx), JP2KCeilDiv(in->y0, fy), JP2KCeilDiv(in->x1, fx),
                  JP2KCeilDiv(in->y1, fy)};
  return 0;
}

int32_t JP2KImageGeometryMapCanvasCoordRectToLowerResComponentRect(const JP2KImageGeometry* g,
                                                                   const JP2KRect* in,
                                                                   int32_t component, int32_t levels,
                                                                   int32_t resolution, JP2KRect* out) {
  if (!ValidLevels(levels, resolution)) return 15;
  JP2KRect mapped;
  // This call also rejects null pointers and bad components, so it has to come before the write to
  // out. With factor 2 and two levels dropped, 1001 becomes 501 and then 126.
  if (int32_t r = JP2KImageGeometryMapCanvasCoordRectToComponentRect(g, in, component, &mapped)) return r;
  *out = JP2KScaleRect(mapped, levels, resolution);
  return 0;
}

// A null source is not an error here: the destination is filled with -1 as a marker. Only a null
// destination returns 15.
int32_t JP2KImageGeometryComputeTransformedRect(const JP2KImageGeometry*, const JP2KRect* src,
                                                JP2KRect* dst, int32_t) {
  if (!dst) return 15;
  *dst = src ? *src : JP2KRect{-1, -1, -1, -1};
  return 0;
}

// Unlike the single-orientation call above, a null source returns 15 and leaves the destination
// unchanged.
int32_t JP2KImageGeometryComputeTransformedRectUsingOrientations(const JP2KImageGeometry*,
                                                                 const JP2KRect* src, JP2KRect* dst,
                                                                 int32_t, int32_t) {
  return JP2KCopyRect(dst, src);
}

// The coordinates are neither read nor written, so null pointers also return 0.
int32_t JP2KImageGeometryComputeTransformedPoint(const JP2KImageGeometry*, int32_t*, int32_t*, int32_t) {
  return 0;
}

int32_t JP2KImageGeometryComputeTransformedPointUsingOrientations(const JP2KImageGeometry*, int32_t*,
                                                                  int32_t*, int32_t, int32_t) {
  return 0;
}

int32_t JP2KImageGeometryTransformRect(const JP2KImageGeometry*, JP2KRect*, int32_t) { return 0; }

int32_t JP2KImageGeometryTransformRectUsingOrientations(const JP2KImageGeometry*, JP2KRect*, int32_t,
                                                        int32_t) {
  return 0;
}

int32_t JP2KCopyRect(JP2KRect* dst, const JP2KRect* src) {
  if (!dst || !src) return 15;
  *dst = *src;
  return 0;
}

// Tiles are numbered row by row: in a grid 4 tiles wide, column 2 of row 1 is tile 6. The column
// must be checked before this step, because column 5 of row 0 would otherwise silently become tile
// 5, which is column 1 of row 1.
int32_t JP2KTileGeometryInitUsingTileIndices(JP2KTileGeometry* tg, const JP2KImageGeometry* g,
                                             int32_t component, int32_t column, int32_t row) {
  if (!g || column < 0 || row < 0 || column >= g->tilesAcross || row >= g->tilesDown) return 15;
  return JP2KTileGeometryInit(tg, g, component, column + row * g->tilesAcross);
}

// Returns a yes or no value, not a status code, so null arguments give 0. All four edges must
// match exactly; a region that merely lies inside the tile does not count.
int32_t JP2KTileGeometryRegionIsTile(const JP2KTileGeometry* tg, const JP2KRect* region) {
  if (!tg || !region) return 0;
  const JP2KRect& r = tg->rect;
  return r.x0 == region->x0 && r.y0 == region->y0 && r.x1 == region->x1 && r.y1 == region->y1 ? 1 : 0;
}

// Scales the rectangle already stored in the tile geometry, so no image geometry is needed.
int32_t JP2KTileGeometryGetResolutionCoords(const JP2KTileGeometry* tg, int32_t levels,
                                            int32_t resolution, int32_t* x0, int32_t* y0, int32_t* x1,
                                            int32_t* y1) {
  if (!tg || !ValidLevels(levels, resolution)) return 15;
  Out(JP2KScaleRect(tg->rect, levels, resolution), x0, y0, x1, y1);
  return 0;
}

// The tile geometry only has to be non-null; its own rectangle neither clips nor shifts the
// region.
int32_t JP2KTileGeometryGetResolutionCoordsofRegion(const JP2KTileGeometry* tg, const JP2KRect* region,
                                                    int32_t levels, int32_t resolution, int32_t* x0,
                                                    int32_t* y0, int32_t* x1, int32_t* y1) {
  if (!tg || !region || !ValidLevels(levels, resolution)) return 15;
  Out(JP2KScaleRect(*region, levels, resolution), x0, y0, x1, y1);
  return 0;
}

}  // extern "C"
