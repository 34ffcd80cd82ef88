// Tiling patterns in the rendering handler: the cells of a pattern replayed
// through nested handlers, either once into a cached tile that a tile
// source repeats over the area, or cell by cell into a buffer of the area.
// Cells are painted apart from the page, so a blend mode inside them would
// blend within the cell: such a pattern is drawn again cell by cell over a
// copy of what lies under it.
#include <cmath>

#include "engine/compositing/compositor.h"
#include "engine/compositing/constant_color.h"
#include "engine/compositing/tile_source.h"
#include "engine/content/parsed_content.h"
#include "engine/content/rendering_handler.h"
#include "engine/content/tiling_pattern.h"
#include "engine/raster/color_converter.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace content {
namespace {

constexpr double kUnit = 1.0 / 65536;
// Tiles are rendered at this many times the device resolution.
constexpr double kTileFactor = 2.0;

struct Affine {
  double a, b, c, d, e, f;

  static Affine of(const Matrix& m) {
    return Affine{m.a * kUnit, m.b * kUnit, m.c * kUnit, m.d * kUnit, m.e * kUnit, m.f * kUnit};
  }
  // this, then next.
  Affine then(const Affine& n) const {
    return Affine{a * n.a + b * n.c,       a * n.b + b * n.d,       c * n.a + d * n.c,
                  c * n.b + d * n.d,       e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
  }
  bool inverse(Affine* out) const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    *out = Affine{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    return true;
  }
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
  }
};

Fixed toFixed(double v) {
  if (!(v > -32767.0)) return kFixedMin;
  if (v > 32767.0) return kFixedMax;
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

// The horizontal extent of the convex quadrilateral q within the band
// [lo, hi] of y; false when they do not meet.
bool bandExtent(const double (*q)[2], double lo, double hi, double* x0, double* x1) {
  bool any = false;
  auto take = [&](double x) {
    if (!any) *x0 = *x1 = x;
    *x0 = std::fmin(*x0, x);
    *x1 = std::fmax(*x1, x);
    any = true;
  };
  for (int i = 0; i < 4; ++i) {
    const double* p = q[i];
    const double* n = q[(i + 1) & 3];
    if (p[1] >= lo && p[1] <= hi) take(p[0]);
    for (double y : {lo, hi}) {
      if ((p[1] < y && n[1] > y) || (p[1] > y && n[1] < y)) take(p[0] + (n[0] - p[0]) * (y - p[1]) / (n[1] - p[1]));
    }
  }
  return any;
}

// The device pixels of one period when the pattern keeps the axes and its
// steps are (within a rounding of the matrix) whole pixels.
bool pixelPeriod(const Affine& toDevice, double xs, double ys, int32_t* w, int32_t* h) {
  if (toDevice.b != 0 || toDevice.c != 0 || !(toDevice.a > 0)) return false;
  const double pw = xs * toDevice.a, ph = ys * std::fabs(toDevice.d);
  const double rw = std::floor(pw + 0.5), rh = std::floor(ph + 0.5);
  if (rw < 1 || rh < 1 || rw > 32767 || rh > 32767 || std::fabs(pw - rw) > 0.002 || std::fabs(ph - rh) > 0.002) {
    return false;
  }
  *w = static_cast<int32_t>(rw);
  *h = static_cast<int32_t>(rh);
  return true;
}

raster::TileGeometry tileGeometry(const Affine& toTile, double stepX, double stepY, int32_t samples) {
  raster::TileGeometry g;
  g.toTile[0] = toTile.a;
  g.toTile[1] = toTile.b;
  g.toTile[2] = toTile.c;
  g.toTile[3] = toTile.d;
  g.toTile[4] = toTile.e;
  g.toTile[5] = toTile.f;
  g.stepX = stepX;
  g.stepY = stepY;
  g.samples = samples;
  return g;
}

// Passes every event of the cells on, noting a paint under a blend mode
// other than Normal.
class TilingEventFilter final : public RenderingEventSink {
 public:
  explicit TilingEventFilter(RenderingEventSink* outer) : outer_(outer) {}
  void report(int32_t kind, int32_t code, int32_t detail) override {
    if (kind == 1 && code == 4 && detail == 1) blendUsed = true;
    if (outer_ != nullptr) outer_->report(kind, code, detail);
  }

  bool blendUsed = false;

 private:
  RenderingEventSink* outer_;
};

}  // namespace

// Replays the cell content once per cell of the range into group; cells
// lie at (i |XStep|, j |YStep|) under toGroup; a negative step runs its
// columns or rows backwards. Returns false when the cap was reached.
bool RenderingHandler::paintTilingCells(ParsedContent* content, const graphics::TilingPattern& pattern,
                                        raster::GroupTarget* group, const Matrix& toGroup,
                                        const graphics::CellRange& rows, const graphics::CellRange* columnsOfRow,
                                        const uint8_t* tint, uint32_t* painted, RenderingEventSink* sink,
                                        const bool* stop) {
  const double xs = std::fabs(pattern.xStep * kUnit), ys = std::fabs(pattern.yStep * kUnit);
  const bool rowsBack = pattern.yStep < 0, columnsBack = pattern.xStep < 0;
  for (int32_t r = 0; r < rows.count(); ++r) {
    const int32_t j = rowsBack ? rows.last - 1 - r : rows.first + r;
    const graphics::CellRange& columns = columnsOfRow[j - rows.first];
    for (int32_t k = 0; k < columns.count(); ++k) {
      const int32_t i = columnsBack ? columns.last - 1 - k : columns.first + k;
      if (stop != nullptr && *stop) return true;
      if (*painted >= graphics::tilingCellLimit) return false;
      ++*painted;
      NestedRun run;
      run.group = group;
      Matrix::concat(&run.matrix, Matrix{kFixedOne, 0, 0, kFixedOne, toFixed(i * xs), toFixed(j * ys)}, toGroup);
      run.bbox = pattern.bbox;
      run.inheritState = false;
      run.paintColour = tint;
      run.sink = sink;
      runNestedContent(content, run);
    }
  }
  return true;
}

raster::PixelSource* RenderingHandler::createTilingPatternSource(const pdf::ObjectHandle& dict,
                                                                 const graphics::ColorSpaceHandle& space,
                                                                 const ColorOperands& colour, bool operands,
                                                                 const IntRect& box) {
  raster::RasterContext* rc = render_->context;
  MemoryContext* arena = &rc->arena();
  const graphics::TilingPattern pattern(dict, *baseTransform_);
  raster::GroupTarget* current = render_->currentGroup;
  const graphics::ColorSpace* target = current->colourSpace.get();
  const int32_t n = target->componentCount();
  raster::PixelSource* nothing =
      rc->createBufferSource(box, rc->zeroPlane(), rc->zeroPlane(), rc->zeroPlane());

  // An uncoloured pattern paints its cells in the tint: the current colour
  // in the Pattern space's underlying space.
  const uint8_t* tint = nullptr;
  if (pattern.uncoloured) {
    if (!space.patternHasBase || space.object.get() == nullptr || !operands) throwRuntimeError(kErrBadData);
    if (space.isNone) return nothing;
    Fixed in[graphics::kMaxColorants] = {};
    for (int32_t i = 0; i < colour.count && i < graphics::kMaxColorants && colour.components != nullptr; ++i) {
      in[i] = colour.components[i];
    }
    if (space.object->iccOrigin || target->iccOrigin) report(0, 3, 0);
    Fixed out[graphics::kMaxColorants] = {};
    space.object->createConverter16(target, false, arena)->convertPixel(out, sizeof(Fixed), in, sizeof(Fixed));
    uint8_t* bytes = static_cast<uint8_t*>(rc->allocate(static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i) bytes[i] = raster::fixedToColourByte(out[i]);
    tint = bytes;
  }

  const graphics::TileLayout tile = graphics::planTile(pattern, kTileFactor, n + 1);
  if (box.isEmpty() || !tile.usable) return nothing;
  ParsedContent* content = parseForm(dict);
  const imaging::PixelLayout layout(n, 0, 3, 1, 0, 0);
  const double bx0 = pattern.bbox.x0 * kUnit, by0 = pattern.bbox.y0 * kUnit;
  const double bx1 = pattern.bbox.x1 * kUnit, by1 = pattern.bbox.y1 * kUnit;
  const double xs = std::fabs(pattern.xStep * kUnit), ys = std::fabs(pattern.yStep * kUnit);
  const Affine toDevice = Affine::of(pattern.matrix);
  Affine toPattern;
  if (!toDevice.inverse(&toPattern)) return nothing;
  uint32_t painted = 0;
  bool complete = true;
  raster::PixelSource* source = nullptr;

  TilingEventFilter filter(sink_);
  const raster::PaintBox area{box.x0, box.y0, box.x1, box.y1, box.x0, box.x1};
  // Draws every cell the area reaches into group (a buffer of the area).
  auto drawCells = [&](raster::GroupTarget* group, const bool* stop) {
    double q[4][2];
    for (int i = 0; i < 4; ++i) {
      toPattern.apply((i == 1 || i == 2) ? box.x1 : box.x0, i >= 2 ? box.y1 : box.y0, &q[i][0], &q[i][1]);
    }
    double ylo = q[0][1], yhi = q[0][1], xlo = q[0][0], xhi = q[0][0];
    for (int i = 1; i < 4; ++i) {
      ylo = std::fmin(ylo, q[i][1]);
      yhi = std::fmax(yhi, q[i][1]);
      xlo = std::fmin(xlo, q[i][0]);
      xhi = std::fmax(xhi, q[i][0]);
    }
    const graphics::CellRange rows = graphics::tileIndexRange(ylo, yhi, by0, by1, ys);
    const bool keepsAxes = (toDevice.b == 0 && toDevice.c == 0) || (toDevice.a == 0 && toDevice.d == 0);
    const int64_t count = rows.count();
    graphics::CellRange* columns = static_cast<graphics::CellRange*>(
        rc->allocate(sizeof(graphics::CellRange) * static_cast<size_t>(count > 0 ? count : 1)));
    for (int64_t r = 0; r < count; ++r) {
      const int32_t j = rows.first + static_cast<int32_t>(r);
      double x0 = xlo, x1 = xhi;
      if (!keepsAxes && !bandExtent(q, by0 + j * ys, by1 + j * ys, &x0, &x1)) {
        columns[r] = graphics::CellRange{0, 0};
        continue;
      }
      columns[r] = graphics::tileIndexRange(x0, x1, bx0, bx1, xs);
    }
    return paintTilingCells(content, pattern, group, pattern.matrix, rows, columns, tint, &painted, &filter, stop);
  };
  // The colour and alpha of a buffer of the area.
  auto areaSource = [&](raster::GroupTarget* group) {
    raster::PixelSource* s = rc->createBufferSource(box, rc->fullPlane(), group->readPlanes[1], group->readPlanes[2]);
    s->shapeIsFull = 1;
    s->alphaIsFull = 0;
    return s;
  };

  int32_t periodW = 0, periodH = 0;
  const bool pixelAligned = pixelPeriod(toDevice, xs, ys, &periodW, &periodH) &&
                            static_cast<int64_t>(periodW) * periodH <= graphics::tileCachePixels(n + 1);
  if (pixelAligned) {
    // The pattern repeats by whole device pixels: one period of it on the
    // device's own pixel grid, with every cell that reaches into it, is
    // rendered once and copied pixel for pixel.
    const double x0 = std::floor(toDevice.a * bx0 + toDevice.e), y0 = std::floor(toDevice.d * by0 + toDevice.f);
    const Matrix cellMatrix{pattern.matrix.a, 0, 0, pattern.matrix.d, toFixed(toDevice.e - x0), toFixed(toDevice.f - y0)};
    raster::GroupTarget* group = raster::createPageGroup(
        rc, raster::PaintBox{0, 0, periodW, periodH, 0, periodW}, layout, current->colourSpace, false);
    const double ya = (y0 - toDevice.f) / toDevice.d, yb = (y0 + periodH - toDevice.f) / toDevice.d;
    const graphics::CellRange rows = graphics::tileIndexRange(std::fmin(ya, yb), std::fmax(ya, yb), by0, by1, ys);
    const graphics::CellRange cols = graphics::tileIndexRange((x0 - toDevice.e) / toDevice.a,
                                                              (x0 + periodW - toDevice.e) / toDevice.a, bx0, bx1, xs);
    const int64_t count = rows.count() > 0 ? rows.count() : 1;
    graphics::CellRange* columns =
        static_cast<graphics::CellRange*>(rc->allocate(sizeof(graphics::CellRange) * static_cast<size_t>(count)));
    for (int64_t j = 0; j < count; ++j) columns[j] = cols;
    complete = paintTilingCells(content, pattern, group, cellMatrix, rows, columns, tint, &painted, &filter,
                                &filter.blendUsed);
    source = rc->create<raster::TileSource>(rc, current->box, group->readPlanes[2], group->readPlanes[1],
                                            IntRect{0, 0, periodW, periodH}, n,
                                            tileGeometry(Affine{1, 0, 0, 1, -x0, -y0}, periodW, periodH, 1));
  } else if (tile.cached) {
    // One tile of the visible part at kTileFactor times the resolution; the
    // cells to its left and below are painted into it too, so that content
    // reaching over from them is there.
    const double kx = tile.width / tile.w, ky = tile.height / tile.h;
    const Affine cell{kx, 0, 0, ky, -tile.x0 * kx, -tile.y0 * ky};
    const Matrix cellMatrix{toFixed(kx), 0, 0, toFixed(ky), toFixed(cell.e), toFixed(cell.f)};
    raster::GroupTarget* group = raster::createPageGroup(
        rc, raster::PaintBox{0, 0, tile.width, tile.height, 0, tile.width}, layout, current->colourSpace, false);
    const int32_t nx = static_cast<int32_t>(std::fmin(32767.0, std::ceil((bx1 - bx0) / xs)));
    const int32_t ny = static_cast<int32_t>(std::fmin(32767.0, std::ceil((by1 - by0) / ys)));
    const graphics::CellRange rows{1 - ny, 1};
    graphics::CellRange* columns = static_cast<graphics::CellRange*>(rc->allocate(sizeof(graphics::CellRange) * ny));
    for (int32_t j = 0; j < ny; ++j) columns[j] = graphics::CellRange{1 - nx, 1};
    complete = paintTilingCells(content, pattern, group, cellMatrix, rows, columns, tint, &painted, &filter,
                                &filter.blendUsed);
    // The visible part covers the cell (up to rounding): the tiles abut.
    const bool whole = tile.w >= xs * (1 - 1e-9) && tile.h >= ys * (1 - 1e-9);
    source = rc->create<raster::TileSource>(
        rc, current->box, group->readPlanes[2], group->readPlanes[1], IntRect{0, 0, tile.width, tile.height}, n,
        tileGeometry(toPattern.then(cell), whole ? tile.width : std::fmax(tile.width, xs * kx),
                     whole ? tile.height : std::fmax(tile.height, ys * ky), 4));
  } else {
    // Every cell the area reaches, drawn directly into a buffer of the area.
    raster::GroupTarget* group = raster::createPageGroup(rc, area, layout, current->colourSpace, false);
    complete = drawCells(group, &filter.blendUsed);
    source = areaSource(group);
  }
  if (filter.blendUsed) {
    // A blend mode inside the cells needs what lies under them: every cell
    // is drawn again over a copy of the current group's pixels, and the
    // result is the pattern's colour.
    raster::GroupTarget* group = raster::createPageGroup(rc, area, layout, current->colourSpace, false);
    raster::Compositor::createLayer(rc, area, group->writePlanes, nullptr,
                                    current->contentSource(box, current->colourSpace.get()));
    complete = drawCells(group, nullptr) && complete;
    source = areaSource(group);
  }
  if (!complete) {
    report(graphics::kTilingCapEvent[0], graphics::kTilingCapEvent[1], graphics::kTilingCapEvent[2]);
  }
  return source;
}

}  // namespace content
}  // namespace lumora
