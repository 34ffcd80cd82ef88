// TLXVC::BitReader: MSB-first bit reader over one NAL unit with Exp-Golomb
// codes. It loads one byte at a time and never reads past `size`; a read
// that runs out of data sets the sticky `error` flag and returns 1 (0 for an
// out-of-range Exp-Golomb value). With dropEmulation, a 03 byte after two
// zero bytes is skipped while loading.
#pragma once

#include <cstdint>

namespace TLXVC {

struct BitReader {
  const uint8_t* data;
  int32_t size;
  int32_t bytePos;
  int8_t cachedBits;
  uint32_t cache;
  uint32_t history;
  uint8_t error;
  uint8_t dropEmulation;

  void Init(const uint8_t* d, int32_t n, int32_t drop) {
    data = d;
    size = n < 0 ? 0 : n;
    bytePos = 0;
    cachedBits = 0;
    cache = 0xFFFFFFFFu;
    history = 0xFFFFFF00u;  // low byte clear: each byte is ORed into it
    error = 0;
    dropEmulation = static_cast<uint8_t>(drop != 0);
  }

  void Refill() {
    while (cachedBits < 25 && bytePos < size) {
      uint8_t b = data[bytePos++];
      if (dropEmulation) {
        history = (history | b) << 8;
        if (history == 0x300) continue;
      }
      cache = (cache << 8) | b;
      cachedBits = static_cast<int8_t>(cachedBits + 8);
    }
  }

  uint32_t ReadBits(int32_t n) {
    if (error) return 1;
    if (n <= 0) return 0;
    if (cachedBits < n) Refill();
    if (cachedBits < n) {
      error = 1;
      return 1;
    }
    cachedBits = static_cast<int8_t>(cachedBits - n);
    return (cache >> cachedBits) & ((n >= 32) ? 0xFFFFFFFFu : ((1u << n) - 1));
  }

  uint32_t ReadBit() { return ReadBits(1); }

  uint32_t ReadBits32() {
    uint32_t hi = ReadBits(16);
    return (hi << 16) | ReadBits(16);
  }

  uint32_t PeekBits(int32_t n) {
    if (error) return 1;
    if (cachedBits < n) Refill();
    if (cachedBits < n) {
      // Short of data: pad with ones, as the reader would meet guard bytes.
      uint32_t have = cachedBits > 0 ? (cache & ((1u << cachedBits) - 1)) : 0;
      return ((have << (n - cachedBits)) | ((1u << (n - cachedBits)) - 1)) & ((1u << n) - 1);
    }
    return (cache >> (cachedBits - n)) & ((1u << n) - 1);
  }

  void SkipBits(int32_t n) {
    while (n > 24) {
      ReadBits(24);
      n -= 24;
    }
    ReadBits(n);
  }

  uint32_t ReadUe(uint32_t maxValue = 0xFFFFFFFFu) {
    if (error) return 1;
    int32_t zeros = 0;
    // With 16 bits loaded and a one among them, the leading zeros and the
    // one are taken at once; otherwise a bit at a time.
    if (cachedBits < 16) Refill();
    const uint32_t ahead = cachedBits >= 16 ? (cache >> (cachedBits - 16)) & 0xFFFFu : 0;
    if (ahead) {
      zeros = __builtin_clz(ahead) - 16;
      cachedBits = static_cast<int8_t>(cachedBits - zeros - 1);
    } else {
      while (true) {
        uint32_t b = ReadBits(1);
        if (error) return 0;
        if (b) break;
        if (++zeros >= 32) {
          error = 1;
          return 0;
        }
      }
    }
    uint32_t value = (zeros ? ((1u << zeros) - 1) : 0);
    if (zeros) {
      uint32_t extra = zeros > 16 ? ((ReadBits(zeros - 16) << 16) | ReadBits(16)) : ReadBits(zeros);
      if (error) return 0;
      value += extra;
    }
    if (value > maxValue) {
      error = 1;
      return 0;
    }
    return value;
  }

  int32_t ReadSe() {
    if (error) return 1;
    uint32_t k = ReadUe();
    if (error) return 0;
    if (k & 1) return static_cast<int32_t>((k + 1) / 2);
    return -static_cast<int32_t>(k / 2);
  }

  uint32_t ReadTe(uint32_t range) {
    if (range == 1) return ReadBits(1) ^ 1u;
    return ReadUe(range);
  }

  int32_t BitPosition() const { return bytePos * 8 - cachedBits; }
  // Bits not yet read (counted over the loaded bytes and those still to load).
  int32_t BitsLeft() const { return (size - bytePos) * 8 + cachedBits; }

  bool ByteAligned() const { return (cachedBits & 7) == 0; }

  // False only when what is left is the rbsp stop bit and zeros.
  bool MoreRbspData() const {
    if (error) return false;
    int32_t end = size;
    while (end > 0 && data[end - 1] == 0) --end;
    if (end == 0) return false;
    uint8_t last = data[end - 1];
    int32_t tz = 0;
    while (!((last >> tz) & 1)) ++tz;
    int32_t stopPos = (end - 1) * 8 + (7 - tz);
    return BitPosition() < stopPos;
  }
};

}  // namespace TLXVC
