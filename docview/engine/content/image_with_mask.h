// Image XObjects with their masks: the image's data opened with its
// decoder's information, its description, and the description and rows of
// whichever mask the dictionary names (a soft mask stream, the decoder's
// own alpha through SMaskInData, a stencil Mask stream or a colour-key Mask
// array), painted through the image compositor. Engine mutex held.
#pragma once

#include "engine/compositing/image_paint.h"
#include "engine/content/image_description.h"

namespace lumora {
namespace content {

struct ImageWithMaskTarget {
  raster::RasterContext* raster;
  raster::ImageDrawTarget draw;  // device clip box and the painted raster's space
  Matrix ctm;                    // user space to device
  raster::ClipRegion* clip;      // null: none
  raster::ElementPainter* painter;
};

// Paints the image XObject imageStream (not an image mask) into
// target.painter and returns the painted device box (empty when nothing is
// drawn). Descriptions are built in arena. The decoder's channel hint and
// the image pipeline's warnings go to sink (may be null). Runtime error 2
// for a mask with more than one component and for SMaskInData without an
// SMask on a decoder that cannot describe the image; errors of loading the
// descriptions and opening the streams propagate.
IntRect paintImageWithMask(const ImageWithMaskTarget& target, AppContext* context, MemoryContext* arena,
                           const pdf::ObjectHandle& imageStream, const pdf::ObjectHandle* resources,
                           imaging::WarningSink* sink);

}  // namespace content
}  // namespace lumora
