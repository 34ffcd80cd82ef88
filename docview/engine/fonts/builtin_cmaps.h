// The predefined CMaps of the four CJK character collections, carried as
// bit-packed tables that regenerate CMap program text, and the block source
// that hands that text to the CMap parser. The tables are built in and
// immutable; lookups are pure.
#pragma once

#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"

namespace lumora {
namespace text {

// The registry of the four standard character collections.
extern const char kStandardRegistry[];

// One built-in table (written by the font data generator).
struct BuiltInCMap {
  const char* name;
  const uint8_t* data;
  uint32_t size;
};

struct BuiltInCMapCollection {
  const BuiltInCMap* maps;
  uint32_t count;
};

// Japan1, GB1, CNS1 and Korea1, in that order.
extern const BuiltInCMapCollection kBuiltInCMapCollections[4];

// The table of a predefined CMap by exact name: collection 1 Japan1, 2 GB1,
// 3 CNS1, 4 Korea1 search their own list, 0 searches all four in that order;
// null (size 0) when not found or for a collection above 4.
const uint8_t* findBuiltInCMap(AppContext* context, int collection, const char* name,
                               uint32_t* size);

// A block source producing the CMap text of a built-in table (one count
// for the caller). The data is not copied.
dataio::BlockSourceRef openBuiltInCMap(AppContext* context, const uint8_t* data, uint32_t size);

// Regenerates CMap program text from a packed table, one operation per
// step, into buffer.
class CompressedCMapDecoder {
 public:
  static constexpr uint32_t kBufferSize = 263;

  explicit CompressedCMapDecoder(dataio::BitReader* reader) : bits(reader) {}
  // Decodes one operation and appends its text (call with an empty buffer).
  void step();

  dataio::BitReader* bits;
  uint8_t ended = 0;
  char buffer[kBufferSize] = {};
  char* out = buffer;
  uint8_t hexDestination = 0;
  uint8_t ranges = 0;
  int32_t code = 0;
  uint8_t codeBytes = 0;
  uint8_t codeDeltaBits = 0;
  uint8_t rangeBits = 0;
  int32_t destination = 0;
  uint8_t destinationBytes = 0;
  uint8_t destinationDeltaBits = 0;
  uint8_t remaining = 0;

 private:
  void append(const char* text);
  void appendHex(uint32_t value, int digits);
  uint32_t read(int n);
};

}  // namespace text

namespace dataio {

// Block source over a packed CMap table: each block is the text of one or
// more decoder steps; cannot be rewound (reset is runtime error 5).
class PackedCMapSource final : public BlockSource {
 public:
  PackedCMapSource(AppContext* context, const uint8_t* data, uint32_t size);
  ~PackedCMapSource() override;
  BlockRef getNextBlock() override;
  void reset() override;
  bool isAtEnd() override { return atEnd_ != 0; }
  uint32_t memoryUsed() const override { return 4; }

 private:
  AppContext* context_;
  RandomAccessDataStream stream_;
  BitReader reader_;
  text::CompressedCMapDecoder expander_;
  uint8_t atEnd_ = 0;
};

}  // namespace dataio

namespace fonts {
namespace CIDSystemInfo {
// 1 Japan1, 2 GB1, 3 CNS1, 4 Korea1 for the standard registry; else 0.
int isKnownCollection(const char* registry, const char* ordering);
}  // namespace CIDSystemInfo
}  // namespace fonts
}  // namespace lumora
