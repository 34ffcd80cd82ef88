// The bounds pass of page text extraction: a content handler that paints
// nothing and records where the page has figures (marked-content sequences
// tagged Figure), runs of visible graphics (non-white paths and images),
// images, rule-like graphics along text (underlines, strike-throughs), the
// link rectangles of the page's annotations, and which text runs repeat the
// one before them. Boxes are 16.16 device rectangles; link rectangles keep
// the annotations' own Rect values. The text pass reads the lists after the
// replay. One run at a time, engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/content_handler.h"
#include "engine/runtime/arena.h"
#include "engine/text/text_run.h"

namespace lumora {
namespace pdf {
class FontCache;
}
namespace content {

// What the extraction gives the bounds pass: the engine context, the
// state factory (identity base matrix) and the services handed on to
// nested content.
struct BoundsContext {
  AppContext* context = nullptr;
  GraphicsStateFactory* factory = nullptr;
  pdf::FontCache* fontCache = nullptr;  // null: text advances nothing
  void* contentContext = nullptr;
  void* auxiliaryCache = nullptr;
};

// A stretch of content and the box it covers.
struct MarkedArea {
  ContentPoint start;
  ContentPoint end;
  FixedRect box;
};

// Two content positions: the end of one text run and the start of the
// next one that repeats it.
struct JoinedRun {
  ContentPoint start;
  ContentPoint end;
};

class BoundsHandler : public ContentHandler {
 public:
  // Reads the page's optional Annots: one link rectangle per entry, all
  // zero for annotations that are not links. Runtime error 2 for Annots
  // that is not an array, an entry that is not a dictionary and a link
  // whose Rect is not four numbers. rotation: 0, 90, 180 or 270.
  BoundsHandler(const BoundsContext& context, int32_t level, ContentSource* scope, const pdf::ObjectHandle& page,
                int32_t rotation);
  ~BoundsHandler() override;

  void applyExtGState(void*) override {}
  void beginMarkedContent(uint8_t hasMCID, uint8_t isFigure, int32_t mcid, int32_t structParents,
                          pdf::Document* document, const char* optionalContentName) override;
  void endMarkedContent() override;
  int checkPathBounds(const Fixed bounds[4], int stroke) override;
  void paintPath(ReplayCursor* cursor, int visible, PointPosition first, PointPosition end, int stroke,
                 int fillMode, int clipMode) override;
  void markPathOperation(ReplayCursor* cursor, int visible, PointPosition first, PointPosition end, int stroke,
                         int fillMode, int clipMode) override;
  void paintImageXObject(const char* name) override;
  void paintInlineImage(void* image) override;
  void paintShading(const char*) override {}
  void showText(const uint8_t* bytes, int32_t length, ShowRecord* show) override;
  void showTextArray(TextArrayElement** elements, int32_t count, ShowRecord* show) override;
  void* fontCache() override { return services_.fontCache; }
  void* contentContext(AppContext*) override { return services_.contentContext; }
  void* auxiliaryCache() override { return services_.auxiliaryCache; }
  void beginTextObject(int, int) override {}
  void endTextObject(ContentView*, ReplayCursor*) override {}

  ArenaSegList<FixedRect>& imageBoxes() { return images_; }
  ArenaSegList<FixedRect>& linkRects() { return links_; }
  ArenaSegList<FixedRect>& otherRects() { return other_; }
  SegmentedQueue<MarkedArea>& figureAreas() { return figures_; }
  SegmentedQueue<MarkedArea>& graphicsAreas() { return graphics_; }
  ArenaSegList<FixedRect>& ruleRects() { return rules_; }
  SegmentedQueue<JoinedRun>& joinedRuns() { return joined_; }

  enum RegionState : uint8_t { kRegionNone = 0, kRegionFigure = 1, kRegionGraphics = 2 };
  uint8_t regionState() const { return region_; }

 private:
  // The matrix from user space to the device: the device matrix, or under
  // a range record CTM x its matrix x the base matrix.
  Matrix paintingMatrix() const;
  // Records the open region (see closeRegion) and opens none.
  void closeRegion();
  // Grows the region (opening a graphics run when none is open) by box.
  void addToRegion(const FixedRect& box);
  // The path rule of paintPath and markPathOperation.
  void recordPath(ReplayCursor* cursor, int visible, int stroke, int fillMode);
  // Whether the fill (stroke 1) colour has components in a space that
  // resolves and differs from white.
  bool paintsNonWhite(int stroke);
  void recordImage(bool imageMask);
  // Both shows: laid out as a run (elements null: a string).
  void recordText(const uint8_t* bytes, int32_t length, TextArrayElement** elements, int32_t count,
                  ShowRecord* show);
  // The run's box in reading orientation (the page rotation undone).
  FixedRect readingBox(const FixedRect& box) const;

  BoundsContext services_;
  MemoryContext arena_;
  ArenaSegList<FixedRect> images_;
  ArenaSegList<FixedRect> links_;
  ArenaSegList<FixedRect> other_;
  SegmentedQueue<MarkedArea> figures_;
  SegmentedQueue<MarkedArea> graphics_;
  ArenaSegList<FixedRect> rules_;
  SegmentedQueue<JoinedRun> joined_;
  uint8_t region_ = kRegionNone;
  uint8_t regionHasBox_ = 0;
  ContentPoint regionStart_{};
  ContentPoint regionEnd_{};
  FixedRect regionBox_{0, 0, 0, 0};
  uint8_t regionHasContent_ = 0;
  text::TextRunGeometry previousRun_;
  ContentPoint lastTextPosition_{};
  int32_t rotation_;
};

}  // namespace content
}  // namespace lumora
