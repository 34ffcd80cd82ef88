// Hands an image's decoded samples out one packed row at a time.
#pragma once

#include <cstdint>

#include "engine/store/dataio/data_stream.h"

namespace lumora {
class AppContext;

namespace pdf {

struct ImageRegion {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

struct ImageGeometry {
  int32_t width;
  int32_t height;
  int32_t components;
  int32_t bitsPerComponent;
};

// Reads rows from a decoded block source. A row is returned in place when it
// lies inside one block; the pointer stays valid until the next call. Data
// that ends early gives one zero-padded row, then runtime error 2. Each row
// spends 100,000 units of the engine's yield budget. Runtime error 2 for a
// negative geometry, 6 when the row size does not fit in 32 bits. Engine
// mutex held.
class ImageRowReader {
 public:
  ImageRowReader(AppContext* context, const dataio::BlockSourceRef& source,
                 const ImageGeometry& geometry);
  virtual ~ImageRowReader();
  ImageRowReader(const ImageRowReader&) = delete;
  ImageRowReader& operator=(const ImageRowReader&) = delete;

  virtual const uint8_t* nextRow();
  virtual const ImageRegion* region() const { return &region_; }
  virtual uint32_t rowBytes() const { return rowBytes_; }
  // Stores the region and recomputes the row bytes from its width; returns
  // its left value.
  virtual int32_t setRegion(const ImageRegion& region);

 private:
  uint32_t bytesFor(int32_t width) const;

  AppContext* context_;
  uint8_t* padding_ = nullptr;
  dataio::SourceDataStream stream_;
  uint32_t rowBytes_;
  uint32_t bitsPerPixel_;
  ImageRegion region_;
  bool firstRow_ = true;
};

}  // namespace pdf
}  // namespace lumora
