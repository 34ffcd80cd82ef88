#include "engine/content/shading_painter.h"

namespace lumora {
namespace shading {

// Mesh shadings have no painter yet: nothing is painted for them.
raster::PixelSource* createMeshShadingSource(const ShadingTarget&, const ShadingDescription&, int32_t,
                                             const pdf::ObjectHandle&, int32_t) {
  return nullptr;
}

}  // namespace shading
}  // namespace lumora
