// The hint tables of a linearized file, decoded from the primary (and
// overflow) hint stream: the page offset table, the shared object table and
// the headers of the outline, named-destination, information and logical
// structure tables. Built once by the document; used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/heap_array.h"

namespace lumora {
namespace pdf {

class HintTables {
 public:
  explicit HintTables(Heap* heap);
  HintTables(const HintTables&) = delete;
  HintTables& operator=(const HintTables&) = delete;

  // Table positions in the decoded hint data (0: absent, except s).
  struct TableOffsets {
    int32_t s, o, e, i, c;
  };

  // Reads the tables of a file with pageCount pages from s (at the start of
  // the decoded hint data). hintOffset (from the header, like every offset
  // in the tables) and hintLength locate the primary hint stream in the
  // file; positions behind it are corrected. Every count
  // from the data must lie in [0, countLimit] (the caller passes the file
  // length: nothing in the file can be more numerous than its bytes).
  // Runtime error 2 for damaged or out-of-order tables and short data.
  void parse(dataio::DataStream* s, int32_t pageCount, const TableOffsets& offsets,
             int32_t hintOffset, int32_t hintLength, int32_t countLimit);

  // Page offset table header items 1..13 (index 0..12).
  int32_t pageHeader[13] = {};
  // Shared object table header items 1..7.
  int32_t sharedHeader[7] = {};
  // Generic tables: first object, location, object count, group length.
  int32_t outline[4] = {};
  uint8_t outlinePresent = 0;
  int32_t namedDestinations[4] = {};
  uint8_t namedDestinationsPresent = 0;
  // Extended generic table: the four generic items, the number of shared
  // object references and the bits of one identifier.
  int32_t structure[6] = {};
  uint8_t structurePresent = 0;
  int32_t information[4] = {};
  uint8_t informationPresent = 0;

  HeapArray<int32_t> pageObjectCounts;
  HeapArray<int32_t> pageLengths;
  HeapArray<int32_t> pageSharedCounts;
  HeapArray<int32_t> pageSharedIds;
  HeapArray<int32_t> structureSharedIds;
  HeapArray<int32_t> sharedGroupLengths;

 private:
  void readSharedObjectTable(dataio::DataStream* s, int32_t offset);
  void readGenericTable(dataio::DataStream* s, int32_t offset, int32_t* items, uint8_t* present);
  void readStructureTable(dataio::DataStream* s, int32_t offset);

  int32_t countLimit_ = 0;
};

}  // namespace pdf
}  // namespace lumora
