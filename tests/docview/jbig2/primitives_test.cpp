// The decoder's building blocks: byte and bit reader, bitmaps and their
// combination, Huffman tables, the MQ and integer decoders, MMR.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "jbig2/arith_decoder.h"
#include "jbig2/bitmap.h"
#include "jbig2/byte_reader.h"
#include "jbig2/huffman.h"
#include "jbig2/int_decoder.h"
#include "jbig2/memory.h"
#include "jbig2/mmr.h"
#include "jbig2/segment.h"
#include "jbig2/symbols.h"

namespace {

using jbig2::Bitmap;

int errorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const lumora::error& e) {
    return e.code;
  }
  return -1;
}

TEST(ByteReader, ReadsBigEndianAndBitsMostSignificantFirst) {
  const uint8_t a[] = {0x00, 0x00, 0x01, 0x02};
  jbig2::ByteReader r;
  r.init(a, 4);
  EXPECT_EQ(r.readUInt(4), 258u);
  const uint8_t b[] = {0xA5, 0xFF};
  r.init(b, 2);
  r.bitPosition = 8;
  EXPECT_EQ(r.readBits(0), 0u);
  EXPECT_EQ(r.readBits(3), 5u);
  EXPECT_EQ(r.readBits(6), 11u);
  r.init(a, 4);
  r.skip(4);
  EXPECT_EQ(errorCode([&] { r.readByte(); }), 1);
  r.init(a, 4);
  EXPECT_EQ(errorCode([&] { r.skip(5); }), 1);
  try {
    r.readUInt(4);
    r.readUInt(1);
  } catch (const lumora::error& e) {
    EXPECT_STREQ(e.domain, "lumora_runtime");
  }
}

TEST(Bitmap, LayoutKeepsMarginsAndPadBitsZero) {
  jbig2::ScopedDecode scope;
  struct Case {
    uint32_t width;
    uint32_t stride;
    uint8_t lastByte;
  } cases[] = {{3, 8, 0xE0}, {8, 8, 0xFF}, {36, 12, 0xF0}, {33, 12, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Bitmap b;
    ASSERT_EQ(b.create(c.width, 3, 1), 0);
    EXPECT_EQ(b.stride, c.stride);
    for (uint32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(b.row(y)[b.bytesPerRow - 1], c.lastByte);
      for (uint32_t i = b.bytesPerRow; i < b.bytesPerRow + b.rightMargin; ++i) EXPECT_EQ(b.row(y)[i], 0);
    }
    for (uint32_t i = 0; i < 2 * b.stride; ++i) EXPECT_EQ(b.base[i], 0);
    b.releasePixels();
  }
  Bitmap z;
  EXPECT_EQ(z.create(0, 4, 0), 0);
  EXPECT_EQ(z.stride, 8u);
  z.releasePixels();
  EXPECT_EQ(z.create(0, 4, 1), 15);
  z.releasePixels();
  EXPECT_EQ(z.create(0x80000000u, 1, 0), 13);
  // Beyond the scope's byte cap: no memory, before any allocation; a layout
  // that overflows 32 bits is corrupt data.
  EXPECT_EQ(z.create(60000, 60000, 0), 3);
  EXPECT_EQ(errorCode([&] { z.create(0x7FFFFFF0u, 0x7FFFFFF0u, 0); }), 2);
}

TEST(Bitmap, CombinationOperatorsAndClipping) {
  jbig2::ScopedDecode scope;
  auto make = [](uint32_t w, uint32_t h, uint8_t fill) {
    int s = 0;
    return jbig2::newBitmap(w, h, fill, &s);
  };
  Bitmap* dst = make(12, 12, 0);
  Bitmap* src = make(10, 10, 1);
  dst->combine(src, 5, 5, jbig2::kOr);
  int set = 0;
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 12; ++x) set += dst->pixel(x, y);
  EXPECT_EQ(set, 49);
  EXPECT_EQ(dst->pixel(5, 5), 1);
  EXPECT_EQ(dst->pixel(4, 5), 0);
  // Negative positions (pixel combination) address the source's right part.
  Bitmap* d2 = make(12, 12, 0);
  d2->combinePixels(src, uint32_t(-8), uint32_t(-8), jbig2::kOr);
  EXPECT_EQ(d2->pixel(1, 1), 1);
  EXPECT_EQ(d2->pixel(2, 1), 0);
  // Operator 5 leaves the destination alone; AND / XNOR of zeros clear /
  // invert; REPLACE copies; XOR flips.
  Bitmap* zero = make(4, 4, 0);
  Bitmap* ones = make(8, 8, 1);
  ones->combine(zero, 0, 0, 5);
  EXPECT_EQ(ones->pixel(0, 0), 1);
  ones->combine(zero, 0, 0, jbig2::kAnd);
  EXPECT_EQ(ones->pixel(3, 3), 0);
  EXPECT_EQ(ones->pixel(4, 3), 1);
  ones->combine(zero, 3, 3, jbig2::kXnor);
  EXPECT_EQ(ones->pixel(3, 3), 1);
  EXPECT_EQ(ones->pixel(4, 4), 0);
  ones->combine(src, 0, 0, jbig2::kXor);
  EXPECT_EQ(ones->pixel(7, 7), 0);
  ones->combine(zero, 1, 1, jbig2::kReplace);
  EXPECT_EQ(ones->pixel(1, 1), 0);
  // A position whose sum wraps is corrupt; one that only passes the edge is
  // clipped.
  EXPECT_EQ(errorCode([&] { dst->combine(src, 0, 0xFFFFFFFBu, jbig2::kOr); }), 2);
  Bitmap* small = make(3, 3, 1);
  Bitmap* d3 = make(12, 12, 0);
  d3->combine(small, 0, 0xFFFFFFFBu, jbig2::kOr);
  for (uint32_t y = 0; y < 12; ++y) EXPECT_EQ(d3->pixel(0, y), 0);
  // Extraction outside the bitmap is corrupt data.
  EXPECT_EQ(errorCode([&] { dst->extract(5, 5, 8, 1); }), 2);
  Bitmap* part = dst->extract(4, 4, 3, 3);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->pixel(0, 0), 0);
  EXPECT_EQ(part->pixel(1, 1), 1);
}

TEST(Huffman, StandardTablesAndDecoding) {
  jbig2::ScopedDecode scope;
  jbig2::StandardTables::acquire();
  const jbig2::HuffmanTable* b1 = jbig2::StandardTables::get(1);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1->longest, 3);
  EXPECT_TRUE(b1->entries[0].valid);
  EXPECT_EQ(b1->entries[0].rangeLow, 0);
  EXPECT_EQ(b1->entries[0].rangeLen, 4);
  struct Case {
    int table;
    std::string bits;
    int32_t value;
    bool oob;
  } cases[] = {
      {1, "00101", 5, false},           {1, "10" "00000000", 16, false},
      {2, "111111", 0, true},           {2, "111110", 75, false},           {3, "11111111" "00000000", -257, false},
      {14, "100", -2, false},           {14, "0", 0, false},
      {15, "1111100" "0000", -24, false}, {15, "1111110", -25, false},
      {6, "00" "0000011", 3, false},
      {8, "01", 0, true},               {11, "0", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<uint8_t> bytes((c.bits.size() + 7) / 8 + 4, 0);
    for (size_t i = 0; i < c.bits.size(); ++i)
      if (c.bits[i] == '1') bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    jbig2::ByteReader r;
    r.init(bytes.data(), uint32_t(bytes.size()));
    r.bitPosition = 8;
    jbig2::HuffmanDecoder d;
    d.reader = &r;
    d.table = jbig2::StandardTables::get(c.table);
    uint8_t oob = 0;
    EXPECT_EQ(d.decodeValue(&oob), c.value);
    EXPECT_EQ(oob != 0, c.oob);
  }
  // Selector 3 takes custom tables in turn; 2 is not permitted for FS.
  jbig2::CustomTableList list;
  ASSERT_EQ(list.init(1), 0);
  list.tables[list.used++] = b1;
  uint32_t index = 0;
  const int fs[3] = {6, 7, 0};
  EXPECT_EQ(jbig2::selectHuffmanTable(3, &index, fs, &list), b1);
  EXPECT_EQ(jbig2::selectHuffmanTable(3, &index, fs, &list), nullptr);
  EXPECT_EQ(errorCode([&] { jbig2::selectHuffmanTable(2, &index, fs, &list); }), 2);
  jbig2::StandardTables::release();
  EXPECT_EQ(jbig2::StandardTables::references(), 0);
}

TEST(ArithDecoder, ShortDataDecodesOnOneBits) {
  jbig2::ScopedDecode scope;
  const uint8_t one[] = {0x00};
  jbig2::ByteReader r;
  r.init(one, 1);
  jbig2::ArithDecoder d;
  d.reader = &r;
  d.start();
  ASSERT_EQ(d.allocateContexts(16), 0);
  for (int i = 0; i < 1000; ++i) d.decodeContext(uint32_t(i % 7));
  EXPECT_TRUE(r.atEnd());
  // A marker stops reading: the bytes after 0xFF 0xAC stay unread.
  const uint8_t marked[] = {0x12, 0xFF, 0xAC, 0x00, 0x00, 0x00, 0x05};
  r.init(marked, sizeof marked);
  d.start();
  for (int i = 0; i < 1000; ++i) d.decodeContext(3);
  EXPECT_EQ(r.cursor, marked + 2);
  // Empty data cannot start; a corrupt context state is an error.
  r.init(marked, 0);
  EXPECT_EQ(errorCode([&] { d.start(); }), 1);
  uint8_t state = 47, mps = 0;
  EXPECT_EQ(errorCode([&] { d.decodeBit(&state, &mps); }), 2);
  d.releaseContexts();
}

TEST(IntDecoder, SymbolCodeLengthLimits) {
  jbig2::ScopedDecode scope;
  const uint8_t data[] = {0x55, 0xAA, 0x00};
  jbig2::ByteReader r;
  r.init(data, 3);
  jbig2::ArithDecoder a;
  a.reader = &r;
  a.start();
  jbig2::IntDecoder ints;
  ints.decoder = &a;
  EXPECT_EQ(ints.allocateContexts(32), 13);
  ints.releaseContexts();
  ASSERT_EQ(ints.allocateContexts(0), 0);
  uint8_t oob = 0;
  EXPECT_EQ(ints.decode(jbig2::kIAID, &oob), 0);
  ints.prev = 0x1FF;
  ints.decoder = &a;
  // The context register of an IAx value stays within 256..511.
  for (int i = 0; i < 20; ++i) {
    ints.decodeBit(jbig2::kIADH);
    EXPECT_GE(ints.prev, 256u);
    EXPECT_LT(ints.prev, 512u);
  }
  ints.releaseContexts();
}

TEST(SymbolDictList, IdsRunAcrossDictionaries) {
  jbig2::ScopedDecode scope;
  jbig2::SymbolArray a, b, empty;
  ASSERT_EQ(a.init(3, 3), 0);
  ASSERT_EQ(b.init(2, 2), 0);
  ASSERT_EQ(empty.init(0, 0), 0);
  Bitmap syms[5];
  for (int i = 0; i < 3; ++i) a.add(&syms[i]);
  for (int i = 3; i < 5; ++i) b.add(&syms[i]);
  jbig2::SymbolDictList list;
  ASSERT_EQ(list.init(3), 0);
  list.add(&a);
  list.add(&empty);
  list.add(&b);
  EXPECT_EQ(list.find(2), &syms[2]);
  EXPECT_EQ(list.find(3), &syms[3]);
  EXPECT_EQ(list.find(5), nullptr);
}

// Bits as text, then 1-bits to a byte boundary and 8 more 1-bits.
std::vector<uint8_t> bitBytes(const std::string& bits) {
  std::string s = bits;
  while (s.size() % 8) s += '1';
  s += "11111111";
  std::vector<uint8_t> out(s.size() / 8, 0);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

TEST(Mmr, RowsAgainstTheReferenceLineAndEndOfBlock) {
  jbig2::ScopedDecode scope;
  const std::string eofb = "000000000001000000000001";
  // Row 0: horizontal, white 2, black 3, then V0; row 1: three V0 codes
  // follow the reference line; then the end of the block.
  std::vector<uint8_t> data = bitBytes(std::string("001") + "0111" + "10" + "1" + "111" + eofb);
  int s = 0;
  Bitmap* bm = jbig2::newBitmap(8, 10, 0, &s);
  jbig2::ByteReader r;
  r.init(data.data(), uint32_t(data.size()));
  r.bitPosition = 8;
  jbig2::MmrDecoder mmr;
  mmr.init(&r);
  EXPECT_EQ(mmr.decode(bm, 0), 0);
  EXPECT_EQ(bm->row(0)[0], 0x38);
  EXPECT_EQ(bm->row(1)[0], 0x38);
  for (uint32_t y = 2; y < 10; ++y) EXPECT_EQ(bm->row(y)[0], 0);
  // Two rows then the end block: required and present.
  Bitmap* two = jbig2::newBitmap(8, 2, 0, &s);
  r.init(data.data(), uint32_t(data.size()));
  r.bitPosition = 8;
  EXPECT_EQ(mmr.decode(two, 1), 0);
  // Required but missing (the data continues with V0 codes).
  std::vector<uint8_t> noEnd = bitBytes(std::string("001") + "0111" + "10" + "1" + "111");
  r.init(noEnd.data(), uint32_t(noEnd.size()));
  r.bitPosition = 8;
  EXPECT_EQ(mmr.decode(two, 1), 13);
  // Height 0 with the end block required: the data must start with it.
  Bitmap* none = jbig2::newBitmap(8, 0, 0, &s);
  std::vector<uint8_t> justEnd = bitBytes(eofb);
  r.init(justEnd.data(), uint32_t(justEnd.size()));
  r.bitPosition = 8;
  EXPECT_EQ(mmr.decode(none, 1), 0);
  // A run of 2560 (extended make-up 2560 and terminating 0) in a wide row.
  Bitmap* wide = jbig2::newBitmap(3000, 1, 0, &s);
  std::vector<uint8_t> longRun =
      bitBytes(std::string("001") + "000000011111" + "00110101" + "0000110111" + "1" + eofb);
  // White 2560, black 0; then V0 to the end: the row stays white.
  r.init(longRun.data(), uint32_t(longRun.size()));
  r.bitPosition = 8;
  EXPECT_EQ(mmr.decode(wide, 0), 0);
  for (uint32_t i = 0; i < wide->bytesPerRow; ++i) EXPECT_EQ(wide->row(0)[i], 0);
  // Bits that are no code raise the corrupt-data error.
  std::vector<uint8_t> bad = {0x00, 0x00, 0x00, 0x00};
  r.init(bad.data(), 4);
  r.bitPosition = 8;
  EXPECT_NE(errorCode([&] { mmr.decode(two, 0); }), -1);
  mmr.release();
}

}  // namespace

namespace {

TEST(TablesSegment, UserTableLinesAndRanges) {
  jbig2::ScopedDecode scope;
  // HTPS 2, HTRS 1, HTLOW 0, HTHIGH 1; one line (PREFLEN 1, RANGELEN 0),
  // then the lower and upper range lines with PREFLEN 2.
  std::vector<uint8_t> data = {0x02, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> bits = bitBytes("01" "0" "10" "10");
  data.insert(data.end(), bits.begin(), bits.end());
  jbig2::Segment* s = jbig2::createSegment(53);
  ASSERT_NE(s, nullptr);
  jbig2::ByteReader r;
  s->reader = &r;
  s->dataStart = data.data();
  s->dataLength = uint32_t(data.size());
  ASSERT_EQ(s->readTables(), 0);
  const jbig2::HuffmanTable* t = s->table;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->longest, 2);
  EXPECT_EQ(t->entries[0].rangeLow, 0);
  EXPECT_EQ(t->entries[0].rangeLen, 0);
  EXPECT_TRUE(t->entries[2].lowerRange);
  EXPECT_EQ(t->entries[2].rangeLow, -1);
  EXPECT_EQ(t->entries[3].rangeLow, 1);
  EXPECT_EQ(t->entries[3].rangeLen, 32);
  // Values: "0" is 0; "11" and 32 bits of 5 is 6; "10" and 3 is -4.
  std::vector<uint8_t> coded =
      bitBytes(std::string("0") + "11" + std::string(29, '0') + "101" + "10" + std::string(30, '0') + "11");
  r.init(coded.data(), uint32_t(coded.size()));
  r.bitPosition = 8;
  jbig2::HuffmanDecoder d;
  d.reader = &r;
  d.table = t;
  uint8_t oob = 0;
  EXPECT_EQ(d.decodeValue(&oob), 0);
  EXPECT_EQ(d.decodeValue(&oob), 6);
  EXPECT_EQ(d.decodeValue(&oob), -4);
  EXPECT_EQ(oob, 0);
  jbig2::releaseSegment(s);
  // A prefix length of 32 or more builds no table.
  std::vector<uint8_t> wide = {0x0E, 0, 0, 0, 0, 0, 0, 0, 1};  // HTPS 8
  std::vector<uint8_t> wideBits = bitBytes("00100000" "0" "00000001" "00000001");
  wide.insert(wide.end(), wideBits.begin(), wideBits.end());
  jbig2::Segment* w = jbig2::createSegment(53);
  w->reader = &r;
  w->dataStart = wide.data();
  w->dataLength = uint32_t(wide.size());
  ASSERT_EQ(w->readTables(), 0);
  EXPECT_EQ(w->table, nullptr);
  jbig2::releaseSegment(w);
}

}  // namespace
