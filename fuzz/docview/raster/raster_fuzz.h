// Shared pieces of the rasteriser fuzz targets: one engine context for the
// whole run with a 256 MB heap limit, and little-endian field reads.
#pragma once

#include <cstdint>

#include "engine/runtime/app_context.h"

namespace rasterfuzz {

inline lumora::AppContext& context() {
  static lumora::AppContext* ctx = [] {
    lumora::AppContext* c = new lumora::AppContext();
    c->heap.setHardLimit(256u << 20);
    return c;
  }();
  return *ctx;
}

inline int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
inline int32_t le16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

}  // namespace rasterfuzz
