/*
 * Walks a decoded stream row by row, with the row size in bytes derived from the region's width
 * and the bits per pixel. The stream stays at the start of the row last returned and moves on only
 * at the next call, which keeps that row's pointer usable.
 */
#include "engine/store/pdf/image_rows.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace pdf {

namespace {
const int32_t kRowCost = 100000;
}

ImageRowReader::ImageRowReader(AppContext* context, const dataio::BlockSourceRef& source,
                               const ImageGeometry& g)
    : context_(context), stream_(source) {
  if (g.width < 0 || g.height < 0 || g.components < 0 || g.bitsPerComponent < 0)
    throwRuntimeError(kErrBadData);
  bitsPerPixel_ = checkedMulSize(static_cast<uint32_t>(g.components),
                                 static_cast<uint32_t>(g.bitsPerComponent))
                      .value;
  region_ = {0, 0, g.width, g.height};
  rowBytes_ = bytesFor(g.width);
}

ImageRowReader::~ImageRowReader() {
  if (padding_ != nullptr) context_->heap.free(padding_);
}

uint32_t ImageRowReader::bytesFor(int32_t width) const {
  if (width < 0) throwRuntimeError(kErrBadData);
  // Rows are rounded up to whole bytes: 10 pixels of 12 bits take 15 bytes, 5 pixels of 1 bit take
  // 1.
  uint32_t bits = checkedMulSize(static_cast<uint32_t>(width), bitsPerPixel_).value;
  return checkedAddSize(bits, 7).value >> 3;
}

int32_t ImageRowReader::setRegion(const ImageRegion& r) {
  // Computed first, so a width that fails leaves the old region and row size in place.
  uint32_t bytes = bytesFor(r.width);
  region_ = r;
  rowBytes_ = bytes;
  return region_.left;
}

const uint8_t* ImageRowReader::nextRow() {
  if (firstRow_)
    firstRow_ = false;
  else
    stream_.advance(rowBytes_);
  dataio::Window w = stream_.peekContiguous(rowBytes_);
  const uint8_t* row = w.ptr;
  if (w.count < rowBytes_) {
    // A buffer already present means a short row was handed out before.
    if (padding_ != nullptr) throwRuntimeError(kErrBadData);
    padding_ = static_cast<uint8_t*>(context_->heap.allocate(rowBytes_ == 0 ? 1 : rowBytes_));
    if (w.count > 0) std::memcpy(padding_, w.ptr, w.count);
    std::memset(padding_ + w.count, 0, rowBytes_ - w.count);
    row = padding_;
  }
  context_->yieldPoint(kRowCost);
  return row;
}

}  // namespace pdf
}  // namespace lumora
