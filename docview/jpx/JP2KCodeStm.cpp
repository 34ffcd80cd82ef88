/*
 * Reads, writes and seeks through a client's procedure table while keeping a 64-bit position of
 * its own. Buffered output has two forms: on a seekable stream a 64 KB block is handed on when it
 * runs out of room, while on others one block grows until flushWriteBuffer() is called. The
 * position counts buffered bytes as written, and seek() relies on that to locate the buffer in the
 * stream.
 */
#include "jpx/JP2KCodeStm.h"

#include "jpx/JP2KMem.h"

namespace {
// The client's seek takes a 32-bit signed offset, so this is the longest single step.
constexpr int64_t kStep = 0x7FFFFFFF;
}

// Capabilities are asked of base, while the transfers use the handle that open() returns. The
// wanted mode is checked against the capabilities before opening, so a refused mode leaves nothing
// to close.
int32_t JP2KCodeStm::InitJP2KCodeStm(uint64_t totalLength, int32_t lengthUnknown, void* base,
                                     JP2KStreamProcsEx* procs, int32_t openMode,
                                     int32_t bufferedWrites) {
  if (!base || !procs) return 15;
  totalLength_ = totalLength;
  lengthUnknown_ = lengthUnknown;
  base_ = base;
  procs_ = procs;
  procs->isSeekable(base);
  int32_t r = procs->isReadable(base);
  int32_t w = procs->isWritable(base);
  readOnly_ = r && !w;
  writeOnly_ = w && !r;
  openMode_ = openMode;
  if ((openMode == 0 && !r) || (openMode == 1 && !w)) return 15;
  handle_ = procs->open(base, openMode);
  if (!handle_) return 15;
  position_ = 0;
  bufferedWrites_ = bufferedWrites;
  wbuf_ = nullptr;
  wcap_ = 0;
  windex_ = 0;
  return 0;
}

int32_t JP2KCodeStm::read(uint8_t* dst, int32_t count) {
  int32_t n = procs_->read(handle_, dst, count);
  if (n >= 0) position_ += n;
  return n;
}

int32_t JP2KCodeStm::DirectWrite(const uint8_t* src, int32_t count) {
  int32_t n = procs_->write(handle_, src, count);
  if (n >= 0) position_ += n;
  return n;
}

int32_t JP2KCodeStm::write(const uint8_t* src, int32_t count) {
  if (!bufferedWrites_) return DirectWrite(src, count);
  // A negative count goes straight to the client, because the casts to unsigned below would turn
  // it into a huge size.
  if (count < 0) return DirectWrite(src, count);
  if (IsSeekable()) {
    if (!(wbuf_ && wcap_ - windex_ >= static_cast<uint32_t>(count))) {
      // Earlier bytes go out before a large write bypasses the buffer or a new block is started;
      // otherwise the output would change order.
      flushWriteBuffer();
      if (count > 0x8000) return DirectWrite(src, count);
      wbuf_ = static_cast<uint8_t*>(JP2KMemCalloc(0x10000, 1));
      if (!wbuf_) return DirectWrite(src, count);
      wcap_ = 0x10000;
      windex_ = 0;
    }
  } else if (wcap_ - windex_ < static_cast<uint32_t>(count)) {
    uint32_t room = wcap_ - windex_;
    // Grows by 10240 bytes unless that would not hold the write. With 100 bytes of room, a write
    // of 200 adds 10240 and one of 20000 adds 20000.
    uint64_t grow = static_cast<uint32_t>(count) > room + 10240u ? static_cast<uint32_t>(count) : 10240u;
    uint64_t cap = wcap_ + grow;
    if (cap > static_cast<uint64_t>(kJP2KMaxBlock)) return 0;
    uint8_t* nb = static_cast<uint8_t*>(JP2KMemRealloc(wbuf_, wcap_, static_cast<int64_t>(cap)));
    if (!nb) return 0;
    wbuf_ = nb;
    wcap_ = static_cast<uint32_t>(cap);
  }
  JP2KMemCopy(wbuf_ + windex_, src, count);
  windex_ += static_cast<uint32_t>(count);
  position_ += count;
  return count;
}

// position_ stays as it is, since write() counted these bytes when they were buffered. The next
// buffered write allocates a new block.
int32_t JP2KCodeStm::flushWriteBuffer() {
  if (!wbuf_) return 0;
  int32_t r = procs_->write(handle_, wbuf_, static_cast<int32_t>(windex_));
  JP2KMemFree(wbuf_);
  wbuf_ = nullptr;
  wcap_ = 0;
  windex_ = 0;
  return r;
}

int64_t JP2KCodeStm::seek(int32_t origin, int64_t offset) {
  if (origin < 0 || origin > 2) return position_;
  if (origin == 2) {
    flushWriteBuffer();
    int64_t r = procs_->seek(handle_, 2, static_cast<int32_t>(static_cast<uint32_t>(offset)));
    if (r < 0) return -8;
    position_ = r;
    return r;
  }
  int64_t target = origin == 1 ? offset : position_ + offset;
  if (target < 0) return -8;
  if (wbuf_) {
    // The stream position of wbuf_[0]: with position_ 1000 and windex_ 200 the buffer starts at
    // 800.
    int64_t start = position_ - static_cast<int64_t>(windex_);
    if (target >= start && target <= start + static_cast<int64_t>(wcap_)) {
      windex_ = static_cast<uint32_t>(target - start);
      position_ = target;
      return target;
    }
  }
  if (IsSeekable()) {
    flushWriteBuffer();
    int64_t r;
    if (target <= kStep) {
      r = procs_->seek(handle_, 1, static_cast<int32_t>(target));
    } else {
      // For target 5000000000 this goes to 2147483647 from the start, then by 2147483647 and by
      // 705032706 from the current position.
      procs_->seek(handle_, 1, static_cast<int32_t>(kStep));
      int64_t left = target - kStep;
      while (left > kStep) {
        procs_->seek(handle_, 0, static_cast<int32_t>(kStep));
        left -= kStep;
      }
      r = procs_->seek(handle_, 0, static_cast<int32_t>(left));
    }
    if (r < 0) return -8;
    position_ = r;
    return r;
  }
  if (wbuf_) return -4;
  if (origin == 1) return -4;
  // Without seeking, a forward move reads and discards data in pieces of up to 4096 bytes. If the
  // data end early, the returned position lies short of the target, so callers compare the two.
  int64_t distance = target - position_;
  int64_t got = 0;
  uint8_t scratch[4096];
  bool stopped = false;
  while (distance > 4096) {
    int32_t n = procs_->read(handle_, scratch, 4096);
    if (n <= 0) {
      stopped = true;
      break;
    }
    got += n;
    distance -= n;
  }
  if (!stopped && distance > 0) {
    int32_t n = procs_->read(handle_, scratch, static_cast<int32_t>(distance));
    if (n > 0) got += n;
  }
  position_ += got;
  return position_;
}

// Does not flush: a writer calls flushWriteBuffer() first. Clearing handle_ keeps a second call
// from closing the stream twice.
void JP2KCodeStm::Die() {
  if (procs_ && handle_) procs_->close(handle_);
  handle_ = nullptr;
  if (wbuf_) JP2KMemFree(wbuf_);
  wbuf_ = nullptr;
}

int64_t JP2KCodeStm::TellPos() { return IsSeekable() ? procs_->tell(handle_) : -1; }
int32_t JP2KCodeStm::IsSeekable() { return procs_ ? procs_->isSeekable(base_) : 0; }
int32_t JP2KCodeStm::IsReadable() { return procs_ ? procs_->isReadable(base_) : 0; }
int32_t JP2KCodeStm::IsWritable() { return procs_ ? procs_->isWritable(base_) : 0; }
