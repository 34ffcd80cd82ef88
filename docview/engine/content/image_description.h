// What every image painter receives about a sampled image (an image
// XObject, a mask image or an inline image), and its filling from an image
// dictionary. Descriptions live on the stack or in the arena of the
// painting operation; their colour-space handle holds one count.
#pragma once

#include <cstdint>

#include "engine/content/color_space.h"
#include "engine/runtime/fixed.h"

namespace lumora {
class AppContext;
class MemoryContext;
namespace pdf {
class ObjectHandle;
}
namespace dataio {
class ImageDecoderInfo;
}

namespace imaging {

enum MaskKind : int32_t { kMaskNone = 0, kMaskStencil = 1, kMaskColorKey = 2, kMaskSoft = 3 };

struct ImageDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 0;
  int32_t componentCount = 0;
  int32_t maskKind = kMaskNone;
  uint8_t isImageMask = 0;
  uint8_t isIndexed = 0;
  uint8_t decodeIsInversion = 0;  // every Decode pair is (1.0, 0)
  Fixed* decode = nullptr;        // null (identity) or 2 x componentCount values
  graphics::ColorSpaceHandle colorSpace;
  int32_t* colorKey = nullptr;  // null or a {min, max} pair per component
  int32_t decoderDescribed = 0;

  // Bytes of one packed row: (bits x components x width + 7) / 8; runtime
  // error 6 past 32 bits.
  uint32_t rowBytes() const;
  // Applies the Decode rules shared by image dictionaries and inline
  // images to the array value (null: absent): error 2 for a non-array or a
  // short one; Indexed division, identity removal, mask inversion.
  void setDecode(AppContext* context, MemoryContext* arena, const pdf::ObjectHandle* value);
  // The same rules over count numbers already read (values null: absent).
  void applyDecode(MemoryContext* arena, const Fixed* values, uint32_t count);
  // Checks the resolved colour space (kind 1 or 4, else error 2) and the bit
  // depth (1, 2, 4, 8, 16, else error 2); sets componentCount.
  void checkColorSpace();
};

struct ImageXObject {
  // Fills description from an image dictionary. colorKeyCount 0 reads
  // Decode; n reads the colour-key Mask array of n components instead.
  // Runtime error 2 for wrong types, missing entries, bad depths, short
  // Decode arrays, a colour key of the wrong length and a Pattern or missing
  // colour space.
  static void load(ImageDescription* description, AppContext* context,
                   const pdf::ObjectHandle& dictionary, const pdf::ObjectHandle* resources,
                   MemoryContext* arena, dataio::ImageDecoderInfo* decoder,
                   int32_t colorKeyCount);
};

}  // namespace imaging
}  // namespace lumora
