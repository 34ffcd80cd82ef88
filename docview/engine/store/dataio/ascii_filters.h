// The text and run-length decode filters: ASCIIHex, ASCII85 and RunLength.
#pragma once

#include "engine/store/dataio/filter.h"

namespace lumora {
namespace dataio {

// Hex digits in pairs; white space is skipped and any other byte (">"
// included) ends the data. An odd final digit is completed with 0. Never
// raises.
class ASCIIHexFilter final : public Filter {
 public:
  explicit ASCIIHexFilter(const BlockSourceRef& head) : Filter(head) {}
  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 56; }

 private:
  uint8_t pending_ = 255;
};

// Base-85 groups of five digits, "z" for four zero bytes; "~" or any byte
// outside the alphabet ends the data. Runtime error 2 for "z" inside a group
// or a group value above 2^32 - 1. Writes only while 4 bytes of room remain.
class ASCII85Filter final : public Filter {
 public:
  explicit ASCII85Filter(const BlockSourceRef& head) : Filter(head) {}
  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 68; }

 private:
  uint8_t endAtBlockEnd_ = 0;
  uint32_t count_ = 0;
  uint8_t digits_[5] = {0, 0, 0, 0, 0};
};

// Literal and repeat runs; length byte 128 ends the data. A run that does
// not fit in the room left waits for the next call. Never raises; a
// truncated run yields the bytes that arrived.
class RunLengthFilter final : public Filter {
 public:
  explicit RunLengthFilter(const BlockSourceRef& head) : Filter(head) {}
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 52; }
};

// Registry factories; DecodeParms is ignored.
void makeASCIIHexFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                        void* extra);
void makeASCII85Filter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                       void* extra);
void makeRunLengthFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                         void* extra);

}  // namespace dataio
}  // namespace lumora
