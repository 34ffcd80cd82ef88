/*
 * Supplies a soft mask's bytes, scaled by a constant opacity, as the alpha of a node with full
 * shape and no colour. prepareRun computes each run into a one-row scratch buffer, so a later row
 * overwrites the same bytes. It picks the mask row by row_, which has to be current before the
 * call.
 */
#include "engine/compositing/soft_mask_source.h"

#include <cstring>

#include "engine/compositing/image_paint.h"

namespace lumora {
namespace raster {

// The mask is kept by pointer and read on each run, so it must outlive the node.
SoftMaskOpacitySource::SoftMaskOpacitySource(RasterContext* context, const PaintBox& box, const SoftMaskPlane* mask,
                                             uint8_t opacity)
    : mask_(mask), opacity_(opacity) {
  PlaneCursor* alpha = createOneRowCursor(context, &alphaRow_, box);
  set_ = PlaneSet{context->cursorFor(context->fullPlane()), alpha, nullptr};
  planeSetCount = 1;
  planeSets = &set_;
  flags = 0;  // computed per run: combining nodes must ask for every run
  shapeIsFull = 1;
  alphaIsFull = 0;
}

// Splits the run at the mask's edges: with a mask from x 10 up to 20, a run from 5 up to 25 takes
// outside for 5-9, mask bytes for 10-19 and outside again for 20-24.
int32_t SoftMaskOpacitySource::prepareRun(int32_t x, int32_t xEnd) {
  uint8_t* out = set_.alpha->at(x);
  const int32_t step = set_.alpha->layout->pixelStep;
  const SoftMaskPlane& m = *mask_;
  const bool rowInside = row_ >= m.rect.y0 && row_ < m.rect.y1;
  int32_t px = x;
  auto fill = [&](int32_t end, uint8_t value) {
    // Rounded division by 255 without dividing: opacity 128 and value 200 give t = 25728, then
    // 100.
    const uint32_t t = static_cast<uint32_t>(opacity_) * value + 128;
    const uint8_t v = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    if (step == 1 && end > px) {
      std::memset(out, v, static_cast<size_t>(end - px));
      out += end - px;
      px = end;
    }
    for (; px < end; ++px, out += step) *out = v;
  };
  if (!rowInside) {
    fill(xEnd, m.outside);
  } else {
    fill(xEnd < m.rect.x0 ? xEnd : m.rect.x0, m.outside);
    const int32_t innerEnd = xEnd < m.rect.x1 ? xEnd : m.rect.x1;
    if (px < innerEnd) {
      // Mask rows are packed without padding, and px is at least x0 after the fill above.
      const uint8_t* src = &m.data[static_cast<size_t>(row_ - m.rect.y0) * static_cast<size_t>(m.rect.x1 - m.rect.x0) +
                                   static_cast<size_t>(px - m.rect.x0)];
      // A local opacity (the byte stores could alias the member); at 255
      // the product rounds back to the mask byte.
      const uint32_t opacity = opacity_;
      const int32_t count = innerEnd - px;
      if (opacity == 255 && step == 1) {
        std::memcpy(out, src, static_cast<size_t>(count));
        out += count;
      } else if (step == 1) {
        // Sixteen at a time in 16-bit lanes: opacity x mask + 128 is at
        // most 65153, and t + (t >> 8) stays below 2^16.
        typedef uint16_t Lanes __attribute__((vector_size(32)));
        typedef uint8_t Bytes __attribute__((vector_size(16)));
        int32_t i = 0;
        // A count of 35 takes two vector passes and leaves 3 bytes to the scalar loop.
        for (; count - i >= 16; i += 16) {
          Bytes b;
          std::memcpy(&b, src + i, sizeof b);
          Lanes t = __builtin_convertvector(b, Lanes) * static_cast<uint16_t>(opacity) + 128;
          t = (t + (t >> 8)) >> 8;
          const Bytes products = __builtin_convertvector(t, Bytes);
          std::memcpy(out + i, &products, sizeof products);
        }
        for (; i < count; ++i) {
          const uint32_t t = opacity * src[i] + 128;
          out[i] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
        }
        out += count;
      } else {
        for (int32_t i = 0; i < count; ++i, out += step) {
          const uint32_t t = opacity * src[i] + 128;
          *out = static_cast<uint8_t>((t + (t >> 8)) >> 8);
        }
      }
      px = innerEnd;
    }
    // Fills from px, so a run that began right of the mask is written here alone, and one that
    // ended earlier adds nothing.
    fill(xEnd, m.outside);
  }
  activePlaneSet = 0;
  return xEnd;
}

}  // namespace raster
}  // namespace lumora
