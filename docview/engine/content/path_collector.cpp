/*
 * Turns the path operators of a stream into points in the caller's list. collect attaches the
 * stream and a temporary operand stack, then run calls the operator methods, which return 1 to go
 * on; paintPath returns 0 to stop.
 */
#include "engine/content/path_collector.h"

#include "engine/runtime/error.h"

namespace lumora {
namespace content {

void PathCollector::collect(dataio::DataStream* stream, HeapPathPointList* points,
                            MemoryContext* arena) {
  ArenaMark mark(*arena);
  OperandStack stack(context_, arena);
  attach(stream, &stack);
  points_ = points;
  // The stack and the list are only lent for this call, so both pointers are cleared on a throw
  // too, before the stack is destroyed.
  struct Detach {
    PathCollector* c;
    ~Detach() {
      c->attach(c->stream(), nullptr);
      c->points_ = nullptr;
    }
  } detach{this};
  run();
}

int PathCollector::moveTo(Fixed x, Fixed y) {
  points_->appendPoint(x, y, kPointMove);
  return 1;
}

int PathCollector::lineTo(Fixed x, Fixed y) {
  points_->appendPoint(x, y, kPointLine);
  return 1;
}

int PathCollector::curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  points_->appendPoint(x1, y1, kPointCurve);
  points_->appendPoint(x2, y2, kPointCurve);
  points_->appendPoint(x3, y3, kPointCurve);
  return 1;
}

int PathCollector::curveToV(Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  // The last point in the list serves as the first control point.
  PackedPoint last = points_->lastPoint();
  points_->appendPoint(PathPoint::x(last), PathPoint::y(last), kPointCurve);
  points_->appendPoint(x2, y2, kPointCurve);
  points_->appendPoint(x3, y3, kPointCurve);
  return 1;
}

int PathCollector::curveToY(Fixed x1, Fixed y1, Fixed x3, Fixed y3) {
  points_->appendPoint(x1, y1, kPointCurve);
  // The end point is appended twice, as second control point and as end.
  points_->appendPoint(x3, y3, kPointCurve);
  points_->appendPoint(x3, y3, kPointCurve);
  return 1;
}

int PathCollector::closePath() {
  points_->appendPoint(0, 0, kPointClose);
  return 1;
}

int PathCollector::rectangle(Fixed x, Fixed y, Fixed w, Fixed h) {
  // Sums wrap as unsigned words, never as signed overflow.
  Fixed x1 = static_cast<Fixed>(static_cast<uint32_t>(x) + static_cast<uint32_t>(w));
  Fixed y1 = static_cast<Fixed>(static_cast<uint32_t>(y) + static_cast<uint32_t>(h));
  // For 10 20 30 40 the corners are (10, 20), (40, 20), (40, 60) and (10, 60).
  moveTo(x, y);
  lineTo(x1, y);
  lineTo(x1, y1);
  lineTo(x, y1);
  closePath();
  return 1;
}

int PathCollector::inlineImage(ValueHandle, dataio::DataStream*) { throwRuntimeError(kErrUnsupported); }

}  // namespace content
}  // namespace lumora
