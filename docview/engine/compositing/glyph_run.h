// The coverage of a run of glyphs shown with one font program and glyph
// matrix: each glyph's mask (from its renderer's cache, rendered on a miss)
// is stamped at its device position on the renderer's sub-pixel grid, and
// rows of the stamps that touch the paint box are ORed into one coverage
// row. Raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"
#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_cache.h"

namespace lumora {
namespace raster {

// A glyph mask placed on the page: device rectangle (x1, y1 exclusive) and
// its rows, (x1 - x0) bytes each, row 0 at y0.
struct GlyphStamp {
  int32_t x0, y0, x1, y1;
  const uint8_t* rows;
};

// One glyph record of a run: the glyph selector and its text-space position.
struct GlyphPlacement {
  uint32_t glyph;
  Fixed x, y;
};

class GlyphRunSource final : public PixelSource {
 public:
  // Places glyphs[0, count) through textMatrix with renderer (the glyph
  // renderer of program for the run's glyph matrix, normally from the
  // program's renderer cache, FontProgram::glyphRenderer; the caller holds a
  // count of it as long as the node lives) and keeps the stamps that meet the paint
  // box's clip rectangle. Stamps, the coverage row and uncached masks come
  // from the context's arena. Errors of the program pass through; runtime
  // error 4 when stack headroom runs out.
  GlyphRunSource(RasterContext* context, const PaintBox& paintBox, fonts::FontProgram* program,
                 ArenaMapBase* renderer, const Matrix& textMatrix, const GlyphPlacement* glyphs,
                 uint32_t count);

  void setRow(int32_t y) override;
  void nextRow() override { setRow(row_ + 1); }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

  const IntRect& coverageBox() const { return coverage_; }
  uint32_t stampCount() const { return stampCount_; }
  const GlyphStamp* stamps() const { return stamps_; }

 private:
  GlyphStamp* stamps_ = nullptr;
  uint32_t stampCount_ = 0;
  IntRect coverage_{0, 0, 0, 0};
  int32_t row_ = 0;
  uint8_t rowCovered_ = 0;
  uint8_t* rowBytes_ = nullptr;
  PlaneLayout rowLayout_{-1, 0, 1, 1, 0, 1};
  PlaneCursor rowCursor_{};
  PlaneSet sets_[2];
};

}  // namespace raster
}  // namespace lumora
