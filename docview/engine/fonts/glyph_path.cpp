/*
 * Appends one point of a TrueType contour to the path, through a callback that packs what
 * quadraticContourPoint emits into the segments.
 */
#include "engine/fonts/glyph_path.h"

namespace lumora {
namespace fonts {

int GlyphPath::addQuadraticContourPoint(const QuadPoint* contour, uint32_t first, uint32_t last,
                                        uint32_t index, QuadPoint* lastOut) {
  return quadraticContourPoint(contour, first, last, index, lastOut,
                               [this](Fixed x, Fixed y, uint32_t kind) { addPoint(x, y, kind); });
}

}  // namespace fonts
}  // namespace lumora
