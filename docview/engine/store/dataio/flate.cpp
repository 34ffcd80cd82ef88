/*
 * Decompresses or compresses through zlib and undoes row prediction. makeFlate puts a FlateFilter
 * on the chain head and, when decoding with a predictor other than 1, a PredictorFilter above it
 * that pulls the inflated bytes. Both keep their progress between decode calls, because a call may
 * stop in the middle of an input block or a row. The zlib callbacks find their filter through
 * opaque, which ties the z_stream to that object's address.
 */
#include "engine/store/dataio/flate.h"

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace dataio {

namespace {

// Returning Z_NULL for an overflowing product or a full heap lets zlib report Z_MEM_ERROR itself.
// The blockSize added here is what zlibFree takes off again, so the tally stays balanced.
voidpf zlibAlloc(voidpf opaque, uInt items, uInt size) {
  FlateFilter* f = static_cast<FlateFilter*>(opaque);
  uint32_t n = 0;
  if (!safeMul32(items, size, &n)) return Z_NULL;
  void* p = f->heap()->tryAllocate(n == 0 ? 1 : n);
  if (p != nullptr) f->zlibBytes_ += Heap::blockSize(p);
  return p;
}

void zlibFree(voidpf opaque, voidpf p) {
  if (p == Z_NULL) return;
  FlateFilter* f = static_cast<FlateFilter*>(opaque);
  f->zlibBytes_ -= Heap::blockSize(p);
  f->heap()->free(p);
}

}  // namespace

FlateFilter::FlateFilter(const BlockSourceRef& head, bool encode) : Filter(head), encode_(encode) {
  zs_ = static_cast<z_stream*>(heap_->allocate(sizeof(z_stream)));
  std::memset(zs_, 0, sizeof(z_stream));
  zs_->zalloc = zlibAlloc;
  zs_->zfree = zlibFree;
  zs_->opaque = this;
  int r = encode_ ? deflateInit_(zs_, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, sizeof(z_stream))
                  : inflateInit_(zs_, ZLIB_VERSION, sizeof(z_stream));
  // The destructor does not run after a throw here, so zs_ is freed by hand.
  if (r != Z_OK) {
    heap_->free(zs_);
    zs_ = nullptr;
    throwRuntimeError(r == Z_MEM_ERROR ? kErrOutOfMemory : kErrEnvironment);
  }
}

FlateFilter::~FlateFilter() {
  if (zs_ != nullptr) {
    if (encode_)
      deflateEnd(zs_);
    else
      inflateEnd(zs_);
    heap_->free(zs_);
  }
}

// finishing_ has to fall too, or decode would never fetch from the restarted upstream.
void FlateFilter::reset() {
  Filter::reset();
  finishing_ = false;
  int r = encode_ ? deflateReset(zs_) : inflateReset(zs_);
  if (r == Z_MEM_ERROR) throwRuntimeError(kErrOutOfMemory);
}

uint32_t FlateFilter::decode(uint8_t* buffer, uint32_t max) {
  if (endFlag_) return 0;
  zs_->next_out = buffer;
  zs_->avail_out = max;
  for (;;) {
    if (in_ == inEnd_ && !finishing_) {
      nextInputBlock();
      // The upstream's end is not yet ours: zlib may still hold output.
      if (endFlag_) {
        endFlag_ = 0;
        finishing_ = true;
      }
    }
    zs_->next_in = const_cast<Bytef*>(in_);
    zs_->avail_in = static_cast<uInt>(inEnd_ - in_);
    int r;
    if (encode_)
      r = deflate(zs_, finishing_ ? Z_FINISH : Z_SYNC_FLUSH);
    else
      r = inflate(zs_, Z_SYNC_FLUSH);
    // When the output fills first, the unread input stays for the next call.
    in_ = zs_->next_in;
    // avail_out is set once before the loop, so this is the total over all turns of this call.
    uint32_t produced = max - zs_->avail_out;
    if (r == Z_OK || r == Z_STREAM_END) {
      if (r == Z_STREAM_END) endFlag_ = 1;
      if (endFlag_ || produced > 0) return produced;
      continue;
    }
    if (r == Z_MEM_ERROR) throwRuntimeError(kErrOutOfMemory);
    // Damaged data ends here, and so does truncated data: with finishing_ set and no input left,
    // inflate returns Z_BUF_ERROR. Bytes already produced are still delivered.
    endFlag_ = 1;
    return produced;
  }
}

PredictorFilter::PredictorFilter(const BlockSourceRef& head, int32_t predictor, int32_t columns,
                                 int32_t bpc, int32_t colors)
    : Filter(head), bpc_(bpc), prev_(nullptr), cur_(nullptr) {
  // A value from 10 to 15 only selects PNG mode; the tag in front of each row picks the actual
  // predictor.
  if (predictor == 2)
    png_ = false;
  else if (predictor >= 10 && predictor <= 15)
    png_ = true;
  else
    throwRuntimeError(kErrBadData);
  if (columns <= 0 || colors < 1 || colors > 4 ||
      !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16))
    throwRuntimeError(kErrBadData);
  // Three colours at 4 bits are 12 bits, so 2 bytes per pixel. With 101 columns that is 1212 bits,
  // a row of 152 bytes, or 153 with the PNG tag.
  uint32_t bitsPerPixel = static_cast<uint32_t>(colors * bpc);
  bytesPerPixel_ = (bitsPerPixel + 7) / 8;
  uint32_t rowBits = checkedMulSize(bitsPerPixel, static_cast<uint32_t>(columns)).value;
  rowBytes_ = checkedAddSize(rowBits, 7).value / 8;
  encodedRow_ = png_ ? checkedAddSize(rowBytes_, 1).value : rowBytes_;
  prev_ = static_cast<uint8_t*>(heap_->allocate(rowBytes_));
  try {
    cur_ = static_cast<uint8_t*>(heap_->allocate(rowBytes_));
  } catch (...) {
    heap_->free(prev_);
    throw;
  }
  std::memset(prev_, 0, rowBytes_);
  std::memset(cur_, 0, rowBytes_);
}

PredictorFilter::~PredictorFilter() {
  heap_->free(prev_);
  heap_->free(cur_);
}

// prev_ must be zero because the first row has no row above it. cur_ may keep old bytes, since
// decode writes each position before reading it as the left neighbour.
void PredictorFilter::reset() {
  Filter::reset();
  std::memset(prev_, 0, rowBytes_);
  position_ = 0;
  component_ = 0;
  std::memset(running_, 0, sizeof running_);
}

uint32_t PredictorFilter::decode(uint8_t* out, uint32_t max) {
  uint32_t n = 0;
  // Two free bytes are required because a 16-bit sample is written whole. With 8-bit data and a
  // max of 4096 the call therefore stops at 4095.
  while (max - n >= 2) {
    if (in_ == inEnd_) {
      if (endFlag_) break;
      nextInputBlock();
      continue;
    }
    uint8_t raw = *in_++;
    if (png_) {
      if (position_ == 0) {
        if (raw > 4) throwRuntimeError(kErrBadData);
        tag_ = raw;
        position_ = 1;
        continue;
      }
      uint32_t i = position_ - 1;
      uint32_t left = i >= bytesPerPixel_ ? cur_[i - bytesPerPixel_] : 0;
      uint32_t up = prev_[i];
      uint32_t upLeft = i >= bytesPerPixel_ ? prev_[i - bytesPerPixel_] : 0;
      uint32_t v = raw;
      switch (tag_) {
        case 1: v += left; break;
        case 2: v += up; break;
        case 3: v += (left + up) / 2; break;
        case 4: {
          // Paeth predictor: takes the neighbour closest to left + up - upLeft. For 10, 20 and 12
          // the estimate is 18 and the distances are 8, 2 and 6, so up wins. Ties go to left
          // first, then up.
          int p = static_cast<int>(left + up) - static_cast<int>(upLeft);
          int pa = p > static_cast<int>(left) ? p - static_cast<int>(left) : static_cast<int>(left) - p;
          int pb = p > static_cast<int>(up) ? p - static_cast<int>(up) : static_cast<int>(up) - p;
          int pc = p > static_cast<int>(upLeft) ? p - static_cast<int>(upLeft)
                                                : static_cast<int>(upLeft) - p;
          v += (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
          break;
        }
        default: break;
      }
      cur_[i] = static_cast<uint8_t>(v);
      out[n++] = static_cast<uint8_t>(v);
      if (++position_ == encodedRow_) {
        uint8_t* t = prev_;
        prev_ = cur_;
        cur_ = t;
        position_ = 0;
      }
      continue;
    }
    if (bpc_ == 8) {
      // Each component has its own running sum: with three colours, 10 20 30 5 5 5 comes out as 10
      // 20 30 15 25 35.
      uint32_t v = (raw + running_[component_]) & 0xFF;
      running_[component_] = v;
      component_ = (component_ + 1) % bytesPerPixel_;
      out[n++] = static_cast<uint8_t>(v);
    } else if (bpc_ == 16) {
      // component_ counts bytes here: its low bit tells the high half from the low one, and
      // component_ / 2 is the colour.
      if ((component_ & 1) == 0) {
        firstHalf_ = raw;
      } else {
        uint32_t& run = running_[component_ / 2];
        run = (run + (static_cast<uint32_t>(firstHalf_) << 8 | raw)) & 0xFFFF;
        out[n++] = static_cast<uint8_t>(run >> 8);
        out[n++] = static_cast<uint8_t>(run);
      }
      component_ = (component_ + 1) % bytesPerPixel_;
    } else {
      throwRuntimeError(kErrUnsupported);
    }
    // Differences start afresh on each row, so the sums must not cross its end.
    if (++position_ == encodedRow_) {
      position_ = 0;
      component_ = 0;
      std::memset(running_, 0, sizeof running_);
    }
  }
  return n;
}

namespace {

void makeFlate(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
               bool encode) {
  Heap* heap = head->heap();
  // The head is replaced before parms is checked, so a throw further down leaves the flate stage
  // in place.
  BlockSourceRef flate(heap->create<FlateFilter>(*head, encode), heap);
  *head = flate;
  if (parms.type() == pdf::kNull) return;
  if (parms.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  pdf::DictionaryHandle d(parms);
  int32_t predictor = pdf::Dictionary::getIntegerOr(d, "Predictor", 1);
  if (predictor == 1 || encode) return;  // no predictor encoder: the request is ignored
  int32_t columns = pdf::Dictionary::getIntegerOr(d, "Columns", 1);
  pdf::ObjectHandle bpcValue =
      pdf::Dictionary::getWithAbbreviation(d, pdf::kAbbrevBitsPerComponent, abbreviations);
  int32_t bpc = 8;
  if (bpcValue.type() != pdf::kNull) {
    if (bpcValue.type() != pdf::kInteger) throwRuntimeError(kErrBadData);
    bpc = bpcValue.value->i;
  }
  int32_t colors = pdf::Dictionary::getIntegerOr(d, "Colors", 1);
  BlockSourceRef pred(heap->create<PredictorFilter>(*head, predictor, columns, bpc, colors), heap);
  *head = pred;
}

}  // namespace

void makeFlateDecodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                           void*) {
  makeFlate(head, parms, abbreviations, false);
}

void makeFlateEncodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                           void*) {
  makeFlate(head, parms, abbreviations, true);
}

}  // namespace dataio
}  // namespace lumora
