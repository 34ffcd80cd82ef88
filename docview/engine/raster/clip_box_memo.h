// What an edge builder keeps of its clip box for reuse (see EdgeBuilder).
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// The clip box in path space that an edge builder worked out for one path
// matrix and device clip, kept by a caller that builds many outlines under
// the same matrix (a glyph renderer's masks) so the matrix is inverted once.
struct ClipBoxMemo {
  Matrix matrix{};
  IntRect deviceClip{};
  FixedRect clipBox{};
  IntRect clipBoxWhole{};
  uint8_t valid = 0;
  uint8_t usable = 0;
  uint8_t unclipped = 0;
};

}  // namespace raster
}  // namespace lumora
