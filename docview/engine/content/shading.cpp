/*
 * Turns the entries of a shading dictionary into fixed-point records for the painters.
 * ShadingDescription takes the entries common to the types, and one parameter record per type
 * takes its own geometry. Both go through the same small helpers: an absent optional entry leaves
 * the member's default standing, and a malformed one throws, so a finished record needs no error
 * flag.
 */
#include "engine/content/shading.h"

#include "engine/content/color_space_factory.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace shading {

namespace {

namespace D = pdf::Dictionary;
namespace A = pdf::Array;

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// The entry key of shading: null when absent, error 2 when not an array.
pdf::ObjectHandle optionalArray(const pdf::ObjectHandle& shading, const char* key) {
  pdf::ObjectHandle v = D::get(shading, key);
  if (!v.isNull() && v.type() != pdf::kArray) bad();
  return v;
}

// The first n numbers of array into out; error 2 when it has fewer.
void readNumbers(const pdf::ObjectHandle& array, Fixed* out, uint32_t n) {
  // The count is tested before the first write, so a short array leaves out as it was.
  if (A::count(array) < n) bad();
  for (uint32_t i = 0; i < n; ++i) out[i] = A::getNumber(array, i);
}

// Domain [t0 t1] and Extend [b0 b1] of the axial and radial types.
void readDomainAndExtend(const pdf::ObjectHandle& shading, Fixed* t0, Fixed* t1, int32_t* e0, int32_t* e1) {
  pdf::ObjectHandle domain = optionalArray(shading, "Domain");
  if (!domain.isNull()) {
    // Read through a local, so t0 and t1 are only assigned once both numbers are there.
    Fixed t[2];
    readNumbers(domain, t, 2);
    *t0 = t[0];
    *t1 = t[1];
  }
  pdf::ObjectHandle extend = optionalArray(shading, "Extend");
  if (!extend.isNull()) {
    if (A::count(extend) < 2) bad();
    // Pairs element 0 with the start and element 1 with the end: [true false] gives e0 = 1 and e1
    // = 0.
    int32_t* flags[2] = {e0, e1};
    for (uint32_t i = 0; i < 2; ++i) {
      pdf::ObjectHandle b = A::get(extend, i);
      if (b.type() != pdf::kBoolean) bad();
      *flags[i] = b.value->i != 0 ? 1 : 0;
    }
  }
}

pdf::ObjectHandle requiredCoords(const pdf::ObjectHandle& shading) {
  pdf::ObjectHandle coords = D::get(shading, "Coords");
  // A missing entry fails this test too, since null is not an array.
  if (coords.type() != pdf::kArray) bad();
  return coords;
}

}  // namespace

ShadingDescription::ShadingDescription(AppContext* context, MemoryContext* arena, bool ignoreBackground,
                                       const pdf::ObjectHandle* resources, const pdf::ObjectHandle& shading)
    : heap(&context->heap) {
  pdf::ObjectHandle spaceValue = D::get(shading, "ColorSpace");
  if (spaceValue.isNull()) bad();
  graphics::ColorSpaceRequest request;
  request.inlineAbbreviations = true;
  graphics::ColorSpaceHandle space = graphics::colorSpaceFromValue(context, arena, spaceValue, resources, request);
  // Nothing else is kept on failure: the reference goes with this handle.
  graphics::ColorSpaceRef held = space.object;

  // Needs the colour space resolved first, because its component count sets how many numbers are
  // read: with three components, [1 0 0 1] stores 1 0 0.
  if (!ignoreBackground && held.get() != nullptr) {
    pdf::ObjectHandle bg = optionalArray(shading, "Background");
    if (!bg.isNull()) {
      const uint32_t n = static_cast<uint32_t>(held->componentCount());
      Fixed* values = static_cast<Fixed*>(arena->allocate(checkedMulSize(n, sizeof(Fixed)).value));
      readNumbers(bg, values, n);
      background = values;
      backgroundCount = n;
    }
  }
  pdf::ObjectHandle box = optionalArray(shading, "BBox");
  if (!box.isNull()) {
    Fixed r[4];
    readNumbers(box, r, 4);
    bboxRect = FixedRect{r[0], r[1], r[2], r[3]};
    // Points into this same object, so a copied record would still refer to the old one;
    // ShadingPainter copies the rectangle and sets its own pointer.
    bbox = &bboxRect;
  }
  pdf::ObjectHandle aa = D::get(shading, "AntiAlias");
  if (!aa.isNull()) {
    if (aa.type() != pdf::kBoolean) bad();
    antiAlias = aa.value->i != 0 ? 1 : 0;
  }
  pdf::ObjectHandle fn = D::get(shading, "Function");
  // Without a Function the pointer stays null, and ColorTable then passes its inputs to the colour
  // converter directly.
  if (!fn.isNull()) functions = arena->create<graphics::FunctionList>(context, fn);
  colorSpace = held;
}

FunctionShadingParams::FunctionShadingParams(const pdf::ObjectHandle& shading) {
  pdf::ObjectHandle d = optionalArray(shading, "Domain");
  if (!d.isNull()) readNumbers(d, domain, 4);
  pdf::ObjectHandle m = optionalArray(shading, "Matrix");
  if (!m.isNull()) {
    Fixed v[6];
    readNumbers(m, v, 6);
    matrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
}

// Coinciding end points are accepted here; AxialShadingPainter finds the length 0 and marks itself
// empty.
AxialShadingParams::AxialShadingParams(const pdf::ObjectHandle& shading) {
  Fixed c[4];
  readNumbers(requiredCoords(shading), c, 4);
  x0 = c[0];
  y0 = c[1];
  x1 = c[2];
  y1 = c[3];
  // The defaults are already in these members when the body runs, so an absent Domain or Extend
  // keeps them.
  readDomainAndExtend(shading, &t0, &t1, &extend0, &extend1);
}

RadialShadingParams::RadialShadingParams(const pdf::ObjectHandle& shading) {
  Fixed c[6];
  // Each circle takes three numbers, centre then radius: [50 50 0 50 50 40] grows from a point to
  // radius 40.
  readNumbers(requiredCoords(shading), c, 6);
  x0 = c[0];
  y0 = c[1];
  r0 = c[2];
  x1 = c[3];
  y1 = c[4];
  r1 = c[5];
  readDomainAndExtend(shading, &t0, &t1, &extend0, &extend1);
}

}  // namespace shading
}  // namespace lumora
