// LZW decode filter: 9- to 12-bit codes, most significant bit first, with
// the clear (256) and end (257) codes and either EarlyChange rule.
#pragma once

#include "engine/store/dataio/filter.h"

namespace lumora {
namespace dataio {

// The string table is part of the object; decoding allocates nothing.
// Damaged codes and a missing end code end the output quietly.
class LZWFilter final : public Filter {
 public:
  LZWFilter(const BlockSourceRef& head, bool earlyChange);
  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 15436; }

  static const uint32_t kEntries = 3839;  // codes 258..4096

 private:
  struct Entry {
    uint16_t prefix;
    uint8_t length;  // 255: 255 or more, count by walking the prefixes
    uint8_t last;
  };

  void clear();
  uint32_t readCode();
  uint32_t stringLength(uint32_t code) const;
  uint8_t firstByte(uint32_t code) const;

  Entry table_[kEntries];
  uint32_t bits_ = 0;      // unread bits, right-aligned
  uint32_t bitCount_ = 0;  // how many of them
  int32_t pending_ = -1;
  uint32_t count_ = 0;
  uint32_t width_ = 9;
  uint32_t threshold_ = 0;
  uint32_t early_;
};

// Registry factory: DecodeParms null or a dictionary whose EarlyChange is
// absent or an integer; runtime error 2 otherwise.
void makeLZWFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                   void* extra);

}  // namespace dataio
}  // namespace lumora
