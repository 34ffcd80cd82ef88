// CMaps: the lookup tree built by the CMap parser from small programs, the
// packed built-in tables, chaining, and every CMap file of the four CJK
// collections against an independent reading in Python.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "docview/engine/store/io_support.h"
#include "engine/fonts/builtin_cmaps.h"
#include "engine/fonts/cmap.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace text {
namespace {

dataio::BlockSourceRef textSource(AppContext* ctx, const std::string& text) {
  dataio::RandomAccessSourceRef mem = dataio::makeCounted<dataio::MemorySource>(
      &ctx->heap, &ctx->heap, reinterpret_cast<const uint8_t*>(text.data()),
      static_cast<uint32_t>(text.size()));
  return dataio::makeCounted<dataio::RandomAccessBlockSource>(&ctx->heap, mem);
}

// The CMap is parsed while it is being created, so a malformed program throws from here. The unit
// is the byte size of the pieces a destination string is split into: the tests pass 2 for bf maps
// and 0 for plain CID maps.
CMapRef parse(AppContext* ctx, const std::string& text, uint32_t unit = 0,
              uint32_t maxBytes = kDefaultCMapByteLimit) {
  return CMapRef(ctx->heap.create<CMap>(ctx, textSource(ctx, text), unit, maxBytes), &ctx->heap);
}

// A result is either one value or a run of units. The units stay empty unless the lookup returned
// a string.
struct Decoded {
  uint32_t value;
  std::vector<uint32_t> units;
  size_t consumed;
  int space;
};

Decoded decodeOne(const CMapBase* cmap, const std::string& bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* begin = p;
  // The starting value and the space flag of -1 match no expected result, so a decode that fails
  // to write them is noticed, even on empty input.
  CMapResult r{0xDEAD, nullptr, nullptr};
  int space = -1;
  cmap->decode(&r, &p, begin + bytes.size(), &space);
  Decoded d{r.value, {}, static_cast<size_t>(p - begin), space};
  // The units are copied out, so the result does not depend on the tree's own storage.
  if (r.begin != nullptr) d.units.assign(r.begin, r.end);
  return d;
}

// Returns -1 when the program parses without an error. Each call has its own context, so one
// failed parse leaves nothing behind for the next.
int errorCode(const std::string& text, uint32_t maxBytes = kDefaultCMapByteLimit) {
  AppContext ctx;
  try {
    parse(&ctx, text, 2, maxBytes);
  } catch (const error& e) {
    return e.code;
  }
  return -1;
}

// One-byte codes run from 00 to 80 and two-byte codes from 8140 to FEFE, which leaves FF as a
// first byte in no codespace.
const char kMixed[] =
    "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
    "1 begincidchar <20> 7 endcidchar\n"
    "1 begincidrange <8140> <8142> 100 endcidrange\n";

TEST(CMap, CodespacesDecideCodeLengths) {
  AppContext ctx;
  CMapRef m = parse(&ctx, kMixed);
  // The length is given apart from the text because it decides whether a code is cut short. For 81
  // 41 the range starting at 8140 gives 100 + 1 = 101.
  struct Case {
    const char* bytes;
    size_t len;
    uint32_t value;
    size_t consumed;
    int space;
  } cases[] = {
      {"\x41", 1, 0, 1, 0},             // admitted one-byte code, unmapped
      {"\x20", 1, 7, 1, 1},             // mapped one-byte 32: word space
      {"\x81\x41", 2, 101, 2, 0},       // two-byte code
      {"\x81\x50", 2, 0, 2, 0},         // admitted, unmapped: full length
      {"\x90\x90", 2, 0, 2, 0},         // no subtable yet: marker consumes both
      {"\x90", 1, 0, 1, 0},             // cut short inside a code
      {"\xFF\x41", 2, 0, 1, 0},         // byte of no codespace
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d = decodeOne(m.get(), std::string(c.bytes, c.len));
    EXPECT_EQ(d.value, c.value) << c.len << " " << static_cast<int>(c.bytes[0] & 0xFF);
    EXPECT_EQ(d.consumed, c.consumed) << static_cast<int>(c.bytes[0] & 0xFF);
    EXPECT_EQ(d.space, c.space) << static_cast<int>(c.bytes[0] & 0xFF);
  }
}

TEST(CMap, CodespacesOfDifferentLengthsShareFirstBytes) {
  AppContext ctx;
  // First bytes from 81 to FE open both a two-byte and a four-byte code, so the second byte has to
  // decide: 30 to 39 leads to four bytes, 40 and above to two.
  CMapRef m = parse(&ctx,
                    "3 begincodespacerange <00> <7F> <81308130> <FE39FE39> <8140> <FEFE>\n"
                    "endcodespacerange\n"
                    "1 begincidchar <8140> 5 endcidchar\n");
  // The code has no mapping, yet all four bytes are consumed, so the next code starts at the right
  // place.
  EXPECT_EQ(decodeOne(m.get(), "\x81\x30\x81\x30").consumed, 4u);
  EXPECT_EQ(decodeOne(m.get(), "\x81\x40").value, 5u);
  EXPECT_EQ(decodeOne(m.get(), "\x82\x41").consumed, 2u);
  EXPECT_EQ(decodeOne(m.get(), "\x82\x35\x90").consumed, 3u);  // cut short inside four bytes
}

TEST(CMap, OperatorsAndTheirOrder) {
  AppContext ctx;
  CMapRef m = parse(&ctx,
                    "1 begincodespacerange <00> <FF> endcodespacerange\n"
                    "2 begincidchar <20> 1 <20> 2 endcidchar\n"           // first in file wins
                    "2 begincidrange <30> <31> 10 <30> <30> 20 endcidrange\n"  // last wins
                    "1 beginnotdefrange <40> <42> 5 endnotdefrange\n"
                    "% a comment /WMode 1 def\n"
                    "/WMode 1 def /CMapType 2 def\n"
                    "/Missing usecmap\n"
                    "1 begincidchar <50> 9 endcidchar\n"
                    "1 begincidchr <51> 9 endcidchar\n"  // misspelt: the parse stops here
                    "1 begincidchar <52> 9 endcidchar\n");
  EXPECT_EQ(decodeOne(m.get(), "\x20").value, 1u);
  EXPECT_EQ(decodeOne(m.get(), "\x30").value, 20u);
  // 10 + (0x31 - 0x30) = 11. The second range covers only 30 and leaves this entry alone.
  EXPECT_EQ(decodeOne(m.get(), "\x31").value, 11u);
  // Every code of a notdef range gets the same value. A cidrange would give 41 the value 6.
  EXPECT_EQ(decodeOne(m.get(), "\x41").value, 5u);
  // This mapping follows a usecmap that names no known CMap, so a missing parent does not end the
  // parse.
  EXPECT_EQ(decodeOne(m.get(), "\x50").value, 9u);
  EXPECT_EQ(decodeOne(m.get(), "\x51").value, 0u);
  // An unknown operator ends the parse without an error: what came before it is kept, and correct
  // operators after it are ignored.
  EXPECT_EQ(decodeOne(m.get(), "\x52").value, 0u);
  EXPECT_EQ(m->writingMode(), 1);
}

TEST(CMap, StringDestinationsByUnitSize) {
  AppContext ctx;
  CMapRef m = parse(&ctx,
                    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                    "1 beginbfrange <0041> <0043> <0061> endbfrange\n"
                    "1 beginbfrange <0050> <0052> [<0078> <0079007A>] endbfrange\n"
                    "2 beginbfchar <0060> <D83DDE00> <0061> <010203> endbfchar\n",
                    2);
  // A string destination counts up with the code: 0042 is one past 0041, so 0061 becomes 0062.
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x42", 2)).value, 0x62u);
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x43", 2)).value, 0x63u);
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x50", 2)).value, 0x78u);
  // In the array form each code takes its own element. 0051 takes the second, whose four bytes
  // split into two units.
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x51", 2)).units,
            (std::vector<uint32_t>{0x79, 0x7A}));
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x52", 2)).value, 0u);  // array ended
  // A surrogate pair stays as two 16-bit units and is not joined into one code point.
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x60", 2)).units,
            (std::vector<uint32_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(decodeOne(m.get(), std::string("\x00\x61", 2)).value, 0x010203u);  // one 24-bit unit
}

TEST(CMap, MalformedProgramsAreErrors) {
  // Put in front where a program should fail for its mapping and not for want of a codespace.
  const char kSpace[] = "1 begincodespacerange <00> <FF> endcodespacerange\n";
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {std::string(kSpace) + "1 beginbfrange <00> <01> <41> <02> <03> endbfrange", kErrBadData},
      {std::string(kSpace) + "3 begincidchar <20> 1 endcidchar", kErrBadData},
      {"/WMode /x def", kErrBadData},
      {"1 begincodespacerange <20> <10> endcodespacerange", kErrBadData},
      {"1 begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange", kErrBadData},
      {"1 begincodespacerange <0000000000> <FF> endcodespacerange", -1},  // the shorter length
      {"1 begincodespacerange <00> endcodespacerange", kErrBadData},
      {"/x begincidchar", kErrBadData},
      {"1 begincidchar <> 1 endcidchar", kErrBadData},
      {"/Name usecmap /Name 1 2 findresource dup dup dup dup", kErrBadData},
      {"1 begincidrange <00> <01> 3 endcidrange /WMode 1 def", -1},
  };
  // The first two programs have a count that does not match the strings that follow. Others have a
  // range whose end lies below its start, five-byte codes, an empty code or a missing operand. A
  // mapping without any codespace parses, as the last case shows.
  for (const Case& c : cases) EXPECT_EQ(errorCode(c.text), c.code) << c.text;
}

TEST(CMap, HugeRangesStopAtTheByteCap) {
  // A four-byte range fills up to 2^32 entries: the cap ends it with error 2.
  EXPECT_EQ(errorCode("1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange"), kErrBadData);
  // The 65536 two-byte codes need a subtable for each of 256 first bytes, far more than 4096 bytes
  // can hold.
  EXPECT_EQ(errorCode("1 begincidrange <0000> <FFFF> 0 endcidrange", 4096), kErrBadData);
  // Repeated ranges over subtables that already exist are budgeted too.
  std::string text = "1 begincidrange <000000> <00FFFF> 0 endcidrange\n";
  // Each repeat rewrites the same 65536 codes and needs no new subtables, so a cap on allocation
  // alone would let the work grow with the length of the program.
  for (int i = 0; i < 300; ++i) text += "1 begincidrange <000000> <00FFFF> 0 endcidrange\n";
  EXPECT_EQ(errorCode(text, 1 << 20), kErrBadData);
}

TEST(CMap, ChainedThroughCids) {
  AppContext ctx;
  // The chain turns the first map's value back into code bytes: 41 gives 4660, which is 0x1234,
  // and the bytes 12 34 are then looked up in the second map to give 4E00.
  CMapRef first = parse(&ctx,
                        "1 begincodespacerange <00> <FF> endcodespacerange\n"
                        "1 begincidchar <41> 4660 endcidchar\n");  // 0x1234
  CMapRef second = parse(&ctx,
                         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                         "1 beginbfchar <1234> <4E00> endbfchar\n",
                         2);
  uint32_t firstCost = first->memoryCost() + second->memoryCost();
  CMapRef chained(ctx.heap.create<ChainedCMap>(&ctx, first, second), &ctx.heap);
  Decoded d = decodeOne(chained.get(), "\x41");
  EXPECT_EQ(d.value, 0x4E00u);
  // The count refers to the caller's input, one byte for the first map, not the two bytes handed
  // on to the second.
  EXPECT_EQ(d.consumed, 1u);
  EXPECT_EQ(chained->memoryCost(), firstCost + 32);
  // Without a first map the input goes straight to the second, so it must already be the two-byte
  // code.
  CMapRef only(ctx.heap.create<ChainedCMap>(&ctx, CMapRef(), second), &ctx.heap);
  EXPECT_EQ(decodeOne(only.get(), "\x12\x34").value, 0x4E00u);
}

TEST(BuiltInCMaps, LookupByCollection) {
  AppContext ctx;
  uint32_t size = 0;
  // Collection 2 has no map called H, yet collection 0, the number given to an unknown registry
  // and ordering, still finds one. Numbers past 4 find nothing, and names must match in case.
  EXPECT_EQ(findBuiltInCMap(&ctx, 2, "H", &size), nullptr);
  EXPECT_NE(findBuiltInCMap(&ctx, 0, "H", &size), nullptr);
  EXPECT_GT(size, 0u);
  EXPECT_NE(findBuiltInCMap(&ctx, 4, "Adobe-Korea1-UCS2", &size), nullptr);
  EXPECT_EQ(findBuiltInCMap(&ctx, 5, "H", &size), nullptr);
  EXPECT_EQ(findBuiltInCMap(&ctx, 1, "h", &size), nullptr);
  // Known collections are numbered from 1 in the order of the built-in tables, so GB1, second in
  // the list, is 2. The match is exact: a trailing blank is enough to give 0.
  EXPECT_EQ(fonts::CIDSystemInfo::isKnownCollection("Adobe", "GB1"), 2);
  EXPECT_EQ(fonts::CIDSystemInfo::isKnownCollection("Adobe", "Korea1"), 4);
  EXPECT_EQ(fonts::CIDSystemInfo::isKnownCollection("Adobe ", "GB1"), 0);
  EXPECT_EQ(fonts::CIDSystemInfo::isKnownCollection("", ""), 0);
}

// Packs bit fields most significant first.
struct Bits {
  std::vector<uint8_t> bytes;
  int used = 0;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      // A zero byte is added whenever the last one is full, so unused bits at the end stay zero.
      // Putting 2 in two bits and 3 in six gives 10 000011, the byte 83.
      if (used % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
      ++used;
    }
  }
};

// Unpacks a whole table by reading blocks until one of length zero. The source must then report
// its end and refuse a reset with kErrUnsupported, because it unpacks in one direction only.
std::string expand(AppContext* ctx, const std::vector<uint8_t>& data) {
  dataio::BlockSourceRef src = openBuiltInCMap(ctx, data.data(), static_cast<uint32_t>(data.size()));
  std::string out;
  for (;;) {
    dataio::BlockRef b = src->getNextBlock();
    if (b->length == 0) break;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  EXPECT_TRUE(src->isAtEnd());
  try {
    src->reset();
    ADD_FAILURE() << "a packed source cannot be rewound";
  } catch (const error& e) {
    EXPECT_EQ(e.code, kErrUnsupported);
  }
  return out;
}

TEST(BuiltInCMaps, DecoderSteps) {
  AppContext ctx;
  // At the top level of this stream a two-bit tag opens each step: 2 a token with a six-bit
  // number, 1 a literal with an eight-bit length, 3 a group of entries, and 0 the end. Field
  // widths have to match the decoder exactly, since one bit too many shifts everything after it.
  Bits b;
  b.put(2, 2), b.put(3, 6);    // token begincidrange
  b.put(1, 2), b.put(0, 8);    // empty literal
  b.put(3, 2), b.put(0, 1), b.put(1, 1), b.put(1, 8);  // one range entry, decimal
  b.put(1, 1);                 // parameters follow
  b.put(1, 2), b.put(1, 3), b.put(1, 2);  // code bytes 2
  b.put(1, 2), b.put(7, 3), b.put(1, 2), b.put(7, 3), b.put(1, 2), b.put(7, 3);  // 48 -> 32
  b.put(2, 2), b.put(6, 3), b.put(2, 2), b.put(4, 3), b.put(2, 2), b.put(3, 3);  // dest 11 bits
  b.put(3, 2), b.put(6, 3);    // range 8 bits
  b.put(0, 2);
  b.put(0x8140, 32);
  // 11 bits hold values up to 2047, enough for 633.
  b.put(633, 11), b.put(0, 1);
  // The end of a range is stored as its distance from the start: 8140 + 3E gives the 817E in the
  // expected text.
  b.put(0x3E, 8);
  b.put(2, 2), b.put(7, 6);    // token endcidrange
  b.put(2, 2), b.put(13, 6);   // token def
  b.put(0, 2);
  EXPECT_EQ(expand(&ctx, b.bytes), " begincidrange\n<8140><817E>633\n endcidrange\n\n def");
}

// Structural equality of two lookup trees (values, strings, subtables).
bool sameTree(const CMapTable* a, const CMapTable* b) {
  if (a->defaultValue != b->defaultValue || a->unitSize != b->unitSize ||
      a->rangeLow != b->rangeLow || a->rangeHigh != b->rangeHigh ||
      a->notFoundValue != b->notFoundValue)
    return false;
  for (int i = 0; i < 256; ++i) {
    // The low two bits of an entry hold its kind and the rest a value or an address. Kinds are
    // compared first, so the code below may treat both sides alike.
    uintptr_t x = a->entries[i], y = b->entries[i];
    if ((x & 3) != (y & 3)) return false;
    if ((x & 3) == kEntryString) {
      // Subtracting the tag gives the address back. The first word is the number of units and the
      // units follow it.
      const uint32_t* p = reinterpret_cast<const uint32_t*>(x - 2);
      const uint32_t* q = reinterpret_cast<const uint32_t*>(y - 2);
      // The counts are compared before the contents, so the second read cannot run past the
      // shorter string. For two units it covers 12 bytes, the count included.
      if (p[0] != q[0] || std::memcmp(p, q, 4 * (1 + size_t{p[0]})) != 0) return false;
    } else if ((x & 3) == kEntryNode && (x > 19 || y > 19)) {
      // Node entries up to 19 are markers and not addresses. A marker against a real subtable is a
      // difference, and following it as a pointer would read invalid memory. Two markers are
      // compared by value below.
      if (x <= 19 || y <= 19) return false;
      if (!sameTree(reinterpret_cast<const CMapTable*>(x - 3), reinterpret_cast<const CMapTable*>(y - 3)))
        return false;
    } else if (x != y) {
      return false;
    }
  }
  return true;
}

TEST(BuiltInCMaps, EveryTableParsesToItsSource) {
  const char kDir[] = "/usr/share/poppler/cMap";
  if (access(kDir, R_OK) != 0) GTEST_SKIP() << "poppler-data is not installed";
  const char* orderings[] = {"Japan1", "GB1", "CNS1", "Korea1"};
  AppContext ctx;
  int checked = 0;
  for (int c = 0; c < 4; ++c) {
    // The orderings above must stand in the same order as the built-in collections, because one
    // index selects both the directory and the tables.
    const BuiltInCMapCollection& coll = kBuiltInCMapCollections[c];
    for (uint32_t i = 0; i < coll.count; ++i) {
      const BuiltInCMap& b = coll.maps[i];
      std::string text =
          storetest::readFile(std::string(kDir) + "/Adobe-" + orderings[c] + "/" + b.name);
      // Maps with bf operators hold strings and need 16-bit units. Both parses must get the same
      // unit, since the tree comparison includes the unit size.
      uint32_t unit = text.find("beginbf") != std::string::npos ? 2 : 0;
      CMapRef fromText = parse(&ctx, text, unit);
      CMapRef fromTable(ctx.heap.create<CMap>(&ctx, openBuiltInCMap(&ctx, b.data, b.size), unit),
                        &ctx.heap);
      EXPECT_EQ(fromText->writingMode(), fromTable->writingMode()) << b.name;
      EXPECT_TRUE(sameTree(static_cast<CMap*>(fromText.get())->root,
                           static_cast<CMap*>(fromTable.get())->root))
          << b.name;
      ++checked;
    }
  }
  // One number for each collection, 63 in all. Adding or removing a built-in table means changing
  // its number here.
  EXPECT_EQ(checked, 21 + 15 + 15 + 12);
}

// Reads the oracle's records: path, unit size, strings with their codes.
struct OracleReader {
  std::string data;
  size_t pos = 0;
  bool done() const { return pos >= data.size(); }
  // Reading past the end throws instead of returning a stray byte, so a truncated file cannot pass
  // as data.
  uint32_t u8() { return static_cast<uint8_t>(data.at(pos++)); }
  uint32_t u32() {
    uint32_t v = 0;
    // The lowest byte comes first: 34 12 00 00 reads as 0x1234.
    for (int i = 0; i < 4; ++i) v |= u8() << (8 * i);
    return v;
  }
  std::string bytes(size_t n) {
    std::string s = data.substr(pos, n);
    // The position moves by the full length even if fewer bytes were left, so a short last record
    // still brings the reader to its end.
    pos += n;
    return s;
  }
};

TEST(CMap, CollectionFilesDecodeLikeAnIndependentReading) {
  const char kDir[] = "/usr/share/poppler/cMap";
  if (access(kDir, R_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "poppler-data or python3 is not installed";
  // mkdtemp writes the final name into this array, so it cannot be a constant string.
  char tmpl[] = "/tmp/cmaporacleXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string names;
  for (const BuiltInCMapCollection& c : kBuiltInCMapCollections)
    for (uint32_t i = 0; i < c.count; ++i) names += std::string(c.maps[i].name) + "\n";
  storetest::writeFile(dir + "/builtin.txt", names);
  std::string cmd = "/usr/bin/python3 " HN_SOURCE_DIR "/tests/docview/engine/fonts/cmap_oracle.py " +
                    dir + "/oracle.bin " + dir + "/builtin.txt " + kDir + "/Adobe-Japan1/* " +
                    kDir + "/Adobe-GB1/* " + kDir + "/Adobe-CNS1/* " + kDir + "/Adobe-Korea1/*";
  storetest::CommandResult run = storetest::runCommand(cmd);
  ASSERT_EQ(run.status, 0) << run.out;
  // The whole file is in memory before the directory is removed on the next line.
  OracleReader in{storetest::readFile(dir + "/oracle.bin")};
  storetest::runCommand("rm -rf " + dir);
  AppContext ctx;
  int files = 0;
  while (!in.done()) {
    std::string path = in.bytes(in.u32());
    uint32_t unit = in.u32();
    uint32_t count = in.u32();
    CMapRef m;
    try {
      m = parse(&ctx, storetest::readFile(path), unit);
    } catch (const error& e) {
      ADD_FAILURE() << path << ": error " << e.code;
      // The records of a file that fails to parse still have to be read past, or the next path
      // would be taken from the middle of them.
      for (uint32_t i = 0; i < count; ++i) {
        in.bytes(in.u8());
        for (uint32_t k = 0, codes = in.u8(); k < codes; ++k) {
          in.u8();
          uint32_t units = in.u8();
          // A unit count of 0 stands for a plain value, which still takes one 32-bit word.
          in.bytes(4 * (units == 0 ? 1 : units));
        }
      }
      continue;
    }
    ++files;
    int differences = 0;
    for (uint32_t i = 0; i < count; ++i) {
      std::string s = in.bytes(in.u8());
      uint32_t codes = in.u8();
      // The position carries over from code to code, so each decode starts where the last one
      // stopped, as it would in real text.
      const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
      const uint8_t* end = p + s.size();
      for (uint32_t k = 0; k < codes; ++k) {
        uint32_t consumed = in.u8();
        uint32_t units = in.u8();
        std::vector<uint32_t> want;
        uint32_t value = 0;
        if (units == 0) {
          value = in.u32();
        } else {
          for (uint32_t u = 0; u < units; ++u) want.push_back(in.u32());
        }
        const uint8_t* before = p;
        CMapResult r{0, nullptr, nullptr};
        m->decode(&r, &p, end, nullptr);
        std::vector<uint32_t> got;
        if (r.begin != nullptr) got.assign(r.begin, r.end);
        // The kind of result must agree as well as its content: where a plain value is expected, a
        // returned string is a mismatch even if the value is right.
        bool same = static_cast<uint32_t>(p - before) == consumed &&
                    (units == 0 ? got.empty() && r.value == value : got == want);
        // The counter rises only on a mismatch, so the first three of each file are printed and
        // the others stay silent.
        if (!same && differences++ < 3)
          ADD_FAILURE() << path << " string " << i << " code " << k << ": value " << r.value
                        << " want " << value << ", consumed " << (p - before) << " want "
                        << consumed;
      }
    }
  }
  // Guards against an oracle that ran without an error but wrote few or no records, which would
  // leave the loop with nothing to compare.
  EXPECT_GT(files, 200);
}

}  // namespace
}  // namespace text
}  // namespace lumora
