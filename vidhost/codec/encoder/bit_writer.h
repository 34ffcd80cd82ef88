// TLXVC::BitWriter: MSB-first bit writer into an owned raw buffer, gathering
// bits in a 32-bit register that is stored big-endian a word at a time.
// TLXVC::NalWriter: copies a raw payload behind a four-byte start code into
// an output buffer, inserting emulation prevention bytes; the copy can be
// continued over a growing payload.
// Both check the end of their buffer: a store that would pass it is not made
// and sets `overflow`, which the caller turns into a failed frame (-8).
#pragma once

#include <cstdint>

#include "codec/interface/codec.h"

namespace TLXVC {

// ue(v) of any value, given to put as one code of up to 32 bits or, past
// that, as its leading zeros and then the rest.
template <typename Put>
inline void LongUe(uint32_t v, Put&& put) {
  const uint64_t x = static_cast<uint64_t>(v) + 1;
  const int32_t len = 63 - __builtin_clzll(x);  // x >= 1
  if (2 * len + 1 <= 32) {
    put(2 * len + 1, static_cast<uint32_t>(x));
  } else {
    put(len, 0);
    put(len + 1 > 32 ? 32 : len + 1, static_cast<uint32_t>(x));
  }
}

struct BitWriter {
  uint8_t* start;
  uint8_t* end;
  uint8_t* cur;
  uint32_t acc;
  int32_t freeBits;
  uint8_t overflow;

  // Frees the buffer (safe without one) and empties the writer.
  void Release(void* context);
  // Release, then size zero-filled bytes: 0, or -8 with no buffer left.
  int32_t Allocate(int32_t size, void* context);
  void Reset() {
    cur = start;
    acc = 0;
    freeBits = 32;
    overflow = 0;
  }

  // 1 <= n <= 32; value has no bits above bit n - 1.
  void PutBits(int32_t n, uint32_t value) {
    freeBits -= n;
    if (freeBits >= 0) {
      acc |= value << freeBits;  // freeBits < 32 here since n >= 1
      return;
    }
    const int32_t k = -freeBits;
    StoreWord(acc | (k >= 32 ? 0u : value >> k));
    freeBits += 32;
    acc = freeBits >= 32 ? 0u : value << freeBits;
  }
  // ue(v): with x = v + 1 of L significant bits, x in 2L - 1 bits. Most
  // values are small: x below 2^16 is one code of at most 31 bits.
  void PutUe(uint32_t v) {
    if (v < 0xFFFFu) {
      const uint32_t x = v + 1;
      PutBits(2 * (31 ^ __builtin_clz(x)) + 1, x);
      return;
    }
    PutLongUe(v);
  }
  void PutSe(int32_t v) {
    PutUe(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * (0u - static_cast<uint32_t>(v)));
  }
  // The general ue(v), for codes that may take two words.
  __attribute__((noinline)) void PutLongUe(uint32_t v) {
    LongUe(v, [this](int32_t n, uint32_t bits) { PutBits(n, bits); });
  }
  // rbsp_trailing_bits: stop bit, zero bits to the byte boundary, and the
  // pending bytes stored; cur then stands behind the last payload byte.
  void PutTrailingBits();
  // Pads with 1 bits (fill 1) or 0 bits to the byte boundary and stores the
  // pending bytes, so byte-wise writing can continue at cur.
  void AlignAndFlush(uint32_t fill);
  bool ByteAligned() const { return (freeBits & 7) == 0; }
  // Bits written since the last Reset (pending bits included).
  int64_t BitCount() const { return static_cast<int64_t>(cur - start) * 8 + (32 - freeBits); }
  // Room for `bytes` more bytes at cur (with the four-byte store slack).
  bool HasRoom(int64_t bytes) const { return start && end - cur >= bytes + 4; }

 private:
  template <bool>
  friend class BitPackerOf;
  void StoreWord(uint32_t w) {
    // Through a local pointer, which the byte stores cannot change: the
    // compiler makes them one store.
    uint8_t* p = cur;
    if (!start || end - p < 4) {
      overflow = 1;
      return;
    }
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
    cur = p + 4;
  }
  // StoreWord as one call, for the packer: each of its many inlined adds
  // then holds a call rather than a copy of the store and its end check.
  __attribute__((noinline)) void StoreWordOutOfLine(uint32_t w) { StoreWord(w); }
  void StoreTail(uint32_t w);
};

// Gathers codes MSB first in a 64-bit register that continues a writer's
// pending bits, storing 32 bits at a time into the writer; Finish hands the
// rest back to it. The writer is not used in between. Words are stored when
// more than 32 bits are pending, as PutBits does, so the writer's position
// after Finish is the one PutBits of the same codes gives. With kRoomKnown
// the caller has made sure of room for all it adds (HasRoom): words are
// stored without the end check, at a position kept in the packer.
template <bool kRoomKnown>
class BitPackerOf {
 public:
  explicit BitPackerOf(BitWriter* w)
      : bw_(w), cur_(w->cur), bits_(static_cast<uint64_t>(w->acc) >> w->freeBits), n_(32 - w->freeBits) {}
  // len <= 32; code has no bits above bit len - 1. A length of 0 adds
  // nothing.
  void Add(int32_t len, uint32_t code) {
    bits_ = (bits_ << len) | code;
    n_ += len;
    if (n_ > 32) {
      n_ -= 32;
      if (kRoomKnown) {
        const uint32_t w = static_cast<uint32_t>(bits_ >> n_);
        cur_[0] = static_cast<uint8_t>(w >> 24);
        cur_[1] = static_cast<uint8_t>(w >> 16);
        cur_[2] = static_cast<uint8_t>(w >> 8);
        cur_[3] = static_cast<uint8_t>(w);
        cur_ += 4;
      } else {
        bw_->StoreWordOutOfLine(static_cast<uint32_t>(bits_ >> n_));
      }
    }
  }
  // ue(v) and se(v), as PutUe and PutSe write them; inlined, so that the
  // packer stays in registers.
  __attribute__((always_inline)) void AddUe(uint32_t v) {
    if (v < 0xFFFFu) {
      const uint32_t x = v + 1;
      Add(2 * (31 ^ __builtin_clz(x)) + 1, x);
      return;
    }
    AddLongUe(v);
  }
  __attribute__((always_inline)) void AddSe(int32_t v) {
    AddUe(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * (0u - static_cast<uint32_t>(v)));
  }
  void Finish() {
    if (kRoomKnown) bw_->cur = cur_;
    bw_->freeBits = 32 - n_;
    bw_->acc = n_ ? static_cast<uint32_t>(bits_ << (32 - n_)) : 0u;
  }

 private:
  // ue(v) of 0xFFFF or more, as LongUe gives it (two codes), without a
  // closure holding the packer's address, so that it stays in registers.
  void AddLongUe(uint32_t v) {
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    const int32_t len = 63 - __builtin_clzll(x);
    Add(len, 0);
    Add(len + 1 > 32 ? 32 : len + 1, static_cast<uint32_t>(x));
  }

  BitWriter* bw_;
  uint8_t* cur_;   // the writer's position, kept here with kRoomKnown
  uint64_t bits_;  // the low n_ bits are pending
  int32_t n_;      // at most 32 between calls
};
using BitPacker = BitPackerOf<false>;

struct NalWriter {
  NalRecord* record;
  BitWriter* out;  // the output writer; its cur is the write position
  const uint8_t* src;
  int32_t zeroRun;

  // Starts a unit at out->cur: 00 00 00 01, record {data, 4}. Sets
  // out->overflow (and writes nothing) when the start code does not fit.
  void Begin(const uint8_t* rawStart, BitWriter* output, NalRecord* rec);
  // Copies raw bytes [src, upTo) with emulation prevention; record.length
  // follows. Sets out->overflow and stops when the output is full.
  void Escape(const uint8_t* upTo);
};

}  // namespace TLXVC
