// Span functors: the per-span pixel arithmetic of compositing nodes and of
// the output node, on 8-bit premultiplied values through plane row views
// (PlaneCursor: the current row at its rectangle's x0). Output transfer
// functors copy a source plane set into the caller's buffer; compositing
// functors combine up to three input plane sets into a result and record
// which functor ran. They never allocate and never fail.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"

namespace lumora {
namespace raster {

class SpanFunctor {
 public:
  // Pixels x0 <= x < x1 of the current row.
  virtual void processSpan(int32_t x0, int32_t x1) = 0;

 protected:
  SpanFunctor() = default;
  ~SpanFunctor() = default;
};

// Output transfer: destination planes from source planes.
class TransferFunctor : public SpanFunctor {
 public:
  enum Kind : int32_t {
    kConstantOpaque,       // BGRA destination, opaque constant RGB colour
    kBgraFromRgbOpaque,    // BGRA destination, opaque packed RGB source
    kPixel4,               // BGRA from the same BGRA layout
    kBgraTransparent,      // BGRA destination, transparent BGR(A) source
    kConstantTransparent,  // the same with a constant colour
    kPlanes,               // every plane through the two layouts
    kNothing,              // destination and source are the same memory
  };
  TransferFunctor(Kind kind, const PlaneSet& destination, const PlaneSet& source)
      : kind(kind), destination(destination), source(source) {}
  void processSpan(int32_t x0, int32_t x1) override;

  Kind kind;
  PlaneSet destination;
  PlaneSet source;
};

// The first transfer that applies to the two plane sets, in table order.
TransferFunctor::Kind chooseTransfer(const PlaneSet& destination, const PlaneSet& source);

// mul, lerp, union and over of 8-bit values with the shared rounding.
inline int32_t mul8(int32_t a, int32_t b) {
  const int32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
inline int32_t lerp8(int32_t a, int32_t b, int32_t w) {
  const int32_t t = w * (b - a) + 255 * a + 128;
  return (t + (t >> 8)) >> 8;
}
inline int32_t union8(int32_t a, int32_t b) { return 255 - mul8(255 - a, 255 - b); }
inline int32_t over8(int32_t s, int32_t d, int32_t alpha) {
  const int32_t t = d * (255 - alpha) + 255 * s + 128;
  return (t + (t >> 8)) >> 8;
}

class CompositeFunctor : public SpanFunctor {
 public:
  enum Op : int32_t {
    kLerpTable,
    kLerpTableBgra,
    kLerpTableBgraConstant,
    kLerpTableBgraConstantCoverage,
    kLerp,
    kLerpShapeAlpha,
    kLerpBgra,
    kLerpBgraConstantCoverage,
    kLerpBgraConstant,
    kUnionCopyColour,
    kOver,
    kOverKeepSecond,
    kKnockout,
    kRemoveBackdrop,
    kUnionAlpha,
    kUnionWithMask,
    kMultiplyByMask,
    kMaskComplement,
    kLerpColourToAlpha,
    kUnionPlane,
    kScalePlane,
  };
  CompositeFunctor(Op op, int32_t index) : op(op), index(index) {}
  void processSpan(int32_t x0, int32_t x1) override;

  Op op;
  int32_t marker = -1;
  int32_t index;
  const uint8_t* table = nullptr;  // 256 bytes, lerp-with-table functors
  PlaneSet result{};
  PlaneSet first{};
  PlaneSet second{};
  PlaneSet third{};
};

// Asks upstream for the span, runs the functor of upstream's active plane
// set and copies its marker.
class SpanDispatch final : public SpanFunctor {
 public:
  SpanDispatch(PixelSource* upstream, CompositeFunctor** functors) : upstream_(upstream), functors_(functors) {}
  void processSpan(int32_t x0, int32_t x1) override;

  int32_t marker = -1;
  int32_t markerCopy = -1;

 private:
  PixelSource* upstream_;
  CompositeFunctor** functors_;
};

}  // namespace raster
}  // namespace lumora
