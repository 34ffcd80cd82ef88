/*
 * Decodes hex text, base-85 text and run-length data on demand: a caller asks decode() for up to
 * max bytes, and the filter reads between in_ and inEnd_, calling nextInputBlock() when that span
 * is used up. An empty block raises endFlag_, which ends decoding. Hex and base-85 groups split
 * across blocks or calls wait in member fields until completed or cleared by reset(). The
 * factories stack a filter on an existing source.
 */
#include "engine/store/dataio/ascii_filters.h"

#include <cstring>

#include "engine/runtime/error.h"

namespace lumora {
namespace dataio {

namespace {

// Byte classes of the hex alphabet: 0-15 digit, 16 white space, 17 end.
enum : uint8_t { kHexSpace = 16, kHexEnd = 17 };

// The fill with kHexEnd comes first and the loops then carve out digits and white space, so a byte
// not named here, such as 0x0B, ends the data.
struct HexTable {
  uint8_t cls[256];
  HexTable() {
    std::memset(cls, kHexEnd, sizeof cls);
    for (int c = '0'; c <= '9'; ++c) cls[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) cls[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) cls[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) cls[c] = kHexSpace;
  }
};

const HexTable kHex;

// Differs from the hex table: 0x08 and 0x0B are skipped here, while 0x00 is not and so ends
// base-85 data.
bool isA85Space(uint8_t c) { return (c >= 0x08 && c <= 0x0D) || c == 0x20; }

void writeBig(uint8_t* p, uint32_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

void ASCIIHexFilter::reset() {
  Filter::reset();
  pending_ = 255;
}

uint32_t ASCIIHexFilter::decode(uint8_t* out, uint32_t max) {
  uint32_t n = 0;
  while (n < max && !endFlag_) {
    if (in_ == inEnd_) {
      nextInputBlock();
      continue;  // an empty block sets the end flag
    }
    uint8_t c = kHex.cls[*in_++];
    if (c == kHexSpace) continue;
    if (c == kHexEnd) {
      endFlag_ = 1;
      break;
    }
    // 255 means no digit is waiting, since digits are 0 to 15. "4A7>" gives 0x4A, then 0x70 from
    // the odd 7.
    if (pending_ == 255) {
      pending_ = c;
    } else {
      out[n++] = static_cast<uint8_t>(pending_ * 16 + c);
      pending_ = 255;
    }
  }
  if (endFlag_ && pending_ != 255 && n < max) {
    out[n++] = static_cast<uint8_t>(pending_ * 16);
    pending_ = 255;
  }
  return n;
}

void ASCII85Filter::reset() {
  Filter::reset();
  endAtBlockEnd_ = 0;
  count_ = 0;
}

uint32_t ASCII85Filter::decode(uint8_t* out, uint32_t max) {
  uint32_t n = 0;
  if (endAtBlockEnd_) {
    // The marker closed the previous block: fetch (and ignore) the next.
    endAtBlockEnd_ = 0;
    nextInputBlock();
    in_ = inEnd_;
    endFlag_ = 1;
    return 0;
  }
  while (max - n >= 4 && !endFlag_) {
    if (in_ == inEnd_) {
      nextInputBlock();
      if (endFlag_) count_ = 0;  // an incomplete group without a marker is dropped
      continue;
    }
    uint8_t c = *in_++;
    if (c >= '!' && c <= 'u') {
      digits_[count_++] = static_cast<uint8_t>(c - 33);
      if (count_ == 5) {
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64
        // bits for the range check to work.
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i) v = v * 85 + digits_[i];
        if (v > 0xFFFFFFFFu) throwRuntimeError(kErrBadData);
        writeBig(out + n, static_cast<uint32_t>(v), 4);
        n += 4;
        count_ = 0;
      }
      continue;
    }
    if (isA85Space(c)) continue;
    if (c == 'z') {
      if (count_ != 0) throwRuntimeError(kErrBadData);
      std::memset(out + n, 0, 4);
      n += 4;
      continue;
    }
    // End of data: complete a partial group.
    if (count_ >= 2) {
      uint64_t v = 0;
      for (uint32_t i = 0; i < count_; ++i) v = v * 85 + digits_[i];
      // Adding 1 before scaling makes up for the missing low digits, which would otherwise round
      // the result down. "5l~" has digits 20 and 75: 1775 + 1 = 1776, times 85^3 is 1090686000,
      // whose top byte is 0x41; from 1775 it would be 0x40. A lone digit yields no byte.
      v += 1;
      for (uint32_t i = count_; i < 5; ++i) v *= 85;
      if (v > 0xFFFFFFFFu) throwRuntimeError(kErrBadData);
      writeBig(out + n, static_cast<uint32_t>(v), count_ - 1);
      n += count_ - 1;
    }
    count_ = 0;
    // With the marker as the block's last byte, the decoded bytes go out first and endFlag_ is
    // raised by the next call.
    if (in_ == inEnd_) {
      endAtBlockEnd_ = 1;
      return n;
    }
    in_ = inEnd_;
    endFlag_ = 1;
  }
  return n;
}

uint32_t RunLengthFilter::decode(uint8_t* out, uint32_t max) {
  uint32_t n = 0;
  while (n < max) {
    if (in_ == inEnd_) {
      if (endFlag_) return n;
      nextInputBlock();
      continue;
    }
    uint32_t len = *in_;
    uint32_t room = max - n;
    if (len == 128) {
      endFlag_ = 1;
      in_ = inEnd_;
      return n;
    }
    if (len < 128) {
      // The length byte is still unread here, so the next call meets the same run again with fresh
      // room.
      if (len + 1 > room) return n;
      ++in_;
      uint32_t left = len + 1;
      while (left > 0) {
        if (in_ == inEnd_) {
          nextInputBlock();
          if (endFlag_) return n;
          continue;
        }
        uint32_t take = static_cast<uint32_t>(inEnd_ - in_);
        if (take > left) take = left;
        std::memcpy(out + n, in_, take);
        in_ += take;
        n += take;
        left -= take;
      }
      continue;
    }
    // Length 254 means 3 copies, 129 means 128.
    uint32_t copies = 257 - len;
    if (copies > room) return n;
    ++in_;
    while (in_ == inEnd_) {
      nextInputBlock();
      if (endFlag_) return n;
    }
    std::memset(out + n, *in_++, copies);
    n += copies;
  }
  return n;
}

namespace {

// The new filter reads from the old head and then replaces it, so the filter installed last is the
// one callers pull from.
template <typename F>
void install(BlockSourceRef* head) {
  Heap* heap = head->heap();
  BlockSourceRef f(heap->create<F>(*head), heap);
  *head = f;
}

}  // namespace

void makeASCIIHexFilter(BlockSourceRef* head, const pdf::ObjectHandle&, bool, void*) {
  install<ASCIIHexFilter>(head);
}

void makeASCII85Filter(BlockSourceRef* head, const pdf::ObjectHandle&, bool, void*) {
  install<ASCII85Filter>(head);
}

void makeRunLengthFilter(BlockSourceRef* head, const pdf::ObjectHandle&, bool, void*) {
  install<RunLengthFilter>(head);
}

}  // namespace dataio
}  // namespace lumora
