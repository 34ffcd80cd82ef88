// Span writers of the plane writer: copy the pixels [x, runEnd) of the
// current row from one source plane set into the destination planes, chosen
// once per plane set, with dedicated forms for packed BGRA destinations.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"

namespace lumora {

namespace raster {

// True for a record {flags, alpha, colour} describing the packed four-byte
// pixel with colour in bytes 2, 1, 0 and alpha in byte 3 of one storage:
// flags 0, alpha {1 or -1, offset 3, step 0, pixel step 4}, colour {3, 2,
// -1, 4}, and the same base pointer when the alpha plane has one.
bool isPackedBgraPair(uint32_t flags, const PlaneCursor* alpha, const PlaneCursor* colour);

struct SpanWriter {
  enum Kind : uint8_t {
    kNothing,             // the source wrote into the destination itself
    kOpaqueConstantBgra,  // constant B, G, R colour, alpha 255
    kRgbToBgra,           // packed RGB bytes, alpha 255
    kBgraCopy,            // packed BGRA copied
    kBgrxClearAlpha,      // packed colour with pixel step 4, alpha 0
    kConstantClearAlpha,  // constant colour, alpha 0
    kShapeBytes,          // a one-byte shape plane alone, from one-byte or constant shape
    kGeneral,             // per plane, component by component
  };

  // Chooses the writer of source plane set s into destination d.
  static SpanWriter choose(const PlaneSet& d, const PlaneSet& s);
  void write(int32_t x, int32_t runEnd) const { routine(*this, x, runEnd); }

  void (*routine)(const SpanWriter&, int32_t, int32_t);
  Kind kind;
  PlaneSet destination;
  PlaneSet source;
  uint32_t colourWord;  // constant colour in memory order B, G, R, 0
  uint8_t fillByte;     // the byte of a constant source shape plane
  // One-byte shape planes with pixel step 1: pixel x of the current row is
  // the cursor's row + x + these (first offset less the rectangle's x0).
  // A cursor's rectangle and layout stay as they are for the pull.
  int64_t destinationColumn;
  int64_t sourceColumn;
};

}  // namespace raster

namespace transparency {

struct CompositePair {
  // Opaque (shape and alpha absent or full) with a constant colour in B, G,
  // R order (3 components, offset 2, step -1, pixel step 0).
  static bool matchesPackedLayoutA(const raster::PlaneSet& s);
  // Packed BGRA with alpha in byte 3 in one storage.
  static bool matchesPackedLayoutB(const raster::PlaneSet& s);
  // The same with no shape plane.
  static bool matchesPackedLayoutBNoShape(const raster::PlaneSet& s);
};

}  // namespace transparency
}  // namespace lumora
