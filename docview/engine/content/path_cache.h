// A handler's cache of the one out-of-line path it last needed: the content
// offset the points belong to (-1 for none) and the points themselves.
#pragma once

#include "engine/paths/path_points.h"

namespace lumora {
namespace content {

struct PathCache {
  explicit PathCache(AppContext* context) : points(context, 100) {}
  int32_t identifier = -1;
  HeapPathPointList points;

  void reset() {
    identifier = -1;
    points.clear();
  }
};

}  // namespace content
}  // namespace lumora
