/*
 * Decodes LZW data with 9- to 12-bit codes into the caller's buffer. readCode() gathers bits
 * across input blocks, and decode() turns each code into a string by following prefix links back
 * to a literal byte. An entry is created with the code just read as its prefix; its last byte
 * becomes known only with the next code. A string that does not fit is parked in pending_ for the
 * next call.
 */
#include "engine/store/dataio/lzw.h"

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace dataio {

namespace {
const uint32_t kClear = 256;
const uint32_t kEnd = 257;
const uint32_t kFirst = 258;
}  // namespace

LZWFilter::LZWFilter(const BlockSourceRef& head, bool earlyChange)
    : Filter(head), early_(earlyChange ? 1 : 0) {
  clear();
}

void LZWFilter::clear() {
  count_ = 0;
  width_ = 9;
  // With early change the first switch comes at 253 entries, otherwise at 254. The table keeps its
  // old contents, since count_ limits which codes are accepted.
  threshold_ = 254 - early_;
}

void LZWFilter::reset() {
  Filter::reset();
  clear();
  bits_ = bitCount_ = 0;
  pending_ = -1;
}

uint32_t LZWFilter::readCode() {
  while (bitCount_ < width_) {
    if (in_ == inEnd_) {
      // Running out of input acts like an end code; leftover bits too few for a code are dropped.
      if (endFlag_) return kEnd;
      nextInputBlock();
      if (endFlag_) return kEnd;
      continue;
    }
    bits_ = (bits_ << 8) | *in_++;
    bitCount_ += 8;
  }
  bitCount_ -= width_;
  return (bits_ >> bitCount_) & ((1u << width_) - 1);
}

uint32_t LZWFilter::stringLength(uint32_t code) const {
  if (code < kFirst) return 1;
  uint32_t d = table_[code - kFirst].length;
  // Lengths are stored in one byte and stop at 255, which therefore means 255 or more and is
  // counted along the chain.
  if (d < 255) return d;
  d = 1;
  while (code >= kFirst) {
    code = table_[code - kFirst].prefix;
    ++d;
  }
  return d;
}

uint8_t LZWFilter::firstByte(uint32_t code) const {
  while (code >= kFirst) code = table_[code - kFirst].prefix;
  return static_cast<uint8_t>(code);
}

uint32_t LZWFilter::decode(uint8_t* out, uint32_t max) {
  if (max == 0) return 0;
  uint32_t n = 0;
  for (;;) {
    uint32_t c;
    bool added = false;
    if (pending_ >= 0) {
      c = static_cast<uint32_t>(pending_);
      pending_ = -1;
    } else {
      c = readCode();
      if (c == kClear) {
        clear();
        continue;
      }
      if (c == kEnd) {
        in_ = inEnd_;
        endFlag_ = 1;
        return n;
      }
      uint32_t u = count_;
      if (u < kEntries) {
        if (u == threshold_) {
          if (width_ < 12) ++width_;
          // With early change the thresholds run 253, 765, 1789: 2 * 253 + 1 + 258 = 765. The code
          // just read still had the old width; the next one uses the new.
          threshold_ = 2 * u + early_ + kFirst;
          if (threshold_ > kEntries) threshold_ = kEntries;
        }
        if (c > u + kEnd) {
          endFlag_ = 1;  // refers past the newest entry: damaged data
          return n;
        }
        // The code names the newest entry, whose last byte is still open. That byte equals the
        // string's own first byte, so it is filled in before use.
        if (c == u + kEnd) table_[u - 1].last = firstByte(c);
        Entry& e = table_[u];
        e.prefix = static_cast<uint16_t>(c);
        uint32_t len = c < kClear ? 2 : table_[c - kFirst].length + 1u;
        e.length = static_cast<uint8_t>(len >= 255 ? 255 : len);
        count_ = u + 1;
        added = true;
      } else if (c > u + kEnd - 1) {
        endFlag_ = 1;  // with a full table, code 4096 does not exist
        return n;
      }
    }
    uint32_t d = stringLength(c);
    // Completes the previous entry. A parked code skips this, having done it when it was first
    // read.
    if (added && count_ >= 2) table_[count_ - 2].last = firstByte(c);
    if (d > max - n) {
      pending_ = static_cast<int32_t>(c);
      return n;
    }
    // The chain yields the string from its end, so it is written backwards.
    uint8_t* p = out + n + d - 1;
    uint32_t x = c;
    while (x >= kFirst) {
      const Entry& e = table_[x - kFirst];
      *p-- = e.last;
      x = e.prefix;
    }
    *p = static_cast<uint8_t>(x);
    n += d;
    if (n == max) return max;
  }
}

void makeLZWFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool, void*) {
  bool early = true;
  if (parms.type() != pdf::kNull) {
    if (parms.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
    pdf::ObjectHandle v = pdf::Dictionary::get(parms, "EarlyChange");
    if (v.type() != pdf::kNull) {
      if (v.type() != pdf::kInteger) throwRuntimeError(kErrBadData);
      // Only the value 1 selects early change; any other integer turns it off, and an absent key
      // leaves it on.
      early = v.value->i == 1;
    }
  }
  Heap* heap = head->heap();
  BlockSourceRef f(heap->create<LZWFilter>(*head, early), heap);
  *head = f;
}

}  // namespace dataio
}  // namespace lumora
