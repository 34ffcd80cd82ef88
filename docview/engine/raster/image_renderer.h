// Drawing one image: the exact image-to-device matrix, the sampling plan,
// the row pipeline into a planar buffer with a border for the filter, and
// the scanner that produces its device rows; on request also the coverage
// source of the image's outline. Raster arena; engine mutex held.
#pragma once

#include <cstdint>

#include "engine/raster/image_row_pipeline.h"
#include "engine/raster/image_sampling.h"
#include "engine/raster/image_scanner.h"

namespace lumora {
namespace dataio {
class ImageDecoderInfo;
}
namespace raster {

class PixelSource;

struct ImageDrawTarget {
  IntRect clipBox;                    // device pixels
  const graphics::ColorSpace* space;  // the colour space of the raster painted into
};

struct ImageRenderer {
  // The image matrix for an image of width x height samples under ctm (the
  // unit square to device): sample (x, y), y downward from the top row, to
  // device space; false when the size cannot be represented.
  static bool imageMatrix(Matrix* out, int32_t width, int32_t height, const Matrix& ctm);

  // Builds the scanner of image into *record and, when outline is given,
  // the coverage source of the image's device outline. False when the image
  // paints nothing (then neither output is written). Errors of the
  // pipeline, the buffer and the arena propagate (runtime 0, 2, 6).
  static bool drawImage(RasterContext* context, const ImageDrawTarget& target, const Matrix& ctm,
                        const imaging::ImageDescription& image, imaging::ImageRowSource* base,
                        dataio::ImageDecoderInfo* decoder, imaging::WarningSink* sink,
                        imaging::ScanRecord* record, PixelSource** outline);
};

}  // namespace raster
}  // namespace lumora
