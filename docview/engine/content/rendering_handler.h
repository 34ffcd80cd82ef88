// The rendering content handler: paints a replayed content stream into the
// current group of a render state. Paths are filled and stroked through
// sampled coverage, clip paths and form boxes narrow the render state's
// clip for the rest of their level, forms with a transparency group paint
// into a group composited back with the form's alpha and blend mode, images
// (with stencil, soft and colour-key masks) go through the image renderer,
// and ExtGState values are copied into the graphics state. Shadings (sh
// and shading patterns) paint through the shading painters; tiling
// patterns have no painter here.
// Built on the stack by its driver, run through ParsedContent::execute.
// One thread, engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/group_target.h"
#include "engine/content/clip_path.h"
#include "engine/content/content_handler.h"
#include "engine/content/path_cache.h"

namespace lumora {
namespace pdf {
class FontCache;
class ObjectHandle;
}
namespace fonts {
class Type3Font;
}
namespace text {
class TextRun;
}

namespace graphics {
struct ColorSpaceHandle;
struct TilingPattern;
struct CellRange;
}  // namespace graphics
namespace imaging {
struct ImageDescription;
class ImageRowSource;
}  // namespace imaging
namespace content {

struct ExtGStateRecord;
class SmallImageCache;

// Where rendering events (kind, code, detail) go.
class RenderingEventSink {
 public:
  virtual void report(int32_t kind, int32_t code, int32_t detail) = 0;

 protected:
  ~RenderingEventSink() = default;
};

// Most content runs (q levels, clip levels, forms, glyph procedures) nested
// inside one another; deeper nesting ends with runtime error 4. A setting.
extern uint32_t contentNestingLimit;

class RenderingHandler : public ContentHandler {
 public:
  // tracked (page space; null: none) is copied; touchedArea() is then the
  // union of what painting covered inside it.
  RenderingHandler(AppContext* context, GraphicsStateFactory* factory, ContentSource* scope,
                   raster::RenderState* render, RenderingEventSink* sink, const FixedRect* tracked = nullptr);
  ~RenderingHandler() override;

  void applyExtGState(void* record) override;
  void runNested(ContentView* view, ReplayCursor* cursor) override;
  int checkPathBounds(const Fixed bounds[4], int stroke) override;
  void paintPath(ReplayCursor* cursor, int visible, PointPosition first, PointPosition end, int stroke,
                 int fillMode, int clipMode) override;
  void markPathOperation(ReplayCursor*, int, PointPosition, PointPosition, int, int, int) override {}
  void paintImageXObject(const char* name) override;
  void paintInlineImage(void* image) override;
  void paintShading(const char* name) override;
  void showText(const uint8_t* bytes, int32_t length, ShowRecord* show) override;
  void showTextArray(TextArrayElement** elements, int32_t count, ShowRecord* show) override;
  PathCache* pathCache() override { return &cache_; }
  void* fontCache() override { return fontCache_; }
  // The fonts text is shown with (null: text advances nothing and paints nothing).
  void setFontCache(pdf::FontCache* cache) { fontCache_ = cache; }
  // Where small stencil masks keep their decoded samples (null: none).
  void setSmallImageCache(SmallImageCache* cache) { smallImages_ = cache; }
  void* contentContext(AppContext*) override { return nullptr; }
  void* auxiliaryCache() override { return nullptr; }
  void beginTextObject(int, int) override {}
  // Text shown in the clipping render modes narrows the clip for the rest
  // of the enclosing level.
  void endTextObject(ContentView* view, ReplayCursor* cursor) override;
  void runContent(ParsedContent* content, const pdf::ObjectHandle* group, const FixedRect& bbox) override;

  // The progress hook, called with the area painted since the last call.
  virtual void reportProgress(const IntRect& area);

  raster::RenderState* renderState() const { return render_; }

  // How runNestedContent runs content into a group of this handler's
  // render state context.
  struct NestedRun {
    raster::GroupTarget* group = nullptr;  // painted into; its box is the device box
    Matrix matrix = Matrix::identity();    // concatenated into the state's matrix
    FixedRect bbox{0, 0, 0, 0};            // clips the content (user space, after matrix)
    // The current state with its transparency reset (soft-mask groups);
    // otherwise the initial state with matrix as base (pattern cells).
    bool inheritState = true;
    RenderingEventSink* sink = nullptr;     // null: this handler's
    const uint8_t* paintColour = nullptr;   // every paint in this colour of the group's space
  };
  // The parsed content of form (a stream): names resolve in its Resources,
  // else in the current ones. Lives in the thread arena's current scope.
  ParsedContent* parseForm(const pdf::ObjectHandle& form);
  // Runs content into run.group through a nested handler that shares this
  // one's fonts and nesting depth; errors of the content propagate.
  void runNestedContent(ParsedContent* content, const NestedRun& run);
  const FixedRect& touchedArea() const { return touched_; }
  const IntRect& pendingArea() const { return pending_; }

 protected:
  // Whether the range list and optional content let an operation paint.
  bool mayPaint();
  // The fill (stroke 1: stroke) colour over box as a source in the current
  // group's space; null when nothing is to be painted (patterns).
  raster::PixelSource* createPaintSource(int stroke, const IntRect& box);
  // Paints the fill (stroke 1: stroke) colour through coverage within area.
  void paintCoverage(raster::PixelSource* coverage, const IntRect& area, int stroke);
  // The shading of a shading pattern over box (pattern space: its Matrix on
  // the base transform); black with the event (0, 3, 3) when the shading
  // has no painter. Runtime error 2 without a Shading dictionary.
  raster::PixelSource* createShadingPatternSource(const pdf::ObjectHandle& pattern, const IntRect& box);
  void fillPath(PointPosition first, PointPosition end, int fillMode);
  void strokePath(PointPosition first, PointPosition end);
  void strokeRange(PointPosition first, PointPosition end);
  void fillAndStroke(PointPosition first, PointPosition end, int stroke, int fillMode);
  // Narrows the clip by the path and replays the rest of the level under it.
  void applyClip(ReplayCursor* cursor, PointPosition first, PointPosition end, int clipMode);
  // An image mask or an inline image (image with its rows), or an image
  // XObject with its mask (xobject).
  void paintImage(const imaging::ImageDescription* image, imaging::ImageRowSource* rows,
                  const pdf::ObjectHandle* xobject);
  // A stencil-mask XObject: small ones from the small-image cache, others
  // read from the decoded stream.
  void paintStencilXObject(const imaging::ImageDescription& image, const pdf::ObjectHandle& dict);
  // The box painting may touch: the current group's, cut by the clip's.
  IntRect paintArea() const;
  void addPending(const IntRect& box);
  void finishPaint();
  void track(const Fixed bounds[4], int stroke);
  void report(int32_t kind, int32_t code, int32_t detail);
  // Copies the current state's alphas and blend mode into the render state.
  void syncRenderState();
  // Shows a string (elements null) or a TJ array of the current font at
  // the text matrix: laid out as a text run, then painted by render mode.
  void showGlyphs(const uint8_t* bytes, int32_t length, TextArrayElement** elements, int32_t elementCount,
                  ShowRecord* show);
  // The source of the tiling pattern dict for a paint over box in the
  // current colour (in space, a Pattern space; operands says whether the
  // colour operator gave components). Runtime error 2 for malformed
  // patterns and an uncoloured one without underlying space or components;
  // degenerate geometry gives a transparent source.
  raster::PixelSource* createTilingPatternSource(const pdf::ObjectHandle& dict, const graphics::ColorSpaceHandle& space,
                                                 const ColorOperands& colour, bool operands, const IntRect& box);
  // Replays content once per cell of rows (and columnsOfRow, one range per
  // row) into group, its events told to sink; stops early once *stop is
  // set (null: never). False when the cap on cells was reached.
  bool paintTilingCells(ParsedContent* content, const graphics::TilingPattern& pattern, raster::GroupTarget* group,
                        const Matrix& toGroup, const graphics::CellRange& rows,
                        const graphics::CellRange* columnsOfRow, const uint8_t* tint, uint32_t* painted,
                        RenderingEventSink* sink, const bool* stop);
  // Builds and sets the soft mask of the ExtGState of record (SMask present).
  void applySoftMask(const ExtGStateRecord* record);
  // The soft mask of the current state (null: none, or suspended).
  const raster::SoftMaskPlane* currentSoftMask() const;
  // Runs paint (fill then stroke of one shape) inside the group that fill
  // and stroke together need: a knockout group when the blend mode is not
  // Normal or the alphas differ, an isolated one carrying equal alphas
  // below 1; directly otherwise.
  void paintFillAndStroke(void (*paint)(RenderingHandler* handler, void* data), void* data);
  // Strokes the outlines of glyphs (device origins) as the renderer draws
  // them, carried back to user space.
  void strokeGlyphs(ArenaMapBase* renderer, fonts::FontProgram* program, const raster::GlyphPlacement* glyphs,
                    uint32_t count);
  // Whether the stroke has the fill's colour space, colour and alpha and is
  // thinner than 0.075 device units (it then adds nothing to a fill).
  bool thinStrokeOfFillColour() const;
  // Fills a run too small for glyphs: one bar of half coverage from the
  // start of its first glyph to the end of its last, spanning 0.65 of the
  // font's extents above and below the baseline; nothing for a run of
  // spaces only.
  void fillTextBars(text::TextRun* run);
  // Fills glyphs through their coverage.
  void fillGlyphs(ArenaMapBase* renderer, fonts::FontProgram* program, const raster::GlyphPlacement* glyphs,
                  uint32_t count);
  // Runs the procedures of Type 3 glyphs (codes, with their user-space
  // origins) as nested content in a copy of the state.
  void runGlyphProcedures(fonts::Type3Font* font, const raster::GlyphPlacement* glyphs, const FixedPoint* origins,
                          uint32_t count);
  // Frees the pending text-clip glyphs.
  void dropTextClip();

  // Counts one level of nesting for its life: runtime error 4 past the
  // limit or when the stack headroom runs out.
  struct NestingScope {
    explicit NestingScope(RenderingHandler* h);
    ~NestingScope() { --handler->nesting_; }
    RenderingHandler* handler;
  };

  raster::RenderState* render_;
  RenderingEventSink* sink_;
  IntRect pending_{0, 0, 0, 0};
  PathCache cache_;
  FixedRect trackedCopy_{0, 0, 0, 0};
  const FixedRect* trackedArea_ = nullptr;
  FixedRect touched_{0, 0, 0, 0};
  uint32_t nesting_ = 0;
  // The soft edge of the current clip (its region is the render state's).
  raster::PixelSource* clipMask_ = nullptr;
  pdf::FontCache* fontCache_ = nullptr;
  SmallImageCache* smallImages_ = nullptr;
  // Glyphs of the current text object shown in a clipping render mode.
  struct TextClipRuns;
  TextClipRuns* textClip_ = nullptr;
  // Painting ignores the state's soft mask (it applies once, to a group
  // composited afterwards).
  bool softMaskSuspended_ = false;
  // Every paint in this colour (bytes of the current group's space).
  const uint8_t* paintColour_ = nullptr;
};

}  // namespace content
}  // namespace lumora
