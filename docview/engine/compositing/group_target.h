// Transparency groups: a group is a plane target with its own raster buffer
// in its blending colour space, opened over its parent's backdrop, painted
// into element by element and composited back onto its parent as a layer.
// The render state carries what painting reads of the graphics state.
// Everything lives in the raster arena of the operation that opened the
// group; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/clip_region.h"
#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"
#include "engine/compositing/soft_mask_source.h"
#include "engine/content/color_space.h"
#include "engine/paths/path_points.h"
#include "engine/raster/stroke_coverage.h"

namespace lumora {
namespace transparency {
class BlendMode;
}
namespace fonts {
class FontProgram;
}
namespace pdf {
class ObjectHandle;
}
class ArenaMapBase;
namespace raster {

struct GlyphPlacement;

// A glyph run whose text rendering mode adds it to the clip: its font
// program and the glyph renderer made for its glyph matrix, the matrix's
// four linear terms and the run's glyph records.
struct ClipGlyphRun {
  fonts::FontProgram* program;  // null: skipped
  ArenaMapBase* renderer;
  Fixed a, b, c, d;
  const GlyphPlacement* glyphs;
  uint32_t count;
};

class GroupTarget final : public PlaneTarget {
 public:
  // A group over box whose planes are laid out from format (not yet
  // initialised); parent may be null (then its backdrop is transparent and
  // the planes are cleared to zero: at once, or with clearOnDemand, for an
  // interleaved format, only as painting reaches them).
  GroupTarget(RasterContext* context, PlaneTarget* parent, const PaintBox& box, const imaging::PixelLayout& format,
              graphics::ColorSpaceRef space, bool isolated, bool knockout, bool clearOnDemand = false);

  // What lies under new painting: with initial, zero shape and alpha over
  // the group's colour (the parent's for a knockout group); otherwise the
  // group united with what lies under it.
  PixelSource* backdropSource(const IntRect& box, const void* colourSpace, int32_t initial) override;
  // The group's pixels inside its box (converted to colourSpace), the
  // parent's outside it.
  PixelSource* contentSource(const IntRect& box, const void* colourSpace) override;
  // The backdrop a blend object reads: the group's own contribution
  // without what lies under it when isolated. For the paint into this
  // group only, which prepared the pixels it can change.
  PixelSource* blendBackdropSource(const IntRect& box);
  // Paints element (colour) through shape and opacity, with blend (null:
  // Normal), into the group within clip.
  void paint(const PaintBox& box, ClipRegion* clip, PixelSource* shape, PixelSource* opacity, PixelSource* element,
             transparency::BlendMode* blend);
  // Makes every pixel of r (within the buffer) hold its value: a group
  // cleared on demand zeroes the part of r that nothing reached yet and
  // grows its cleared area to the bounding box of both. Every read or
  // write of the planes goes through it first; a no-op for other groups.
  void prepare(const IntRect& r);
  // Where a group cleared on demand holds pixels; outside it the group is
  // transparent (zero) and its bytes are undefined.
  const IntRect& clearedArea() const { return cleared_; }
  bool clearsOnDemand() const { return clearOnDemand_ != 0; }

  graphics::ColorSpaceRef colourSpace;
  RasterContext* context;
  uint8_t isolated;
  uint8_t knockout;
  PaintBox box;
  imaging::PixelLayout format;
  RasterBuffer buffer;
  const PlaneDescriptor* writePlanes[3];
  const PlaneDescriptor* readPlanes[3];
  PlaneTarget* parent;
  const uint8_t* colourTable = nullptr;

 private:
  PaintBox paintBoxOf(const IntRect& r) const { return PaintBox{r.x0, r.y0, r.x1, r.y1, r.x0, r.x1}; }

  uint8_t clearOnDemand_ = 0;
  IntRect cleared_{0, 0, 0, 0};
};

// A source over one fixed plane set (a group's planes as they are now).
class PlaneGroupSource final : public PixelSource {
 public:
  PlaneGroupSource(RasterContext* context, const PlaneDescriptor* const planes[3]);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t, int32_t xEnd) override { return xEnd; }
  void collect(RowCollector* collector) override;
  void resetCollect() override {}

  PlaneSet set;
};

// inside within window, outside elsewhere.
class WindowedSource final : public PixelSource {
 public:
  WindowedSource(RasterContext* context, PixelSource* inside, PixelSource* outside, const IntRect& window);
  void setRow(int32_t y) override { currentY_ = y; }
  void nextRow() override { ++currentY_; }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override;
  void resetCollect() override;

 private:
  PixelSource* inside_;
  PixelSource* outside_;
  IntRect window_;
  int32_t currentY_ = 0;
};

// What group painting reads of the graphics state and the handler.
struct RenderState {
  RasterContext* context;
  GroupTarget* currentGroup = nullptr;
  ClipRegion* clip = nullptr;
  Fixed fillOpacity = kFixedOne;
  Fixed strokeOpacity = kFixedOne;
  int32_t blendMode = 0;
  // Multiplies the opacity of every paint (null: none); owned by the
  // graphics state that set it.
  const SoftMaskPlane* softMask = nullptr;
  IntRect dirty{0, 0, 0, 0};
  // Text whose em is under this many device pixels is filled as bars of
  // half coverage instead of glyphs (0: never).
  int32_t smallTextThreshold = 0;
  // Told (1, 4, 1) before a non-Normal blend is composited.
  void (*observer)(void* data, int32_t, int32_t, int32_t) = nullptr;
  void* observerData = nullptr;

  // A group over box, initialised from parent's backdrop.
  GroupTarget* beginGroup(GroupTarget* parent, const PaintBox& box, bool isolated, bool knockout,
                          bool nonNormalBlend, graphics::ColorSpaceRef space);
  // The opacity of the fill (or stroke) over the current group's box,
  // times the soft mask when one is set.
  PixelSource* paintSource(bool stroke);
  // Paints element through shape and opacity into the current group.
  void paintWithBlend(const PaintBox& box, PixelSource* shape, PixelSource* opacity, PixelSource* element);
  // Composites group onto parent (the group it was opened on).
  void compositeLayer(PixelSource* shape, GroupTarget* parent, GroupTarget* group, bool noBlend);
  // The colour source of a shading (dictionary or stream) painted over box
  // in the current group's colour space, shading space mapped to device
  // space by matrix; forSh is 1 for the sh operator (Background ignored)
  // and 0 for a pattern fill. Null when nothing is to be painted (a
  // degenerate geometry, a singular matrix, an empty BBox, a colour space
  // without an object). Runtime error 2 for a ShadingType that is missing,
  // not an integer or outside 1..7, and for malformed entries; errors of
  // colour spaces and functions pass through. Defined with the shading
  // painters (engine/content/shading_painter.h).
  PixelSource* createShadingSource(const PaintBox& box, const Matrix& matrix, int32_t intent, int32_t forSh,
                                   const pdf::ObjectHandle* resources, const pdf::ObjectHandle& shading);
  // The pending clip glyph runs as a coverage mask over the current group's
  // box (*mask, a buffer source), and the rectangular region of its extent.
  ClipRegion* buildTextClipMask(PixelSource** mask);

  // Text objects: the text-to-device matrix and the runs pending for the clip.
  Matrix textToDevice = Matrix::identity();
  const ClipGlyphRun* pendingClip = nullptr;
  uint32_t pendingClipCount = 0;
};

// The page: an isolated group of format over box with no parent; its
// planes are cleared to zero (the caller fills them). With clearOnDemand
// they are cleared only where painting reaches (see GroupTarget::prepare);
// who reads the planes directly then reads only the cleared area.
GroupTarget* createPageGroup(RasterContext* context, const PaintBox& box, const imaging::PixelLayout& format,
                             graphics::ColorSpaceRef space, bool knockout, bool clearOnDemand = false);

struct GroupCompositor {
  // Alpha of opacity (16.16, 0..1): (v - (v >= 0x8000)) >> 8 as a constant
  // plane; the opaque source for 255.
  static PixelSource* createPaintOpacitySource(RasterContext* context, const IntRect& box, Fixed opacity);
  // That byte of opacity (clamped to 0..1).
  static uint8_t opacityByte(Fixed opacity);
  // Paints the constant colour (r, g, b: 16.16 in [0, 1]) through shape
  // into group at full opacity, clipped to box (intersected with the
  // shape's box).
  static void fillRectConstant(PaintBox box, GroupTarget* group, PixelSource* shape, Fixed r, Fixed g, Fixed b,
                               transparency::BlendMode* blend);
  // Strokes path [begin, end) (user space, through matrix) in a constant
  // colour into group.
  static void strokePathConstant(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end,
                                 const LineParams& line, Fixed r, Fixed g, Fixed b, GroupTarget* group,
                                 const Matrix& matrix);
  // Strokes the closed rectangle rect (user space).
  static void strokeRectConstant(const FixedRect& rect, const LineParams& line, Fixed r, Fixed g, Fixed b,
                                 GroupTarget* group, const Matrix& matrix);
  // Draws the built-in note icon (about 18 x 18 icon units) through matrix.
  static void paintNoteIcon(GroupTarget* group, const Matrix& matrix);
  // Composites the finished group layer onto target.
  static void compositeGroup(GroupTarget* target, const PaintBox& box, ClipRegion* clip, PixelSource* shape,
                             PixelSource* opacity, GroupTarget* layer, transparency::BlendMode* blend);
};

// A layer's factory of sources over its planes.
struct LayerSourceFactory {
  RasterContext* context;
  const PlaneDescriptor* planes[3];  // the layer's buffer: shape, alpha, colour
  // A new buffer source over the layer's planes on every call; request
  // plays no part.
  PixelSource* createPlainSource(const void* request) const;
};

}  // namespace raster
}  // namespace lumora
