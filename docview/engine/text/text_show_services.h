// What the painting and bounds handlers take from the text side for each
// show: the run matrix, the clip pre-test, the recording of text that adds
// to the clip (render modes 4 to 7) and the small area bookkeeping of the
// bounds pass. The handler describes itself in a TextShowHandler record;
// everything runs under the engine mutex on the handler's thread.
#pragma once

#include <cstdint>

#include "engine/content/object_operations.h"
#include "engine/paths/path_points.h"
#include "engine/text/text_run.h"

namespace lumora {
namespace text {

// One show in a text-clipping render mode: copies of its glyph records, the
// glyph matrix (the text-space matrix with y flipped, translation
// cleared), the font and a count on its holder.
struct ClipTextRecord {
  MemoryContext* memory;
  struct ClipTextAccumulator* owner;
  ArenaSegList<GlyphRecord> glyphs;
  Matrix glyphMatrix;
  const RunFont* font;
  SharedObject* fontHolder;  // counted; null when the font has none
};

// The text-clip records of a page, kept in the page context of the painting
// handler from the first clipping show on. Its records live in its own
// arena; GlyphRunList::destroy frees it.
struct ClipTextAccumulator {
  ClipTextAccumulator(AppContext* context, Heap* heap);

  Heap* heap;
  MemoryContext memory;
  ArenaSegList<ClipTextRecord*> records;
};

// What the services read and write of the handler showing text.
struct TextShowHandler {
  AppContext* context = nullptr;
  MemoryContext* arena = nullptr;  // where runs of the show are built
  content::GraphicsState* state = nullptr;
  const RunFont* font = nullptr;    // current font (null: none)
  Matrix* textMatrix = nullptr;     // the handler's text matrix
  const Matrix* nestedMatrix = nullptr;  // matrix of the current nested-content record
  ClipTextAccumulator** clipText = nullptr;  // the page context's slot
  // The painter's first operation (events such as (0, 2, 1)).
  void (*painter)(void* data, int32_t a, int32_t b, int32_t c) = nullptr;
  void* painterData = nullptr;
  // The content interpretation's layout of the current show into run.
  void (*layout)(void* data, TextRun* run) = nullptr;
  void* layoutData = nullptr;
  const FixedRect* clipRect = nullptr;  // the handler's clip rectangle (null: none)
  FixedRect paintedArea = emptyRunBox();
  const FixedRect* pageClip = nullptr;  // the page context's clip rectangle (null: none)
  FixedRect deviceBox = emptyRunBox();
};

struct TextRunMatrix {
  // The run matrix of the show: the device matrix, or, inside nested
  // content, content matrix x nested matrix x base matrix.
  static Matrix glyphMatrix(const TextShowHandler& handler);
};

// Outcomes of the clip pre-test.
enum RunClipResult : int32_t { kRunPaint = 0, kRunUnusableFont = 1, kRunOutsideClip = 2 };

struct TextRenderer {
  // Whether the run whose box (glyph-record space) and new text position
  // show holds can be seen through the clip; *fullyInside is set for an
  // unbounded box. Type 3 fonts always paint. An unusable font is told to
  // the painter as (0, 2, 1). Runs not painted are still recorded for text
  // clipping. Runtime error 2 without a font, or when the content matrix
  // of a nested record cannot be inverted.
  static RunClipResult runIntersectsClip(TextShowHandler* handler, bool* fullyInside,
                                         const content::ShowRecord& show);
};

struct TextClip {
  // Records the show for text clipping: with a usable font the text
  // matrix's translation becomes show's text position; in render modes 4
  // to 7 the show is laid out into a run whose glyphs are copied into a new
  // record of the page's accumulator (created on first use).
  static void buildGlyphOutlines(TextShowHandler* handler, const content::ShowRecord& show);
};

struct GlyphRunList {
  // Releases, last record first, each record's font holder, then the
  // accumulator's memory and block. Null is ignored.
  static void destroy(Heap* heap, ClipTextAccumulator* accumulator);
};

struct TextCollector {
  static void invokeCallback(TextShowHandler* handler, int32_t a, int32_t b, int32_t c);
  // With a clip rectangle, box within it joins the painted area.
  static void intersectClip(TextShowHandler* handler, const FixedRect& box);
  // box (within the page clip, when there is one) joins the device box.
  static void addToBounds(TextShowHandler* handler, const FixedRect& box);
};

struct GlyphRun {
  // Bounds of the points in [first, end) that are not close points; empty
  // without any.
  static FixedRect bounds(PathPointList::Iterator first, PathPointList::Iterator end);
};

}  // namespace text
}  // namespace lumora
