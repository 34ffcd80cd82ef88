// Hint tables decoded from hand-made hint data: bit fields, alignment, the
// table order, offset corrections and damaged or oversized data.
#include <string>
#include <vector>

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/hint_tables.h"
#include "store_fixture.h"

using namespace lumora;
using namespace lumora::pdf;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Big-endian bytes and bit fields, most significant bit first.
struct HintWriter {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  // Appends straight to out and bypasses acc, so pending bits must be flushed first or they would
  // land after the field.
  void field(uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  // A width of 0 writes nothing. Whole bytes are emitted as soon as they fill, so acc never holds
  // more than 8 bits.
  void bits(uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++n == 8) flush();
    }
  }
  void flush() {
    // Already aligned output gets no extra byte, so callers may flush after any run of bits.
    if (n == 0) return;
    // Left-aligns the pending bits and pads with zeros: three bits 101 become 0xA0.
    out.push_back(static_cast<char>(acc << (8 - n)));
    acc = 0;
    n = 0;
  }
  void padTo(size_t size) { out.resize(size, '\0'); }
};

// Page offset header: items 1..13 with the given bit widths.
void pageHeader(HintWriter& w, int32_t leastObjects, int32_t firstPageObject, int objectBits,
                int32_t leastLength, int lengthBits, int sharedCountBits, int sharedIdBits) {
  // The widths given here must match those used for the per-page values written afterwards,
  // because the reader takes them from this header.
  w.field(leastObjects, 4);
  w.field(firstPageObject, 4);
  w.field(objectBits, 2);
  w.field(leastLength, 4);
  w.field(lengthBits, 2);
  w.field(0, 4);
  w.field(0, 2);
  w.field(0, 4);
  w.field(0, 2);
  w.field(sharedCountBits, 2);
  w.field(sharedIdBits, 2);
  w.field(0, 2);
  w.field(4, 2);
}

void sharedTable(HintWriter& w, int32_t firstObject, int32_t location, int32_t firstPage,
                 const std::vector<uint32_t>& lengths, int32_t leastLength, int lengthBits) {
  w.field(firstObject, 4);
  w.field(location, 4);
  w.field(firstPage, 4);
  w.field(static_cast<uint32_t>(lengths.size()), 4);
  w.field(0, 2);
  w.field(leastLength, 4);
  w.field(lengthBits, 2);
  // Lengths are stored as differences from leastLength, so none may be smaller. For {50, 60, 70}
  // with least 50 the values are 0, 10 and 20, which fit in 5 bits.
  for (uint32_t l : lengths) w.bits(l - leastLength, lengthBits);
  w.flush();
}

struct Parsed {
  // The engine is declared before tables because tables is built on its heap; it is also destroyed
  // after them.
  Engine e;
  HintTables tables{e.heap()};
  int code = -1;
  Parsed(const std::string& data, int32_t pages, HintTables::TableOffsets offsets,
         int32_t hintOffset = 1000, int32_t hintLength = 200, int32_t limit = 1 << 20) {
    dataio::RandomAccessDataStream s(e.memory(data));
    // A failed parse is caught and kept in code, so a Parsed object exists either way; -1 means
    // that nothing was thrown.
    code = errorCode([&] { tables.parse(&s, pages, offsets, hintOffset, hintLength, limit); });
  }
};

// Three pages with 3-bit fields: objects 2+{1,5,7}, lengths 100+{3,0,6},
// shared counts {0,2,1} and identifiers {1,2,0}, then a shared table of
// three groups at offset s.
std::string threePages(size_t* sOffset) {
  HintWriter w;
  pageHeader(w, 2, 1500, 3, 100, 3, 3, 3);
  // Each item is written for all pages before the next item starts, and every run is flushed to a
  // byte boundary. Nine bits therefore take two bytes.
  for (uint32_t v : {1, 5, 7}) w.bits(v, 3);
  w.flush();
  for (uint32_t v : {3, 0, 6}) w.bits(v, 3);
  w.flush();
  for (uint32_t v : {0, 2, 1}) w.bits(v, 3);
  w.flush();
  for (uint32_t v : {1, 2, 0}) w.bits(v, 3);
  w.flush();
  *sOffset = w.out.size();
  sharedTable(w, 40, 3000, 1, {50, 60, 70}, 50, 5);
  return w.out;
}

TEST(HintTables, ReadsPerPageFieldsWithByteAlignment) {
  size_t s;
  std::string data = threePages(&s);
  // The page header takes 36 bytes; each run of three 3-bit fields takes 2.
  EXPECT_EQ(s, 36u + 2 + 2 + 2 + 2);
  // The first offset is the shared table; 0 in the other places means that the table is absent.
  Parsed p(data, 3, {static_cast<int32_t>(s), 0, 0, 0, 0});
  ASSERT_EQ(p.code, -1);
  const HintTables& t = p.tables;
  ASSERT_EQ(t.pageObjectCounts.size(), 3u);
  EXPECT_EQ(t.pageObjectCounts[0], 3);
  EXPECT_EQ(t.pageObjectCounts[1], 7);
  EXPECT_EQ(t.pageObjectCounts[2], 9);
  EXPECT_EQ(t.pageLengths[0], 103);
  EXPECT_EQ(t.pageLengths[1], 100);
  EXPECT_EQ(t.pageLengths[2], 106);
  EXPECT_EQ(t.pageSharedCounts[1], 2);
  // The identifiers of all pages form one flat list. With counts {0, 2, 1}, page 0 owns none, page
  // 1 the first two and page 2 the last.
  ASSERT_EQ(t.pageSharedIds.size(), 3u);
  EXPECT_EQ(t.pageSharedIds[0], 1);
  EXPECT_EQ(t.pageSharedIds[1], 2);
  EXPECT_EQ(t.pageSharedIds[2], 0);
  ASSERT_EQ(t.sharedGroupLengths.size(), 3u);
  EXPECT_EQ(t.sharedGroupLengths[2], 70);
  // An object number, which the offset correction leaves alone.
  EXPECT_EQ(t.sharedHeader[0], 40);
  // Positions after the hint stream are stated as if it were absent.
  EXPECT_EQ(t.pageHeader[1], 1700);
  EXPECT_EQ(t.sharedHeader[1], 3200);
  EXPECT_EQ(t.outlinePresent, 0);
}

TEST(HintTables, FirstPageObjectRightAfterTheHintStreamIsMoved) {
  HintWriter w;
  pageHeader(w, 1, 1000, 0, 10, 0, 0, 0);
  size_t s = w.out.size();
  sharedTable(w, 5, 900, 0, {}, 0, 0);
  // The position equals the hint offset exactly. It must count as lying after the stream, so 1000
  // becomes 1000 + 200.
  Parsed p(w.out, 1, {static_cast<int32_t>(s), 0, 0, 0, 0}, 1000, 200);
  ASSERT_EQ(p.code, -1);
  EXPECT_EQ(p.tables.pageHeader[1], 1200);
}

TEST(HintTables, FirstPageObjectBeforeTheHintStreamIsNotMoved) {
  HintWriter w;
  pageHeader(w, 1, 800, 0, 10, 0, 0, 0);
  size_t s = w.out.size();
  sharedTable(w, 5, 900, 0, {}, 0, 0);
  Parsed p(w.out, 2, {static_cast<int32_t>(s), 0, 0, 0, 0}, 1000, 200);
  ASSERT_EQ(p.code, -1);
  EXPECT_EQ(p.tables.pageHeader[1], 800);
  EXPECT_EQ(p.tables.pageObjectCounts[1], 1);  // zero-width fields read the least value
  // The shared location 900 also lies before the hint stream at 1000, yet it gains the 200 bytes.
  // The position check thus decides for the first page object but not for this field.
  EXPECT_EQ(p.tables.sharedHeader[1], 1100);
}

TEST(HintTables, TablesAreReadInOrderOfTheirOffsets) {
  HintWriter w;
  pageHeader(w, 1, 10, 0, 10, 0, 0, 0);
  size_t s = w.out.size();
  sharedTable(w, 5, 900, 0, {}, 0, 0);
  size_t o = w.out.size();
  for (uint32_t v : {11, 22, 33, 44}) w.field(v, 4);
  // Three unused bytes before the next table: the reader has to go to the stated offset instead of
  // reading straight on.
  w.padTo(w.out.size() + 3);
  size_t c = w.out.size();
  // The fifth value, 2, is the number of shared identifiers, and the field after it gives their
  // width of 4 bits. Both identifiers share one byte, 0x93.
  for (uint32_t v : {51, 52, 53, 54, 2}) w.field(v, 4);
  w.field(4, 2);
  w.bits(9, 4);
  w.bits(3, 4);
  w.flush();
  // Listed as C then O in the dictionary order does not matter.
  Parsed p(w.out, 1, {static_cast<int32_t>(s), static_cast<int32_t>(o), 0, 0, static_cast<int32_t>(c)});
  ASSERT_EQ(p.code, -1);
  EXPECT_EQ(p.tables.outlinePresent, 1);
  EXPECT_EQ(p.tables.outline[3], 44);
  EXPECT_EQ(p.tables.structurePresent, 1);
  EXPECT_EQ(p.tables.structure[0], 51);
  ASSERT_EQ(p.tables.structureSharedIds.size(), 2u);
  EXPECT_EQ(p.tables.structureSharedIds[0], 9);
  EXPECT_EQ(p.tables.structureSharedIds[1], 3);
  EXPECT_EQ(p.tables.namedDestinationsPresent, 0);
  EXPECT_EQ(p.tables.informationPresent, 0);
}

TEST(HintTables, DamagedOrOversizedDataIsRefused) {
  size_t s;
  std::string good = threePages(&s);
  int32_t so = static_cast<int32_t>(s);
  struct Case {
    const char* name;
    std::string data;
    int32_t pages;
    HintTables::TableOffsets offsets;
    int32_t limit;
  };
  HintWriter wide;
  pageHeader(wide, 1, 10, 33, 10, 0, 0, 0);
  HintWriter zeroWidth;  // every field 0 bits wide: nothing limits N but the bound
  pageHeader(zeroWidth, 1, 10, 0, 10, 0, 0, 0);
  // The tables themselves are well formed. Zero-width values use up no input, so running out of
  // data can never stop a huge page count.
  size_t zs = zeroWidth.out.size();
  sharedTable(zeroWidth, 5, 900, 0, {}, 0, 0);
  HintWriter manyGroups;
  pageHeader(manyGroups, 1, 10, 0, 10, 0, 0, 0);
  size_t ms = manyGroups.out.size();
  // Written by hand because sharedTable takes the group count from its vector, which cannot
  // reasonably hold 2147483647 entries.
  manyGroups.field(5, 4);
  manyGroups.field(900, 4);
  manyGroups.field(0, 4);
  manyGroups.field(0x7FFFFFFF, 4);  // groups
  manyGroups.field(0, 2);
  manyGroups.field(10, 4);
  manyGroups.field(0, 2);
  HintWriter manyShared;  // 3 pages of 2^31-1 shared references each
  pageHeader(manyShared, 1, 10, 0, 10, 0, 31, 0);
  // The three counts add up to 6442450941. A 32-bit sum would wrap to 2147483645, just below the
  // limit of 2147483647 used for this case, so the total has to be checked without wrapping.
  manyShared.bits(0x7FFFFFFF, 31);
  manyShared.bits(0x7FFFFFFF, 31);
  manyShared.bits(0x7FFFFFFF, 31);
  manyShared.flush();
  // The complete sample is 70 bytes: 36 of header, 8 of page values and 26 of shared table.
  // Cutting at 38 leaves only the first run of page values, and cutting at 20 ends inside the
  // header. Offset 5 points into the header, which has already been read when that table's turn
  // comes.
  const Case cases[] = {
      {"shared table at offset 0 (required, already passed)", good, 3, {0, 0, 0, 0, 0}, 1 << 20},
      {"shared table beyond the data", good, 3, {so + 100, 0, 0, 0, 0}, 1 << 20},
      {"a table behind the reader", good, 3, {so, 5, 0, 0, 0}, 1 << 20},
      {"truncated page table", good.substr(0, 38), 3, {so, 0, 0, 0, 0}, 1 << 20},
      {"truncated header", good.substr(0, 20), 3, {so, 0, 0, 0, 0}, 1 << 20},
      {"truncated shared table", good.substr(0, good.size() - 1), 3, {so, 0, 0, 0, 0}, 1 << 20},
      {"bit width above 32", wide.out, 1, {36, 0, 0, 0, 0}, 1 << 20},
      {"page count above the bound", zeroWidth.out, 0x7FFFFFFF, {static_cast<int32_t>(zs), 0, 0, 0, 0}, 4096},
      {"group count above the bound", manyGroups.out, 1, {static_cast<int32_t>(ms), 0, 0, 0, 0}, 4096},
      {"shared reference total above the bound", manyShared.out, 3, {60, 0, 0, 0, 0}, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.data, c.pages, c.offsets, 1000, 200, c.limit);
    EXPECT_EQ(p.code, kErrBadData);
  }
}

TEST(HintTables, NoPagesReadsNoPerPageValues) {
  HintWriter w;
  // The widths are 8, not 0, so reading even one value would consume bytes of the shared table
  // that follows the header directly.
  pageHeader(w, 1, 10, 8, 10, 8, 8, 8);
  size_t s = w.out.size();
  sharedTable(w, 5, 900, 0, {}, 0, 0);
  Parsed p(w.out, 0, {static_cast<int32_t>(s), 0, 0, 0, 0});
  EXPECT_EQ(p.code, -1);
  EXPECT_EQ(p.tables.pageLengths.size(), 0u);
}

}  // namespace
