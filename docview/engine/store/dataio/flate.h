// Flate (zlib) filter in both directions and the PNG/TIFF predictor stage
// that undoes row predictors on decoded data.
#pragma once

#include <zlib.h>

#include "engine/store/dataio/filter.h"

namespace lumora {
namespace dataio {

// Inflates (or deflates) its upstream. zlib's memory comes from the engine
// heap and is counted per filter. Damaged compressed data ends the output
// quietly; zlib out of memory is runtime error 0.
class FlateFilter final : public Filter {
 public:
  FlateFilter(const BlockSourceRef& head, bool encode);
  ~FlateFilter() override;
  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override {
    return 64 + zlibBytes_ + static_cast<uint32_t>(sizeof(z_stream));
  }

  uint32_t zlibBytes_ = 0;

 private:
  bool encode_;
  bool finishing_ = false;
  z_stream* zs_ = nullptr;
};

// Undoes PNG predictors (10-15, per-row tag) or TIFF predictor 2.
class PredictorFilter final : public Filter {
 public:
  // Runtime error 2 for an unsupported predictor, Columns <= 0, Colors
  // outside 1..4 or BitsPerComponent not 1, 2, 4, 8 or 16; 6 when the row
  // size overflows.
  PredictorFilter(const BlockSourceRef& head, int32_t predictor, int32_t columns, int32_t bpc,
                  int32_t colors);
  ~PredictorFilter() override;
  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 132 + 2 * (rowBytes_ + 20); }

 private:
  bool png_;
  int32_t bpc_;
  uint32_t bytesPerPixel_;
  uint32_t rowBytes_;
  uint32_t encodedRow_;
  uint32_t position_ = 0;
  uint8_t tag_ = 0;
  uint32_t component_ = 0;
  uint32_t running_[4] = {0, 0, 0, 0};
  uint8_t firstHalf_ = 0;
  uint8_t* prev_;
  uint8_t* cur_;
};

// Registry factories.
void makeFlateDecodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms,
                           bool abbreviations, void* extra);
void makeFlateEncodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms,
                           bool abbreviations, void* extra);

}  // namespace dataio
}  // namespace lumora
