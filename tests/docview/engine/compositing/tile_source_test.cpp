#include "engine/compositing/tile_source.h"

#include <algorithm>
#include <cmath>

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::OwnedPlane;
using rastertest::RasterFixture;

constexpr int32_t kTileW = 5, kTileH = 3, kComponents = 3;

// The tile pixel at tile position (u, v) reduced modulo the steps, added
// into sum (alpha last): one sample as the source's box filter defines it.
void referenceSample(const OwnedPlane& colour, const OwnedPlane& alpha, const TileGeometry& g, double u, double v,
                     int32_t* sum) {
  // One step first: a position a hair below 0 comes back at 0, not at the
  // step (which rounding in u - step * floor(u / step) could give).
  const auto reduce = [](double t, double step) {
    if (t < 0) t += step;
    if (t >= step) t -= step;
    return t >= 0 && t < step ? t : t - step * std::floor(t / step);
  };
  u = reduce(u, g.stepX);
  v = reduce(v, g.stepY);
  if (!(u >= 0 && v >= 0 && u < kTileW && v < kTileH)) return;
  const int32_t x = static_cast<int32_t>(u), y = static_cast<int32_t>(v);
  sum[kComponents] += alpha.bytes[static_cast<size_t>(y * kTileW + x)];
  for (int32_t i = 0; i < kComponents; ++i) sum[i] += colour.bytes[static_cast<size_t>((y * kTileW + x) * 3 + i)];
}

// Every device pixel of a window is the rounded mean of its samples,
// whichever matrix (axis-aligned or turned), sample count and step, also
// left of and above the origin and where the step leaves a transparent gap;
// the tile in planes of its own and in four-byte records (B, G, R, alpha,
// as page groups store them). A whole-pixel shift with one sample copies
// the tile pixels.
TEST_F(RasterFixture, TilePixelsAreTheMeansOfTheirSamples) {
  OwnedPlane colour(IntRect{0, 0, kTileW, kTileH}, PlaneLayout{3, 0, 1, 3, 3 * kTileW, 0}, 3 * kTileW * kTileH, 0);
  OwnedPlane alpha(IntRect{0, 0, kTileW, kTileH}, PlaneLayout{-1, 0, 1, 1, kTileW, 0}, kTileW * kTileH, 0);
  for (int32_t i = 0; i < kTileW * kTileH; ++i) {
    const uint8_t a = static_cast<uint8_t>(40 + i * 14);
    alpha.bytes[static_cast<size_t>(i)] = a;
    for (int32_t k = 0; k < kComponents; ++k) colour.bytes[static_cast<size_t>(i * 3 + k)] = static_cast<uint8_t>(a * (k + 1) / 4);
  }
  OwnedPlane records(IntRect{0, 0, kTileW, kTileH}, PlaneLayout{3, 2, -1, 4, 4 * kTileW, 0}, 4 * kTileW * kTileH, 0);
  const PlaneLayout recordAlphaLayout{-1, 3, 0, 4, 4 * kTileW, 0};
  const PlaneDescriptor recordAlpha{records.bytes.data(), &records.rect, &recordAlphaLayout};
  for (int32_t i = 0; i < kTileW * kTileH; ++i) {
    for (int32_t k = 0; k < kComponents; ++k)
      records.bytes[static_cast<size_t>(i * 4 + 2 - k)] = colour.bytes[static_cast<size_t>(i * 3 + k)];
    records.bytes[static_cast<size_t>(i * 4 + 3)] = alpha.bytes[static_cast<size_t>(i)];
  }
  struct Storage {
    const PlaneDescriptor* colour;
    const PlaneDescriptor* alpha;
  } const storages[] = {{&colour.desc, &alpha.desc}, {&records.desc, &recordAlpha}};
  struct Case {
    TileGeometry g;
  } cases[] = {
      {{{1.71, 0, 0, 1.33, -0.41, 2.23}, 5, 3, 4}},    // scaled, the tiles abut
      {{{0.61, 0, 0, -0.83, 3.07, -7.93}, 7, 4.5, 2}},  // flipped, gaps after the tile
      {{{1.2, 0.5, -0.4, 1.1, 0.3, 0.2}, 5, 3, 4}},  // turned
      {{{2.51, -0.77, 0.93, 2.03, -11.1, 4.03}, 6.5, 3, 3}},  // turned, a gap in x
      {{{1.3, 0.6, -0.6, 1.3, 0.7, -2.1}, 7.5, 5, 4}},  // turned, gaps both ways
      {{{0.4, 0.15, -0.15, 0.4, 0.2, 0.1}, 5.5, 4, 4}},  // turned and finer than the tile, small gaps
      {{{1, 0, 0, 1, -3, 2}, 7, 4, 1}},  // whole-pixel shift: tile pixels copied, gaps both ways
      {{{1, 0, 0, 1, 12, -1}, 5, 3, 1}},  // whole-pixel shift, the tiles abut
  };
  const PaintBox box{-6, -5, 9, 7, -6, 9};
  for (const Storage& storage : storages)
  for (const Case& c : cases) {
    TileSource source(&rc, box, storage.colour, storage.alpha, IntRect{0, 0, kTileW, kTileH}, kComponents, c.g);
    const int32_t n = c.g.samples;
    const double* m = c.g.toTile;
    // Whole rows, and one pixel at a time (the source's other way for
    // short runs).
    for (const int32_t runLength : {box.x1 - box.x0, 1}) {
      for (int32_t y = box.y0; y < box.y1; ++y) {
        source.setRow(y);
        for (int32_t x = box.x0; x < box.x1; ++x) {
          const int32_t runEnd = std::min(x + runLength, box.x1);
          if ((x - box.x0) % runLength == 0) {
            ASSERT_EQ(source.prepareRun(x, runEnd), runEnd);
          }
          const PlaneSet& out = source.planeSets[source.activePlaneSet];
          // The pixel's corner reduced into the first tile, then each sample's
          // offset from it, in the source's order of operations.
          double u = m[0] * x + m[2] * y + m[4], v = m[1] * x + m[3] * y + m[5];
          u -= c.g.stepX * std::floor(u / c.g.stepX);
          v -= c.g.stepY * std::floor(v / c.g.stepY);
          int32_t sum[kComponents + 1] = {};
          for (int32_t sy = 0; sy < n; ++sy) {
            for (int32_t sx = 0; sx < n; ++sx) {
              const double ox = (sx + 0.5) / n, oy = (sy + 0.5) / n;
              referenceSample(colour, alpha, c.g, u + (m[0] * ox + m[2] * oy), v + (m[1] * ox + m[3] * oy), sum);
            }
          }
          const int32_t total = n * n;
          const int32_t a = (sum[kComponents] + total / 2) / total;
          ASSERT_EQ(*out.alpha->at(x), a) << "pixel " << x << "," << y << " case " << (&c - cases) << " storage "
                                          << (&storage - storages);
          for (int32_t i = 0; i < kComponents; ++i) {
            const int32_t value = std::min(a, (sum[i] + total / 2) / total);
            ASSERT_EQ(out.colour->at(x)[i * out.colour->layout->componentStep], value)
                << "pixel " << x << "," << y << " component " << i;
          }
        }
      }
    }
  }
}

// Tiles in four-byte records whose rows lie up to 32764 bytes apart (record
// offsets in 16-bit parts) and one row further (32768, the wider form):
// turned sixteen-sample pixels near the tile's last column and row, inside
// it and wrapping, are the rounded means of their samples.
TEST_F(RasterFixture, WideRecordTilesAreSampledAcrossTheirWholeWidth) {
  constexpr int32_t kRows = 4;
  for (const int32_t width : {8191, 8192}) {
    const int32_t stride = 4 * width;
    OwnedPlane records(IntRect{0, 0, width, kRows}, PlaneLayout{3, 2, -1, 4, stride, 0},
                       static_cast<size_t>(stride) * kRows, 0);
    uint32_t seed = 12345;
    for (size_t i = 0; i < records.bytes.size(); i += 4) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t a = static_cast<uint8_t>(seed >> 24);
      for (int32_t k = 0; k < 3; ++k) {
        records.bytes[i + static_cast<size_t>(k)] = static_cast<uint8_t>((seed >> (4 + 5 * k)) % (a + 1u));
      }
      records.bytes[i + 3] = a;
    }
    const PlaneLayout alphaLayout{-1, 3, 0, 4, stride, 0};
    const PlaneDescriptor alpha{records.bytes.data(), &records.rect, &alphaLayout};
    const TileGeometry g{{0.9, 0.5, -0.4, 0.8, width - 11.3, 0.7}, static_cast<double>(width), kRows, 4};
    const PaintBox box{-4, -3, 14, 4, -4, 14};
    TileSource source(&rc, box, &records.desc, &alpha, IntRect{0, 0, width, kRows}, 3, g);
    const double* m = g.toTile;
    for (int32_t y = box.y0; y < box.y1; ++y) {
      source.setRow(y);
      ASSERT_EQ(source.prepareRun(box.x0, box.x1), box.x1);
      const PlaneSet& out = source.planeSets[source.activePlaneSet];
      for (int32_t x = box.x0; x < box.x1; ++x) {
        double u = m[0] * x + m[2] * y + m[4], v = m[1] * x + m[3] * y + m[5];
        u -= g.stepX * std::floor(u / g.stepX);
        v -= g.stepY * std::floor(v / g.stepY);
        int32_t sum[4] = {};
        for (int32_t sy = 0; sy < 4; ++sy) {
          for (int32_t sx = 0; sx < 4; ++sx) {
            const double ox = (sx + 0.5) / 4, oy = (sy + 0.5) / 4;
            double tu = u + (m[0] * ox + m[2] * oy), tv = v + (m[1] * ox + m[3] * oy);
            tu -= g.stepX * std::floor(tu / g.stepX);
            tv -= g.stepY * std::floor(tv / g.stepY);
            const int32_t offset = static_cast<int32_t>(tv) * stride + 4 * static_cast<int32_t>(tu);
            const uint8_t* p = &records.bytes[static_cast<size_t>(offset)];
            for (int32_t i = 0; i < 3; ++i) sum[i] += p[2 - i];
            sum[3] += p[3];
          }
        }
        const int32_t a = (sum[3] + 8) / 16;
        ASSERT_EQ(*out.alpha->at(x), a) << "pixel " << x << "," << y << " width " << width;
        for (int32_t i = 0; i < 3; ++i) {
          ASSERT_EQ(out.colour->at(x)[i * out.colour->layout->componentStep], std::min(a, (sum[i] + 8) / 16))
              << "pixel " << x << "," << y << " component " << i << " width " << width;
        }
      }
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
