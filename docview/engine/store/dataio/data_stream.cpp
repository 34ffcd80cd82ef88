/*
 * Serves bytes at an absolute position from a chain of blocks that a derived class supplies
 * through fetchBlock. The view ends at endPtr_, which stands for the absolute position blockEnd_,
 * so endPtr_ - (blockEnd_ - position_) is the read pointer whenever position_ lies in view. The
 * view is normally the current block; a run that crosses blocks is copied into the gather buffer,
 * which is then the view until ensureData returns to the block. An empty block marks the end of
 * data. The bit reader and the white space skippers work through the same peek and consume calls.
 */
#include "engine/store/dataio/data_stream.h"

#include <cstdint>
#include <cstring>

#include "engine/runtime/error.h"
#include "engine/runtime/fixed.h"

namespace lumora {
namespace dataio {

// 0x20 octal digits, 0x00 8 and 9, 0x04 other hex digits and 0xFF, 0x05
// white space, 0x45 end of line, 0x0E delimiters, 0x1E parentheses, 0x1C
// backslash, 0x0C everything else.
static constexpr int8_t classOf(int c) {
  return (c >= '0' && c <= '7')                                      ? 0x20
         : (c == '8' || c == '9')                                    ? 0x00
         : ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 0xFF) ? 0x04
         : (c == 0x00 || c == 0x09 || c == 0x0C || c == 0x20)        ? 0x05
         : (c == 0x0A || c == 0x0D)                                  ? 0x45
         : (c == '%' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
            c == '}')                                                ? 0x0E
         : (c == '(' || c == ')')                                    ? 0x1E
         : (c == '\\')                                               ? 0x1C
                                                                     : 0x0C;
}

#define C4(n) classOf(n), classOf(n + 1), classOf(n + 2), classOf(n + 3)
#define C16(n) C4(n), C4(n + 4), C4(n + 8), C4(n + 12)
#define C64(n) C16(n), C16(n + 16), C16(n + 32), C16(n + 48)
// The index must be 0 to 255, so callers drop the -1 of peekByte before a lookup. Entries are sums
// of class bits: '(' has 0x1E = 0x10 + 0x08 + 0x04 + 0x02.
const int8_t kCharClass[256] = {C64(0), C64(64), C64(128), C64(192)};
#undef C64
#undef C16
#undef C4

DataStream::DataStream(Heap* heap, int32_t start) : heap_(heap), position_(start), blockEnd_(start) {}

DataStream::~DataStream() {
  next_.reset();
  current_.reset();
  freeGather();
}

void DataStream::freeGather() {
  heap_->free(gather_);
  gather_ = nullptr;
  gatherSize_ = 0;
  gatherCapacity_ = 0;
}

// Capacity starts at 64 and doubles until n fits: 200 takes 64, 128, 256. Above 0x40000000 it
// becomes n itself, since doubling could wrap to 0.
void DataStream::reserveGather(uint32_t n) {
  if (n <= gatherCapacity_) return;
  uint32_t cap = gatherCapacity_ < 64 ? 64 : gatherCapacity_;
  while (cap < n) cap = cap > 0x40000000u ? n : cap * 2;
  uint8_t* fresh = static_cast<uint8_t*>(heap_->allocate(cap));
  if (gatherSize_ != 0) std::memcpy(fresh, gather_, gatherSize_);
  heap_->free(gather_);
  gather_ = fresh;
  gatherCapacity_ = cap;
}

// Leaves readPtr_, endPtr_ and blockEnd_ as they were although the block they refer to may now be
// freed, so the caller must set them afterwards.
void DataStream::advanceBlock() {
  BlockRef b = next_ ? static_cast<BlockRef&&>(next_) : fetchBlock();
  next_.reset();
  current_ = static_cast<BlockRef&&>(b);
}

bool DataStream::prefetchNextBlock() {
  if (!next_) next_ = fetchBlock();
  return next_->length > 0;
}

bool DataStream::ensureData(bool required) {
  if (!atEnd_ && position_ < blockEnd_) return true;
  while (!atEnd_) {
    if (gathering_) {
      // The gathered bytes are used up, so the view widens to the whole current block. blockEnd_
      // counted only the gathered_ bytes copied from it: with 5 of 100 copied and blockEnd_ at
      // 205, it becomes 300.
      const uint8_t* base = current_ ? current_->data : nullptr;
      uint32_t len = current_ ? current_->length : 0;
      endPtr_ = base + len;
      blockEnd_ = blockEnd_ - static_cast<int32_t>(gathered_) + static_cast<int32_t>(len);
      gathering_ = false;
      freeGather();
    } else {
      // Skipping is possible only without a prefetched block, because next_ starts exactly at
      // blockEnd_. When skip returns 0, the loop fetches blocks and passes over them until it
      // reaches position_.
      if (!next_ && position_ > blockEnd_) blockEnd_ += skip(position_ - blockEnd_);
      advanceBlock();
      if (current_->length == 0) atEnd_ = true;
      endPtr_ = current_->data + current_->length;
      blockEnd_ += static_cast<int32_t>(current_->length);
    }
    if (position_ < blockEnd_) {
      readPtr_ = endPtr_ - (blockEnd_ - position_);
      return true;
    }
    readPtr_ = endPtr_;
  }
  if (required) throwRuntimeError(kErrBadData);
  return false;
}

void DataStream::dropBuffers() {
  freeGather();
  next_.reset();
  current_.reset();
  readPtr_ = endPtr_ = nullptr;
  gathering_ = false;
  gathered_ = 0;
  atEnd_ = false;
  // An empty view at the unchanged position, which forces the next read to fetch.
  blockEnd_ = position_;
}

void DataStream::advance(uint32_t n) {
  int64_t target = static_cast<int64_t>(position_) + n;
  if (target > 0x7FFFFFFF) throwRuntimeError(kErrOverflow);
  // Beyond the view readPtr_ is left stale; position_ >= blockEnd_ makes the next ensureData
  // compute it again from endPtr_.
  if (target <= blockEnd_) {
    readPtr_ += n;
  }
  position_ = static_cast<int32_t>(target);
}

void DataStream::readBytes(uint8_t* dst, uint32_t n) {
  while (n > 0) {
    ensureData(true);
    uint32_t avail = static_cast<uint32_t>(endPtr_ - readPtr_);
    uint32_t take = avail < n ? avail : n;
    std::memcpy(dst, readPtr_, take);
    consume(take);
    dst += take;
    n -= take;
  }
}

// Widths 1, 2, 1 over the bytes 01 00 1F 00 give 1, 31 and 0. A field wider than 4 bytes keeps
// only its last 4.
void DataStream::readBigEndianFields(uint32_t* values, const int8_t* widths, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t v = 0;
    for (int w = 0; w < widths[i]; ++w) v = (v << 8) | readByte();
    values[i] = v;
  }
}

Window DataStream::peekContiguous(uint32_t n) {
  if (!ensureData(false)) return {nullptr, 0};
  if (static_cast<int64_t>(position_) + n <= blockEnd_)
    return {readPtr_, static_cast<uint32_t>(endPtr_ - readPtr_)};
  // While gathering, gathered_ is 0 only if the last gather ran into the empty block at the end.
  if (!gathering_ || gathered_ == 0) {
    if (!prefetchNextBlock()) return {readPtr_, static_cast<uint32_t>(endPtr_ - readPtr_)};
  }
  uint32_t unread = static_cast<uint32_t>(endPtr_ - readPtr_);
  if (!gathering_) {
    gatherSize_ = 0;
    reserveGather(n);
    // This copy has to come before advanceBlock, which lets go of the block readPtr_ points into.
    std::memcpy(gather_, readPtr_, unread);
    gatherSize_ = unread;
    advanceBlock();
    gathered_ = 0;
    gathering_ = true;
  } else {
    // The unread tail slides to the front, and the ranges may overlap. gatherSize_ is set before
    // reserveGather, which carries over just that many bytes into a larger buffer.
    if (readPtr_ != gather_) std::memmove(gather_, readPtr_, unread);
    gatherSize_ = unread;
    reserveGather(n);
  }
  while (gatherSize_ < n) {
    // With 3 bytes unread, n = 8 and a next block of 100, 5 bytes are copied: gathered_ is 5,
    // blockEnd_ grows by 5, and the other 95 wait for ensureData or a further gather.
    uint32_t left = current_->length - gathered_;
    uint32_t need = n - gatherSize_;
    uint32_t take = left < need ? left : need;
    if (take != 0) std::memcpy(gather_ + gatherSize_, current_->data + gathered_, take);
    gatherSize_ += take;
    gathered_ += take;
    blockEnd_ += static_cast<int32_t>(take);
    if (gatherSize_ < n) {
      if (current_->length == 0) break;
      advanceBlock();
      gathered_ = 0;
      if (current_->length == 0) break;
    }
  }
  readPtr_ = gather_;
  endPtr_ = gather_ + gatherSize_;
  return {readPtr_, gatherSize_};
}

const uint8_t* DataStream::readExact(uint32_t n) {
  Window w = peekContiguous(n);
  if (w.count < n) throwRuntimeError(kErrBadData);
  return w.ptr;
}

// Does not move the position; the caller consumes what it uses. At the end of data it returns 0
// and leaves *out unset.
uint32_t DataStream::scanUntilClass(const uint8_t** out, uint32_t m, uint8_t mask) {
  if (!ensureData(false)) return 0;
  Window w = {readPtr_, static_cast<uint32_t>(endPtr_ - readPtr_)};
  if (w.count < m) w = peekContiguous(m);
  uint32_t n = w.count < m ? w.count : m;
  if (mask != 0) {
    for (;;) {
      while (n < w.count && (kCharClass[w.ptr[n]] & mask) == 0) ++n;
      if (n < w.count) break;
      if (!gathering_) {
        if (!prefetchNextBlock()) break;
        // The token ends exactly at the block edge, so the run can be returned in place without
        // copying.
        if (kCharClass[next_->data[0]] & mask) break;
      }
      // Grow the view by the bytes already fetched (the prefetched block, or
      // the rest of the block being gathered), or by one more block when
      // none are left: a token never pulls in blocks beyond the one holding
      // its end, so a source serving range requests is not read past them.
      uint32_t more;
      if (!gathering_) {
        more = next_->length;
      } else {
        uint32_t left = current_->length - gathered_;
        more = left != 0 ? left : 1;
      }
      if (more > 0xFFFFFFFFu - n) break;
      w = peekContiguous(n + more);
      if (w.count <= n) break;
    }
  }
  *out = w.ptr;
  return n;
}

int DataStream::findString(const char* text, int32_t window) {
  uint32_t len = static_cast<uint32_t>(std::strlen(text));
  if (len == 0) return 1;
  const uint8_t first = static_cast<uint8_t>(text[0]);
  while (window >= static_cast<int32_t>(len)) {
    Window w = peekContiguous(len);
    if (w.count < len) return 0;
    // Skip quickly over bytes that cannot start a match, within the view.
    if (w.ptr[0] != first) {
      // Number of starts at which text still fits in the view: 10 bytes in view and a length of 5
      // give 6. The first byte is known not to match, so step is at least 1 and the loop moves on.
      uint32_t limit = w.count - len + 1;
      if (static_cast<int64_t>(limit) > static_cast<int64_t>(window) - len + 1)
        limit = static_cast<uint32_t>(window - static_cast<int32_t>(len) + 1);
      const void* hit = std::memchr(w.ptr, first, limit);
      uint32_t step = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - w.ptr) : limit;
      consume(step);
      window -= static_cast<int32_t>(step);
      continue;
    }
    if (std::memcmp(w.ptr, text, len) == 0) {
      consume(len);
      return 1;
    }
    consume(1);
    window -= 1;
  }
  return 0;
}

BlockRef SourceDataStream::fetchBlock() {
  try {
    if (resetPending_) {
      // The flag is cleared only once reset has returned, so a reset that throws is tried again by
      // the next fetch.
      source_->reset();
      resetPending_ = false;
    }
    return source_->getNextBlock();
  } catch (...) {
    resetPending_ = true;
    dropBuffers();
    throw;
  }
}

// Members of a derived class are destroyed before the base destructor runs, so without this body
// source_ would be released ahead of the blocks it supplied.
RandomAccessDataStream::~RandomAccessDataStream() {
  next_.reset();
  current_.reset();
  source_.reset();
}

BlockRef RandomAccessDataStream::fetchBlock() {
  BlockRef b = source_->getBlockAt(fetchPosition_);
  fetchPosition_ += static_cast<int32_t>(b->length);
  return b;
}

void RandomAccessDataStream::seek(int32_t p) {
  if (p < 0) throwRuntimeError(kErrBadData);
  if (current_ || gathering_) {
    // Inside the view a seek in either direction needs no fetch. With a 500-byte block ending at
    // 1500 the view starts at 1000, and a seek to 1200 puts readPtr_ 300 bytes before endPtr_.
    int32_t viewStart;
    if (gathering_)
      viewStart = blockEnd_ - static_cast<int32_t>(endPtr_ - gather_);
    else
      viewStart = blockEnd_ - static_cast<int32_t>(current_->length);
    if (p >= viewStart && p < blockEnd_ && !atEnd_) {
      readPtr_ = endPtr_ - (blockEnd_ - p);
      position_ = p;
      return;
    }
  }
  // position_ must be set before dropBuffers, which copies it into blockEnd_; fetchPosition_ has
  // to match so that the next block starts there.
  position_ = p;
  fetchPosition_ = p;
  dropBuffers();
}

// A byte is only peeked until its last bit is used, so the stream still stands on a partly read
// byte and must not be moved by others meanwhile. Reading 3 bits of 0xB4 gives 5 and leaves 5
// bits.
uint32_t BitReader::readBits(int n) {
  uint32_t v = 0;
  while (n > 0) {
    if (bitsLeft_ == 0) {
      int b = stream_->peekByte();
      if (b < 0) throwRuntimeError(kErrBadData);
      byte_ = static_cast<uint8_t>(b);
      bitsLeft_ = 8;
    }
    int take = n < bitsLeft_ ? n : bitsLeft_;
    uint32_t bits = (static_cast<uint32_t>(byte_) >> (bitsLeft_ - take)) & ((1u << take) - 1);
    v = take == 32 ? bits : (v << take) | bits;
    bitsLeft_ -= take;
    n -= take;
    if (bitsLeft_ == 0) stream_->consume(1);
  }
  return v;
}

int32_t BitReader::readScaled(int bits, int32_t min, int32_t max) {
  const uint32_t v = readBits(bits);
  int32_t t;
  // t is the fraction of full scale in 16.16. For 8 bits, 51 of 255 gives 13107, so a range of 0
  // to 10.0 yields 131070, just under 2.0. Wider values are cut to 15 bits to fit a signed 16.16
  // number.
  if (bits < 16) {
    t = FixedDiv(static_cast<int32_t>(v << 16), static_cast<int32_t>(((1u << bits) - 1) << 16));
  } else {
    t = FixedDiv(static_cast<int32_t>((v >> (bits - 15)) << 16), 0x7FFF0000);
  }
  const int64_t r = ((static_cast<int64_t>(min) * (0x10000 - t)) >> 16) + ((static_cast<int64_t>(max) * t) >> 16);
  if (r > INT32_MAX) return INT32_MAX;
  // INT32_MIN is never returned: a min of INT32_MIN with a value of 0 gives -INT32_MAX.
  if (r < -INT32_MAX) return -INT32_MAX;
  return static_cast<int32_t>(r);
}

void skipWhitespace(DataStream* s) {
  for (;;) {
    int c = s->peekByte();
    if (c < 0 || (kCharClass[c] & kClassWhite) == 0) return;
    s->consume(1);
  }
}

void skipLine(DataStream* s) {
  for (;;) {
    int c = s->peekByte();
    if (c < 0) return;
    s->consume(1);
    if (c == '\n') return;
    if (c == '\r') {
      // This peek can load the next block, so a CR LF pair split between blocks still counts as
      // one line end.
      if (s->peekByte() == '\n') s->consume(1);
      return;
    }
  }
}

void skipWhitespaceAndComments(DataStream* s) {
  for (;;) {
    skipWhitespace(s);
    if (s->peekByte() != '%') return;
    skipLine(s);
  }
}

}  // namespace dataio
}  // namespace lumora
