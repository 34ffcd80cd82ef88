// Cursor over a borrowed byte range: bytes, big-endian integers and bit
// fields most significant bit first. Running past the end raises data error
// code 1. The bit reader keeps the last byte and how many of its bits were
// used (8: none left); callers set the bit position to 8 when they switch
// between byte and bit reading.
#pragma once

#include <cstdint>

#include "jbig2/memory.h"

namespace jbig2 {

struct ByteReader {
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;
  uint8_t lastByte = 0;
  uint8_t bitPosition = 0;

  void init(const uint8_t* data, uint32_t length) {
    cursor = data;
    end = data + length;
    bitPosition = 0;
  }
  uint32_t left() const { return cursor && end ? uint32_t(end - cursor) : 0; }
  bool atEnd() const { return left() == 0; }

  uint8_t readByte() {
    if (left() < 1) throwDataError(-1);
    lastByte = *cursor++;
    return lastByte;
  }
  uint8_t peekByte(uint32_t offset) const {
    if (!cursor || !end || offset >= left()) throwDataError(-1);
    return cursor[offset];
  }
  void skip(uint32_t n) {
    if (!cursor || !end || n > left()) throwDataError(-1);
    cursor += n;
    bitPosition = 0;
  }
  uint32_t readUInt(uint32_t n) {
    if (n == 0) return 0;
    if (!cursor || !end || n > left()) throwDataError(-1);
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | cursor[i];
    cursor += n;
    return v;
  }
  int32_t readInt32() { return int32_t(readUInt(4)); }
  int8_t readInt8() { return int8_t(readUInt(1)); }
  uint32_t readBit() {
    if (bitPosition >= 8) {
      if (left() < 1) throwDataError(-1);
      lastByte = *cursor++;
      bitPosition = 0;
    }
    return (lastByte >> (7 - bitPosition++)) & 1u;
  }
  uint32_t readBits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | readBit();
    return v;
  }
};

}  // namespace jbig2
