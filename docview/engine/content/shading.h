// Shading dictionaries: what every shading has in common (colour space,
// Background, BBox, AntiAlias, Function) and the own entries of the
// function-based (1), axial (2) and radial (3) types. Records are filled
// once per painting request and then only read; the background values and
// the function list live in the arena given (the current thread context's)
// and die with it. Numbers are 16.16. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/color_space.h"
#include "engine/content/function.h"
#include "engine/runtime/geometry.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class AppContext;
class MemoryContext;
namespace shading {

struct ShadingDescription {
  // Parses the common entries of shading (a dictionary or stream) in this
  // order: ColorSpace (required; a name or an array, resolved against
  // resources, inline abbreviations accepted), Background (only when
  // ignoreBackground is false and the space has an object: exactly as many
  // numbers as the space has components, extra elements ignored), BBox
  // (first four numbers, kept as given), AntiAlias (a boolean) and Function
  // (a function or an array of them, bound once). Runtime error 2 at the
  // first malformed entry; errors of the colour-space resolver and the
  // function factory pass through. Nothing built is kept on failure.
  // ignoreBackground is true for the sh operator, false for a pattern fill.
  ShadingDescription(AppContext* context, MemoryContext* arena, bool ignoreBackground,
                     const pdf::ObjectHandle* resources, const pdf::ObjectHandle& shading);
  ShadingDescription(const ShadingDescription&) = delete;
  ShadingDescription& operator=(const ShadingDescription&) = delete;

  // Null when the colour space has no object (a Pattern space without an
  // underlying space); one count held otherwise.
  graphics::ColorSpaceRef colorSpace;
  Heap* heap;
  Fixed* background = nullptr;  // in the arena; backgroundCount values
  uint32_t backgroundCount = 0;
  const FixedRect* bbox = nullptr;  // &bboxRect when BBox was given
  FixedRect bboxRect{0, 0, 0, 0};   // x0 y0 x1 y1 in array order
  uint8_t antiAlias = 0;
  graphics::FunctionList* functions = nullptr;  // in the arena (finalised there), or null
};

// Type 1: Domain [x0 x1 y0 y1] (default [0 1 0 1]) and Matrix (default the
// identity). Runtime error 2 for a non-array or a short array.
struct FunctionShadingParams {
  explicit FunctionShadingParams(const pdf::ObjectHandle& shading);
  Fixed domain[4] = {0, kFixedOne, 0, kFixedOne};
  Matrix matrix = Matrix::identity();
};

// Type 2: Coords [x0 y0 x1 y1] (required), Domain [t0 t1] (default [0 1]),
// Extend [bool bool] (default false). Runtime error 2 for a missing or
// short Coords, a non-array Domain or Extend, and non-boolean Extend values.
struct AxialShadingParams {
  explicit AxialShadingParams(const pdf::ObjectHandle& shading);
  Fixed x0, y0, x1, y1;
  Fixed t0 = 0, t1 = kFixedOne;
  int32_t extend0 = 0, extend1 = 0;
};

// Type 3: as the axial type with Coords [x0 y0 r0 x1 y1 r1]; the radii are
// not checked here.
struct RadialShadingParams {
  explicit RadialShadingParams(const pdf::ObjectHandle& shading);
  Fixed x0, y0, r0, x1, y1, r1;
  Fixed t0 = 0, t1 = kFixedOne;
  int32_t extend0 = 0, extend1 = 0;
};

}  // namespace shading
}  // namespace lumora
