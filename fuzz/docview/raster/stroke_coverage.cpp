// Fuzzes the stroker: the input is a flag byte (bits 0-1 the cap, 2-3 the
// join), the line width, miter limit and dash phase as 32-bit little-endian
// 16.16 values, a dash count byte (0 to 16) with that many 16.16 entries,
// six matrix terms, a clip box of four signed 16-bit values and then points
// of nine bytes (x and y as 32-bit 16.16 values, a kind byte). The stroke is
// pulled through the 4 x 4 sampled source and its outline through the
// exact-area source into a shape plane of at most 128 x 128 pixels.
#include <cstddef>
#include <cstdint>

#include "engine/compositing/compositor.h"
#include "engine/raster/raster_target.h"
#include "engine/raster/stroke_coverage.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "raster_fuzz.h"

using rasterfuzz::context;
using rasterfuzz::le16;
using rasterfuzz::le32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size < 14) return 0;
  const size_t dashCount = data[13] % 17;
  const size_t header = 14 + 4 * dashCount + 24 + 8;
  if (size < header || size > header + 9 * 2048) return 0;
  AppContext& app = context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  raster::RasterContext rc(&app);
  ArenaMark scope(rc.arena());
  try {
    Fixed dashes[16];
    for (size_t i = 0; i < dashCount; ++i) dashes[i] = le32(data + 14 + 4 * i);
    raster::LineParams line;
    line.cap = data[0] & 3;
    line.join = (data[0] >> 2) & 3;
    line.lineWidth = le32(data + 1);
    line.miterLimit = le32(data + 5);
    line.dashPhase = le32(data + 9);
    line.dashCount = static_cast<int32_t>(dashCount);
    line.dashes = dashes;
    const uint8_t* p = data + 14 + 4 * dashCount;
    Matrix m{le32(p), le32(p + 4), le32(p + 8), le32(p + 12), le32(p + 16), le32(p + 20)};
    int32_t x0 = le16(p + 24), y0 = le16(p + 26);
    int32_t w = le16(p + 28) & 127, h = le16(p + 30) & 127;
    const IntRect clip{x0, y0, x0 + w, y0 + h};
    ArenaPathPointList points(&app, &rc.arena(), 32);
    for (size_t i = header; i + 9 <= size; i += 9) {
      points.appendPoint(le32(data + i), le32(data + i + 4), data[i + 8] & 3);
    }
    raster::PaintBox box{clip.x0, clip.y0, clip.x1, clip.y1, clip.x0, clip.x1};
    raster::RasterBuffer plane;
    raster::RasterBuffer::create(&plane, &rc, &rc.arena(), clip,
                                 imaging::PixelLayout(-1, 2, 0, 0, 0, 0), true);
    const raster::PlaneDescriptor* dst[3] = {plane.writePlanes[0], nullptr, nullptr};
    raster::Compositor::createLayer(
        &rc, box, dst, nullptr,
        raster::createStrokeCoverage(&rc, box, points.begin(), points.end(), line, m));
    ArenaPathPointList outline(&app, &rc.arena(), 64);
    raster::strokeOutline(&rc, points.begin(), points.end(), line, m, &clip, &outline);
    raster::PixelSource* exact = rc.create<imaging::RasterTarget>(
        &rc, box, outline.begin(), outline.end(), Matrix::identity(), 0);
    raster::Compositor::createLayer(&rc, box, dst, nullptr, exact);
  } catch (const error&) {
  }
  return 0;
}
