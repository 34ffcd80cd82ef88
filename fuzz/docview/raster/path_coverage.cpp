// Fuzzes both path scan converters: the input is a flag byte (bit 0 the
// fill rule), six 32-bit little-endian matrix terms, a clip box of four
// signed 16-bit values and then points of nine bytes (x and y as 32-bit
// 16.16 values, a kind byte). The path is pulled through the 4 x 4 sampled
// source and the exact-area source into a shape plane of at most 128 x 128
// pixels.
#include <cstddef>
#include <cstdint>

#include "engine/compositing/compositor.h"
#include "engine/raster/raster_target.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "raster_fuzz.h"

using rasterfuzz::context;
using rasterfuzz::le16;
using rasterfuzz::le32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  constexpr size_t kHeader = 1 + 24 + 8;
  if (size < kHeader || size > kHeader + 9 * 4096) return 0;
  AppContext& app = context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  raster::RasterContext rc(&app);
  ArenaMark scope(rc.arena());
  try {
    const int32_t rule = data[0] & 1;
    Matrix m{le32(data + 1), le32(data + 5), le32(data + 9), le32(data + 13), le32(data + 17),
             le32(data + 21)};
    // The clip: anywhere in the 16-bit range, at most 128 x 128 pixels.
    int32_t x0 = le16(data + 25), y0 = le16(data + 27);
    int32_t w = le16(data + 29) & 127, h = le16(data + 31) & 127;
    const IntRect clip{x0, y0, x0 + w, y0 + h};
    ArenaPathPointList points(&app, &rc.arena(), 32);
    for (size_t i = kHeader; i + 9 <= size; i += 9) {
      points.appendPoint(le32(data + i), le32(data + i + 4), data[i + 8] & 3);
    }
    raster::PaintBox box{clip.x0, clip.y0, clip.x1, clip.y1, clip.x0, clip.x1};
    raster::RasterBuffer plane;
    raster::RasterBuffer::create(&plane, &rc, &rc.arena(), clip,
                                 imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
    const raster::PlaneDescriptor* dst[3] = {plane.writePlanes[0], nullptr, nullptr};
    raster::PixelSource* sampled = rc.create<raster::SampledCoverageSource>(
        &rc, box, points.begin(), points.end(), m, rule, 0);
    raster::Compositor::createLayer(&rc, box, dst, nullptr, sampled);
    raster::PixelSource* exact =
        rc.create<imaging::RasterTarget>(&rc, box, points.begin(), points.end(), m, rule);
    raster::Compositor::createLayer(&rc, box, dst, nullptr, exact);
  } catch (const error&) {
  }
  return 0;
}
