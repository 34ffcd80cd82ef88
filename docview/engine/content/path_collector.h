// Re-reads one path from a content stream into a heap point list: the path
// operators append their points, the first painting operator ends the read,
// an inline image is runtime error 5 and every other operator is passed over.
#pragma once

#include "engine/content/content_parser.h"
#include "engine/paths/path_points.h"

namespace lumora {
namespace content {

class PathCollector final : public ContentParser {
 public:
  explicit PathCollector(AppContext* context) : ContentParser(context) {}

  // Collects from stream's position into points until a painting operator or
  // the end of the data; borrows both for the call. Runs in an arena scope
  // of arena for its operand stack.
  void collect(dataio::DataStream* stream, HeapPathPointList* points, MemoryContext* arena);

  int saveState() override { return 1; }
  int restoreState() override { return 1; }
  int concatMatrix(const Fixed*) override { return 1; }
  int setLineWidth(Fixed) override { return 1; }
  int setLineCap(int32_t) override { return 1; }
  int setLineJoin(int32_t) override { return 1; }
  int setMiterLimit(Fixed) override { return 1; }
  int setDash(ValueHandle, Fixed) override { return 1; }
  int setRenderingIntent(ValueHandle) override { return 1; }
  int setFlatness(Fixed) override { return 1; }
  int setExtGState(ValueHandle) override { return 1; }
  int moveTo(Fixed x, Fixed y) override;
  int lineTo(Fixed x, Fixed y) override;
  int curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  int curveToV(Fixed x2, Fixed y2, Fixed x3, Fixed y3) override;
  int curveToY(Fixed x1, Fixed y1, Fixed x3, Fixed y3) override;
  int closePath() override;
  int rectangle(Fixed x, Fixed y, Fixed w, Fixed h) override;
  int doXObject(ValueHandle) override { return 1; }
  int inlineImage(ValueHandle, dataio::DataStream*) override;
  int paintShading(ValueHandle) override { return 1; }
  int clip(int) override { return 1; }
  int paintPath(int, int) override { return 0; }
  int setColorSpace(int, ValueHandle) override { return 1; }
  int setDeviceColor(OperandStack*, int, int) override { return 1; }
  int setColor(OperandStack*, int, int) override { return 1; }
  int beginText() override { return 1; }
  int endText() override { return 1; }
  int setCharSpacing(Fixed) override { return 1; }
  int setWordSpacing(Fixed) override { return 1; }
  int setHorizontalScaling(Fixed) override { return 1; }
  int setLeading(Fixed) override { return 1; }
  int setFont(Fixed, ValueHandle) override { return 1; }
  int setTextRenderMode(int32_t) override { return 1; }
  int setTextRise(Fixed) override { return 1; }
  int moveText(Fixed, Fixed) override { return 1; }
  int moveTextSetLeading(Fixed, Fixed) override { return 1; }
  int setTextMatrix(const Fixed*) override { return 1; }
  int nextLine() override { return 1; }
  int showText(ValueHandle) override { return 1; }
  int showTextArray(ValueHandle) override { return 1; }
  int nextLineShowText(ValueHandle) override { return 1; }
  int nextLineShowTextSpaced(ValueHandle, Fixed, Fixed) override { return 1; }
  int beginMarkedContent(const pdf::Value*, const pdf::Value*) override { return 1; }
  int endMarkedContent() override { return 1; }

 private:
  HeapPathPointList* points_ = nullptr;
};

}  // namespace content
}  // namespace lumora
