// The product of a pixel source with a coverage source: the antialiased
// outline of an image, a clip mask over an element. Each plane set of the
// coverage gets its own combiner: full coverage passes the source through,
// zero coverage yields nothing, partial coverage multiplies the source's
// shape and alpha by it, per source plane set. Raster arena; engine mutex
// held.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"

namespace lumora {
namespace raster {

struct PaintBox;

// A cleared one-byte row over the box's buffer extent, and a cursor on it.
PlaneCursor* createOneRowCursor(RasterContext* context, PixelBufferView* view, const PaintBox& box);

// One coverage plane set times one source plane set, written into the
// destination's shape and alpha planes (alpha may share the shape plane);
// the source's colour passes through. The simple form serves a one-byte
// coverage under a source shape of one value per row; the general form any
// layouts, an absent plane reading as 255.
class PlaneProduct {
 public:
  PlaneProduct(const PlaneSet& coverage, const PlaneSet& source, const PlaneSet& destination, int32_t output);
  // Writes the products of pixels [x, end); returns the output plane set.
  int32_t run(int32_t x, int32_t end) const;

 private:
  PlaneSet coverage_;
  PlaneSet source_;
  PlaneSet destination_;
  int32_t output_;
  bool simple_;
};

class MaskedSource;

// For a source of several plane sets: one product per source plane set,
// the one of the set the source reports for the run.
class PlaneSetSelector {
 public:
  PlaneSetSelector(const PlaneProduct* products, int32_t count) : products_(products), count_(count) {}
  int32_t run(int32_t sourceSet, int32_t x, int32_t end) const;

 private:
  const PlaneProduct* products_;
  int32_t count_;
};

// source with its shape and alpha multiplied by coverage's shape; box is
// the intersection of the inputs' boxes, the destination a one-row
// scratch buffer over paintBox.
class MaskedSource final : public PixelSource {
 public:
  MaskedSource(RasterContext* context, const PaintBox& paintBox, PixelSource* coverage, PixelSource* source);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override;
  void resetCollect() override;

 private:
  enum Kind : uint8_t { kPass, kNothing, kProduct };
  struct Combiner {
    Kind kind;
    int32_t firstSet;  // index of its first plane set (one per source set)
    PlaneSetSelector selector;
  };

  PixelSource* coverage_;
  PixelSource* source_;
  PixelBufferView shapeRow_;
  PixelBufferView alphaRow_;
  Combiner* combiners_;
};

}  // namespace raster
}  // namespace lumora
