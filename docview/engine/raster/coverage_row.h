// The plane sets of a coverage source that writes one row of bytes: constant
// 0 outside the coverage, constant 255 inside it, and the row buffer for the
// pixels in between.
#pragma once

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"

namespace lumora {
namespace raster {

// Lays rowView out over rowRect in the context's arena and fills sets[0..2]
// (zero, full, row). Each plane is the shape plane, and also the alpha plane
// when alphaToo is set.
void initCoverageRowPlanes(RasterContext* context, const IntRect& rowRect, bool alphaToo,
                           PixelBufferView* rowView, PlaneSet sets[3]);

}  // namespace raster
}  // namespace lumora
