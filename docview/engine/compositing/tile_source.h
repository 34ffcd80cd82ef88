// A tile repeated over the plane as a pixel source: the colour (premultiplied)
// and alpha planes of one rendered tile, laid out again every step in tile
// pixels. Each device pixel is the mean of samples x samples tile pixels
// found at evenly spread points inside it, mapped into the tile through the
// device-to-tile matrix and reduced modulo the steps (a box filter over the
// device pixel when the tile is finer than the device); tile pixels beyond
// the tile (when the step is larger than the tile) are transparent. Raster
// arena; engine mutex held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"

namespace lumora {
namespace raster {

struct TileGeometry {
  double toTile[6];    // device to tile pixels: x' = a x + c y + e, y' = b x + d y + f
  double stepX, stepY;  // tile pixels from one tile to the next (at least the tile size)
  int32_t samples;      // per device pixel in each direction (1..4)
};

class TileSource final : public PixelSource {
 public:
  // colour holds components values per pixel, alpha one; both cover tile
  // (x0 = y0 = 0). box gives the columns of the runs asked for.
  TileSource(RasterContext* context, const PaintBox& box, const PlaneDescriptor* colour,
             const PlaneDescriptor* alpha, const IntRect& tile, int32_t components, const TileGeometry& geometry);
  void setRow(int32_t y) override { row_ = y; }
  void nextRow() override { ++row_; }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}

 private:
  // Copies the tile pixels of [x, xEnd) of the current row (copies_ set).
  void copyRun(int32_t x, int32_t xEnd);
  // Where the pixels of a tile plane lie.
  struct TileAddressing {
    const uint8_t* data = nullptr;
    ptrdiff_t origin = 0;  // offset of pixel (0, 0)'s first component
    ptrdiff_t pixelStep = 0, rowStride = 0, componentStep = 0;
    const uint8_t* at(int32_t x, int32_t y) const { return data + (origin + rowStride * y + pixelStep * x); }
  };
  static TileAddressing addressing(const PlaneDescriptor* plane);
  // Whether alpha and three colour components share four-byte records:
  // B, G, R and alpha in memory order, colour addressed from R downward.
  static bool bgraRecords(const TileAddressing& alpha, const TileAddressing& colour);
  // Whether every record's offset from the first fits in 32 bits.
  static bool recordOffsetsFit(const TileAddressing& alpha, const IntRect& tile);
  // Whether tile positions and the record row stride fit in 16 bits (signed),
  // so that record offsets can be formed by 16-bit pair multiplies.
  static bool recordOffsetsFit16(const TileAddressing& alpha, const IntRect& tile);
  // The means of the samples of [x, xEnd) of the current row, N components;
  // kRecords: three colour components and alpha in one four-byte record
  // (B, G, R, alpha from its first byte), summed two components to a word.
  template <int32_t N, bool kRecords>
  void sampleRun(int32_t x, int32_t xEnd);
  // Adds tile pixel (tx, ty) into sum (alpha last).
  template <int32_t N>
  static void addSample(const TileAddressing& alpha, const TileAddressing& colour, int32_t tx, int32_t ty,
                        int32_t* sum);

  const PlaneDescriptor* colour_;
  const PlaneDescriptor* alpha_;
  IntRect tile_;
  int32_t components_;
  TileGeometry g_;
  int32_t stepX_, stepY_;  // the steps rounded, for wrapping whole pixels
  // One sample through a whole-pixel translation: tile pixels are copied.
  bool copies_ = false;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t row_ = 0;
  // Three components: the tile in four-byte records (bgraRecords, offsets
  // in 32 bits).
  bool tileRecords_ = false;
  // The records' offsets also fit the 16-bit form (recordOffsetsFit16).
  bool narrowRecords_ = false;
  // The tile offsets of the samples from a pixel's corner (samples x
  // samples of them, row by row), and the extremes of each.
  double du_[16] = {};
  double dv_[16] = {};
  double duLow_ = 0, duHigh_ = 0, dvLow_ = 0, dvHigh_ = 0;
  // The output rows: three components in four-byte records (colourRow_
  // holds them, recordAlpha_ is their alpha byte), otherwise a colour and
  // an alpha row.
  PixelBufferView colourRow_;
  PixelBufferView alphaRow_;
  PlaneLayout recordAlphaLayout_{};
  PlaneDescriptor recordAlpha_{};
  PlaneSet set_;
};

}  // namespace raster
}  // namespace lumora
