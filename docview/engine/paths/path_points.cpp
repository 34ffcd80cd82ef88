#include "engine/paths/path_points.h"

namespace lumora {

void PathPoint::decode(const PackedPoint& p, Fixed scale, Fixed* outX, Fixed* outY) {
  Fixed px = x(p);
  Fixed py = y(p);
  if (scale != kFixedOne) {
    px = FixedDiv(px, scale);
    py = FixedDiv(py, scale);
  }
  *outX = px;
  *outY = py;
}

}  // namespace lumora
