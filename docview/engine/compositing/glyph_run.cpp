/*
 * Builds a coverage source from a run of glyphs. The constructor snaps each position to the
 * sub-pixel grid, gets the mask, and keeps a stamp if it meets the clip, growing the union box as
 * it goes. setRow merges the stamps that cross a row into one buffer, and prepareRun tells which
 * stretch of the row is buffer and which is empty, so setRow has to come first.
 */
#include "engine/compositing/glyph_run.h"

#include <algorithm>
#include <cstring>

#include "engine/raster/glyph_mask.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/purgeable_cache.h"

namespace lumora {
namespace raster {

namespace {

int32_t saturatingAdd(int32_t a, int64_t b) {
  const int64_t v = static_cast<int64_t>(a) + b;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Sub-pixel position of a 16.16 fraction on a grid of n: phase and carry.
void quantise(Fixed fraction, int32_t n, uint32_t* phase, int32_t* carry) {
  // Rounds to the nearest grid step, and a round up to n becomes phase 0 of the next pixel: with n
  // = 4, 0xF000 gives q = 4, so phase 0 and carry 1.
  const int64_t q = (static_cast<int64_t>(fraction) * n + 0x8000) >> 16;
  *phase = static_cast<uint32_t>(q % n);
  *carry = static_cast<int32_t>(q / n);
}

}  // namespace

GlyphRunSource::GlyphRunSource(RasterContext* context, const PaintBox& paintBox,
                               fonts::FontProgram* program, ArenaMapBase* renderer,
                               const Matrix& textMatrix, const GlyphPlacement* glyphs,
                               uint32_t count) {
  planeSetCount = 2;
  planeSets = sets_;
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  sets_[0] = PlaneSet{zero, nullptr, nullptr};
  sets_[1] = PlaneSet{&rowCursor_, nullptr, nullptr};
  const IntRect clip = paintBox.rect();
  const bool clipEmpty = clip.x0 >= clip.x1 || clip.y0 >= clip.y1;
  MemoryContext& arena = context->arena();
  stamps_ = static_cast<GlyphStamp*>(
      arena.allocate(checkedMulSize(sizeof(GlyphStamp), count > 0 ? count : 1).value));
  const int32_t nx = renderer->oversampling.x > 0 ? renderer->oversampling.x : 1;
  const int32_t ny = renderer->oversampling.y > 0 ? renderer->oversampling.y : 1;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    context->app()->checkStackHeadroom();
    FixedPoint device;
    Matrix::transformPoint(&device, textMatrix, FixedPoint{glyphs[i].x, glyphs[i].y});
    // The shift rounds down and the masked low bits keep the rest, so a position of -0.25 is pixel
    // -1 with fraction 0.75.
    const int32_t ix = device.x >> 16, iy = device.y >> 16;
    uint32_t phaseX, phaseY;
    int32_t carryX, carryY;
    quantise(device.x & 0xFFFF, nx, &phaseX, &carryX);
    quantise(device.y & 0xFFFF, ny, &phaseY, &carryY);
    const GlyphKey key{glyphs[i].glyph, phaseY * 256 + phaseX};
    GlyphMask* mask;
    if (renderer->cacheable) {
      mask = reinterpret_cast<GlyphMask*>(renderer->glyphs.find(&key));
      if (mask == nullptr) {
        const int64_t t0 = cacheClockTicks(context->app());
        mask = renderer->produceGlyph(key, program, nullptr);
        renderer->glyphs.insert(&mask->node, &key);
        renderer->noteGlyphAdded(cacheClockTicks(context->app()) - t0);
      }
    } else {
      // The clip relative to the glyph's pixel; the margin of 2 leaves room for a carry of 1,
      // which is added only later.
      const IntRect request{saturatingAdd(clip.x0, -static_cast<int64_t>(ix) - 2),
                            saturatingAdd(clip.y0, -static_cast<int64_t>(iy) - 2),
                            saturatingAdd(clip.x1, -static_cast<int64_t>(ix) + 2),
                            saturatingAdd(clip.y1, -static_cast<int64_t>(iy) + 2)};
      mask = renderer->produceGlyph(key, program, &request);
    }
    const int32_t ox = saturatingAdd(ix, carryX), oy = saturatingAdd(iy, carryY);
    GlyphStamp s{saturatingAdd(ox, mask->box.x0), saturatingAdd(oy, mask->box.y0),
                 saturatingAdd(ox, mask->box.x1), saturatingAdd(oy, mask->box.y1), mask->bytes()};
    if (s.x0 >= s.x1 || s.y0 >= s.y1 || clipEmpty) continue;
    if (!(s.x1 > clip.x0 && s.x0 < clip.x1 && s.y1 > clip.y0 && s.y0 < clip.y1)) continue;
    stamps_[stampCount_++] = s;
    if (!any) {
      coverage_ = IntRect{s.x0, s.y0, s.x1, s.y1};
      any = true;
    } else {
      coverage_.x0 = std::min(coverage_.x0, s.x0);
      coverage_.y0 = std::min(coverage_.y0, s.y0);
      coverage_.x1 = std::max(coverage_.x1, s.x1);
      coverage_.y1 = std::max(coverage_.y1, s.y1);
    }
  }
  const int64_t width = static_cast<int64_t>(coverage_.x1) - coverage_.x0;
  // The row spans whole stamps, even parts outside the clip, so setRow can merge without clipping.
  // With no stamps the box is empty and one byte is still allocated.
  rowBytes_ = static_cast<uint8_t*>(arena.allocate(static_cast<size_t>(width > 0 ? width : 1)));
  // The cursor points at members of this object and sets_[1] points at the cursor, so the object
  // must stay where it was built.
  rowCursor_ = PlaneCursor{rowBytes_, rowBytes_, &coverage_, &rowLayout_};
  box = coverage_;
}

void GlyphRunSource::setRow(int32_t y) {
  row_ = y;
  if (y < coverage_.y0 || y >= coverage_.y1) {
    rowCovered_ = 0;
    return;
  }
  rowCovered_ = 1;
  std::memset(rowBytes_, 0, static_cast<size_t>(coverage_.x1 - coverage_.x0));
  for (uint32_t i = 0; i < stampCount_; ++i) {
    const GlyphStamp& s = stamps_[i];
    if (y < s.y0 || y >= s.y1 || s.x1 <= s.x0) continue;
    const int32_t w = s.x1 - s.x0;
    const uint8_t* src = s.rows + static_cast<size_t>(y - s.y0) * static_cast<size_t>(w);
    uint8_t* dst = rowBytes_ + (s.x0 - coverage_.x0);
    // OR cannot overflow a byte and keeps full coverage full: 0x80 over 0x40 gives 0xC0, and 0x80
    // twice stays 0x80.
    for (int32_t x = 0; x < w; ++x) dst[x] |= src[x];
  }
}

int32_t GlyphRunSource::prepareRun(int32_t x, int32_t xEnd) {
  // On a covered row with a box from 10 to 50, a request for 0 to 100 is answered in three runs:
  // empty to 10, the row to 50, empty to 100.
  if (rowCovered_ && x >= coverage_.x0 && x < coverage_.x1) {
    activePlaneSet = 1;
    return std::min(xEnd, coverage_.x1);
  }
  activePlaneSet = 0;
  if (rowCovered_ && x < coverage_.x0) return std::min(xEnd, coverage_.x0);
  return xEnd;
}

}  // namespace raster
}  // namespace lumora
