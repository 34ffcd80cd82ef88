// Image scanners: device rows of an image already brought into a planar
// buffer. Each device pixel centre maps back through the inverse image
// matrix and either copies the nearest buffer pixel or combines buffer
// pixels under a separable filter. Image scanners clamp at the image; cell
// scanners (tiling cells) may wrap by a period. Raster arena; rendering
// thread only.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/raster/image_gather.h"
#include "engine/raster/resampling_filter.h"

namespace lumora {
namespace imaging {

// What a scanner is built over.
struct ScannerRequest {
  Matrix matrix;               // buffer samples to device
  IntRect clipBounds;          // device pixels the scanner may be asked for
  IntRect imageBounds;         // samples of the image inside the buffer
  const raster::PlaneDescriptor* buffer;  // planar: one plane per component, pixel step 1
  const IntRect* targetClip;   // the target's clip box, or null
  // Tiling cells: the tile origin and period in buffer samples (16.16);
  // a period of 0 in both means an image (no wrapping).
  Fixed tileOriginX = 0, tileOriginY = 0;
  Fixed periodX = 0, periodY = 0;
};

class ImageScanner {
 public:
  virtual ~ImageScanner() = default;
  // Writes pixels [x0, x1) of device row y into the output row.
  virtual void scanRow(int32_t y, int32_t x0, int32_t x1) = 0;
  // 8 x output width + 128 for filtered scanners, 0 for nearest ones.
  virtual uint32_t scratchBytes() const = 0;
  uint32_t workBytes() const;

  // The output row: one plane per component, pixel step 1, over outputRect.
  uint8_t* outputRow = nullptr;
  IntRect outputRect{0, 0, 0, 0};
  raster::PlaneLayout outputLayout{};
  int32_t planes = 0;

  // Sets up the shared state; runtime error 2 when the matrix cannot be
  // inverted, 6 when the work area does not fit 32 bits.
  void prepare(raster::RasterContext* context, const ScannerRequest& request);

 protected:
  ImageScanner() = default;
  // Buffer sample position (16.16) of device pixel (x, y)'s centre.
  void map(int32_t x, int32_t y, int64_t* X, int64_t* Y) const;

  Matrix inverse_{};
  Fixed originX_ = 0, originY_ = 0;
  IntRect bufferRect_{};
  IntRect image_{};
  const uint8_t* base_ = nullptr;
  int32_t rowStride_ = 0;
  int32_t planeStride_ = 0;
  int32_t outPlaneStride_ = 0;
  uint8_t rotated_ = 0;
  uint8_t firstRow_ = 1;
  uint8_t strict_ = 1;
  uint8_t wrap_ = 0;  // cell scanners with a tiling period
  Fixed tileOriginX_ = 0, tileOriginY_ = 0, periodX_ = 0, periodY_ = 0;
  int32_t lastX0_ = 0, lastX1_ = 0;

  // Position v (16.16) moved by whole periods to lie at or after origin
  // and before origin + period; v itself without a period.
  static int64_t wrapped(int64_t v, Fixed origin, Fixed period);
  Fixed filterScale_ = kFixedOne;
};

class NearestImageScanner final : public ImageScanner {
 public:
  NearestImageScanner(raster::RasterContext* context, const ScannerRequest& request, bool strict);
  void scanRow(int32_t y, int32_t x0, int32_t x1) override;
  uint32_t scratchBytes() const override { return 0; }
};

class FilteredImageScanner final : public ImageScanner {
 public:
  // kind: the resampling filter kind (3 for images).
  FilteredImageScanner(raster::RasterContext* context, const ScannerRequest& request, int32_t kind,
                       int32_t variant, bool strict);
  void scanRow(int32_t y, int32_t x0, int32_t x1) override;
  uint32_t scratchBytes() const override;
  // False when the kernel would reach outside the buffer: nothing is drawn.
  bool canServe() const { return gather_ != nullptr; }
  const ResamplingFilter& filter() const { return filter_; }
  // Buffer samples the kernel reads left/above and right/below a sample.
  static void reach(const ResamplingFilter& filter, int32_t* before, int32_t* after);
  // Set when the column sums over row sums (or a rotated gather's whole
  // sums) cannot leave 32 bits, which are then summed in 32-bit lanes
  // (cleared: in 64 bits, one by one).
  uint8_t narrowSums = 0;
  // Set where a buffer row's x taps may be summed eight bytes at a time
  // (cleared: tap by tap).
  uint8_t eightByteRows = 1;

 private:
  void computeTaps(int32_t y, int32_t x0, int32_t x1);
  ResamplingFilter filter_{};
  WeightTable table_{};
  GatherRoutine gather_ = nullptr;
  GatherCoordinate* positions_ = nullptr;
  // Unrotated: each column's first x tap (buffer column) and x phase, by
  // column from outputRect.x0, held for [columnsLow_, columnsHigh_).
  int32_t* xOffsets_ = nullptr;
  int16_t* xPhases_ = nullptr;
  int32_t columnsLow_ = 0, columnsHigh_ = 0;
  int32_t before_ = 0, after_ = 0;
  // Per phase, the tap its weight row copies unchanged (identityTap), or -1.
  int8_t* identity_ = nullptr;
  // Unrotated rows: every x tap row is an identity reaching consecutive
  // buffer columns, the first at columnOffset_ (with the row's first tap
  // row); rowIdentity_ is the y phase's identity tap or -1.
  bool columnsCopy_ = false;
  int32_t columnOffset_ = 0;
  int32_t rowIdentity_ = -1;
  int16_t rowPhase_ = 0;
  // Unrotated weighted gathers of sumTaps_ taps: a buffer row's sums along
  // the x taps of each output column, kept per plane in sumTaps_ slots (a
  // row's slot: the row modulo sumTaps_), so rows that neighbouring output
  // rows share are summed once.
  struct RowSumSlot {
    int32_t* sums;      // one word per output column
    int32_t row;        // buffer row held, or -1
    int32_t low, high;  // columns [low, high) held (from outputRect.x0)
  };
  void gatherThroughRowSums(int32_t plane, const uint8_t* base, int32_t x0, int32_t count, uint8_t* out);
  int32_t sumTaps_ = 0;  // 0: not used
  RowSumSlot* rowSlots_ = nullptr;
  int32_t firstTapRow_ = 0;  // buffer row of the row's first y tap
  int16_t* eightWeights_ = nullptr;  // SSE2: x weights padded to 8 per phase
  // SSE2, rotated: the tap count of gatherEightWide where its bound holds
  // (else 0), and whether the row's samples all have eight bytes from
  // their first x tap within the buffer row.
  int32_t wideTaps_ = 0;
  int16_t* yPairs_ = nullptr;  // pairWeightRows of the table
  bool wideRow_ = false;
};

// The scanner of one draw, as the compositor reads it.
struct ScanRecord {
  ImageScanner* scanner;
  uint8_t flag;
  const uint8_t* bufferBase;
  IntRect bufferRect;
  const raster::PlaneDescriptor* view;
  MemoryContext* arena;
};

// The scanners of tiling cells: the same scanners, wrapping positions
// outside the cell by its period instead of clamping (never strict).
typedef NearestImageScanner NearestCellScanner;
typedef FilteredImageScanner FilteredCellScanner;

// The scanner for a buffer: the filtered one first, the nearest one when
// the filtered one cannot serve.
ImageScanner* chooseImageScanner(raster::RasterContext* context, const ScannerRequest& request,
                                 int32_t kind, int32_t variant, bool strict);

}  // namespace imaging
}  // namespace lumora
