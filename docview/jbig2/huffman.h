// Huffman code tables (T.88 Annex B): the fifteen standard tables, user
// tables of tables segments, and tables without ranges whose codes stand for
// line indices (symbol IDs, run codes). Decoding reads one prefix code bit by
// bit and probes an entry array indexed by the code's numeric value.
#pragma once

#include <cstdint>

#include "jbig2/byte_reader.h"

namespace jbig2 {

struct HuffmanEntry {
  int32_t rangeLow;
  uint32_t index;
  uint8_t valid;
  uint8_t rangeLen;
  uint8_t prefLen;
  uint8_t lowerRange;
  uint8_t oob;
};

struct HuffmanTable {
  HuffmanEntry* entries = nullptr;
  uint8_t longest = 0;
  int32_t htLow = 0;
  uint8_t noRanges = 0;
  uint8_t unused = 0;

  // A table from its lines (the last one out-of-band when htoob); null when
  // the longest prefix is 32 or more, or no memory.
  static HuffmanTable* build(const uint8_t* prefLen, const uint8_t* rangeLen, const int32_t* rangeLow, int32_t htLow,
                             int32_t htHigh, int htoob, uint32_t lines);
  // A table without ranges (line indices only); the caller sets noRanges.
  static HuffmanTable* buildSymbolCodes(const uint8_t* prefLen, uint32_t lines);
  static void destroy(HuffmanTable* table);
};

// The standard tables B.1 to B.15, counted: decodes hold one reference.
struct StandardTables {
  static void acquire();
  static void release();
  // Table B.n (1..15); null outside a reference.
  static const HuffmanTable* get(int n);
  static int references();
};

// The tables of the tables segments a region refers to, in reference order.
struct CustomTableList {
  uint32_t capacity = 0;
  uint32_t used = 0;
  const HuffmanTable** tables = nullptr;
  int init(uint32_t capacity);
  void release();
};

struct HuffmanDecoder {
  ByteReader* reader = nullptr;
  const HuffmanTable* table = nullptr;

  // One value; sets *oob for the out-of-band line. Exhausted data raises
  // code 1, a bit sequence that is no code code 2.
  int32_t decodeValue(uint8_t* oob);
  const HuffmanEntry* decodeEntry();
};

// The standard table for selector 0..2 (numbers[selector], 0 = not
// permitted: code 2) or, for selector 3, the next custom table (null when
// the list has no more).
const HuffmanTable* selectHuffmanTable(uint32_t selector, uint32_t* customIndex, const int numbers[3],
                                       const CustomTableList* custom);

}  // namespace jbig2
