// The sink a parsed content is replayed into. The base keeps what every
// handler shares: the graphics-state stack (through a factory), text
// matrices, the marked-content stack with optional content, the content
// position and an optional content-range list; it implements the state
// operations, q/Q levels, text objects, forms and nested content. Marking
// operations (paths, images, shadings, text) are for the derived handlers.
// One run at a time, engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/byte_code.h"
#include "engine/content/graphics_state.h"
#include "engine/content/object_operations.h"
#include "engine/content/optional_content.h"
#include "engine/runtime/containers.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace content {

struct ContentView;
struct ReplayCursor;
struct PathCache;
class ParsedContent;
struct GraphicsStateBlock;

// A position in a document's content: the level given to the handler and
// the count of replayed operations.
struct ContentPoint {
  int32_t level;
  uint32_t operation;
  uint32_t inner[2];
  uint8_t flags;

  static bool lessThan(const ContentPoint& a, const ContentPoint& b) {
    if (a.level != b.level) return a.level < b.level;
    if (a.operation != b.operation) return a.operation < b.operation;
    if (a.inner[0] != b.inner[0]) return a.inner[0] < b.inner[0];
    if (a.inner[1] != b.inner[1]) return a.inner[1] < b.inner[1];
    return a.flags < b.flags;
  }
};

// A record of a content-range list: where it applies and the matrix a form
// drawn inside it is composed with.
struct ContentRange {
  ContentPoint point;
  Matrix matrix;
};

class ContentHandler {
 public:
  // ranges (count entries, borrowed) may be null.
  ContentHandler(AppContext* context, GraphicsStateFactory* factory, int32_t level,
                 ContentSource* resourceScope, const ContentRange* ranges = nullptr,
                 uint32_t rangeCount = 0);
  virtual ~ContentHandler();
  ContentHandler(const ContentHandler&) = delete;
  ContentHandler& operator=(const ContentHandler&) = delete;

  virtual void applyExtGState(void* record);
  virtual void runNested(ContentView* view, ReplayCursor* cursor);
  virtual void beginMarkedContent(uint8_t hasMCID, uint8_t isFigure, int32_t mcid, int32_t structParents,
                                  pdf::Document* document, const char* optionalContentName);
  virtual void endMarkedContent();
  virtual void setRenderingIntent(int32_t intent);
  // family 3 names a colour space by the counted string at name.
  virtual void setColorSpace(int32_t family, int stroke, BytePosition name);
  // patternName.p null: none.
  virtual void setColor(int stroke, int32_t count, WordPosition components, BytePosition patternName);
  virtual void concatMatrix(const Matrix& m);
  virtual void translate(Fixed tx, Fixed ty);
  virtual void setLineWidth(Fixed w);
  virtual void setLineCap(int32_t cap);
  virtual void setLineJoin(int32_t join);
  virtual void setMiterLimit(Fixed m);
  virtual void setDash(const Fixed* values, int32_t count, Fixed phase);
  virtual void setFlatness(Fixed f);
  // Non-zero when a path with these user-space bounds may be visible.
  virtual int checkPathBounds(const Fixed bounds[4], int stroke) = 0;
  // first/end: the path's points (both p null for an empty path).
  virtual void paintPath(ReplayCursor* cursor, int visible, PointPosition first, PointPosition end,
                         int stroke, int fillMode, int clipMode) = 0;
  virtual void markPathOperation(ReplayCursor* cursor, int visible, PointPosition first,
                                 PointPosition end, int stroke, int fillMode, int clipMode) = 0;
  virtual void drawFormXObject(const char* name, const Matrix& matrix, const FixedRect& bbox);
  virtual void paintImageXObject(const char* name) = 0;
  virtual void paintInlineImage(void* image) = 0;
  virtual void paintShading(const char* name) = 0;
  virtual void setCharSpacing(Fixed v);
  virtual void setWordSpacing(Fixed v);
  virtual void setHorizontalScaling(Fixed v);
  virtual void setLeading(Fixed v);
  virtual void setTextRenderMode(int32_t mode);
  virtual void setTextRise(Fixed v);
  virtual void moveTextLine(Fixed tx, Fixed ty, int setLeading);
  virtual void setTextMatrix(const Matrix& m);
  virtual void nextLine();
  virtual void setFont(Fixed size, const char* name);
  virtual void showText(const uint8_t* bytes, int32_t length, ShowRecord* show) = 0;
  virtual void showTextArray(TextArrayElement** elements, int32_t count, ShowRecord* show) = 0;
  virtual void runTextObject(ContentView* view, ReplayCursor* cursor, int transparency);
  virtual void runContentSaved(ParsedContent* content, void* value);
  virtual void beforeOperation(uint8_t opcode);
  virtual PathCache* pathCache();
  virtual void* fontCache() = 0;
  virtual void* contentContext(AppContext* context) = 0;
  virtual void* auxiliaryCache() = 0;
  virtual void beginTextObject(int a, int b) = 0;
  virtual void endTextObject(ContentView* view, ReplayCursor* cursor) = 0;
  virtual void runContent(ParsedContent* content, const pdf::ObjectHandle* group, const FixedRect& bbox);

  // The replay loop of a text object's body.
  static void replayTextBlock(ContentView* view, ContentHandler* handler, ReplayCursor* cursor);

  AppContext* context() const { return context_; }
  GraphicsState* state() const { return state_; }
  const Matrix& textMatrix() const { return textMatrix_; }
  const Matrix& textLineMatrix() const { return textLineMatrix_; }
  const ContentPoint& position() const { return position_; }
  OptionalContent& optionalContent() { return optionalContent_; }
  uint32_t markedDepth() const { return marked_.size(); }
  // The resources names are looked up in (none when the scope has none).
  const pdf::ObjectHandle* currentResources() const;
  // Whether every open optional-content sequence is visible.
  bool markedContentVisible();

  GraphicsStateBlock* stateBlock = nullptr;  // installed by execute for a run

 protected:
  AppContext* context_;
  GraphicsStateFactory* factory_;
  GraphicsState* state_;
  const Matrix* baseTransform_;
  Matrix textMatrix_ = Matrix::identity();
  Matrix textLineMatrix_ = Matrix::identity();
  ContentPoint position_;
  const ContentRange* rangeCurrent_;
  const ContentRange* rangeEnd_;
  OptionalContent optionalContent_;
  SegmentedQueue<const char*> marked_;
};

}  // namespace content
}  // namespace lumora
