/*
 * Turns lists of prefix lengths into lookup tables and reads coded values through them. Both
 * builders go through makeTable, which assigns canonical codes and allocates 2^longest entries,
 * and then fill the entry at each code's numeric value. HuffmanDecoder extends a code bit by bit
 * and probes that entry until the length matches too. The standard tables are built on the first
 * StandardTables::acquire and dropped with the last release, so get yields a table only in
 * between. selectHuffmanTable picks one of these or the next table of a CustomTableList.
 */
#include "jbig2/huffman.h"

#include <vector>

#include "jbig2/memory.h"

namespace jbig2 {

namespace {

// Assigns canonical codes (T.88 B.3); codes[i] for lines with prefLen > 0.
// Returns the longest prefix length, or -1 on failure.
int assignCodes(const uint8_t* prefLen, uint32_t lines, uint32_t* codes) {
  int longest = 0;
  for (uint32_t i = 0; i < lines; ++i)
    if (prefLen[i] > longest) longest = prefLen[i];
  uint32_t lenCount[256] = {};
  for (uint32_t i = 0; i < lines; ++i) ++lenCount[prefLen[i]];
  // Unused lines have length 0 and must not count, or the codes of length 1 would start above 0.
  lenCount[0] = 0;
  uint64_t firstCode = 0;
  for (int len = 1; len <= longest; ++len) {
    // Each length starts right after the last code of the length before, with a 0 bit appended.
    // Lengths 1, 2, 3, 3 of B.1 give 0, 10, 110 and 111, which are entry indices 0, 2, 6 and 7.
    firstCode = (firstCode + lenCount[len - 1]) * 2;
    uint64_t code = firstCode;
    for (uint32_t i = 0; i < lines; ++i) {
      if (prefLen[i] == len) codes[i] = uint32_t(code++);
    }
  }
  return longest;
}

// On success the caller gets both the table and *codesOut and has to release the codes itself. On
// failure null comes back and *codesOut isn't touched.
HuffmanTable* makeTable(const uint8_t* prefLen, uint32_t lines, uint32_t** codesOut) {
  auto* codes = static_cast<uint32_t*>(allocateZeroed(lines ? lines : 1, 4));
  if (!codes) return nullptr;
  int longest = assignCodes(prefLen, lines, codes);
  if (longest >= 32 || longest < 0) {
    jbig2::release(codes);
    return nullptr;
  }
  uint32_t n = uint32_t(1) << longest;
  auto* entries = static_cast<HuffmanEntry*>(allocateZeroed(n, sizeof(HuffmanEntry)));
  if (!entries) {
    jbig2::release(codes);
    return nullptr;
  }
  HuffmanTable* t = newRecord<HuffmanTable>();
  t->entries = entries;
  t->longest = uint8_t(longest);
  *codesOut = codes;
  return t;
}

}  // namespace

HuffmanTable* HuffmanTable::build(const uint8_t* prefLen, const uint8_t* rangeLen, const int32_t* rangeLow,
                                  int32_t htLow, int32_t htHigh, int htoob, uint32_t lines) {
  uint32_t* codes = nullptr;
  HuffmanTable* t = makeTable(prefLen, lines, &codes);
  if (!t) return nullptr;
  uint32_t n = uint32_t(1) << t->longest;
  for (uint32_t i = 0; i < lines; ++i) {
    if (prefLen[i] == 0) continue;
    // Lengths that ask for more codes than exist push a code past the array: of three lines with
    // length 1, the third gets code 2 while n is 2.
    if (codes[i] >= n) throwDataError(1);
    HuffmanEntry& e = t->entries[codes[i]];
    e.valid = 1;
    e.prefLen = prefLen[i];
    e.rangeLen = rangeLen[i];
    e.rangeLow = rangeLow[i];
    e.index = i;
    // A line below htLow is the open lower range and counts downwards; in B.3 it starts at -257
    // against an htLow of -256.
    e.lowerRange = rangeLow[i] < htLow ? 1 : 0;
  }
  // The out-of-band line is known only by its place at the end; with prefix length 0 it has no
  // code to mark.
  if (htoob && lines > 0 && prefLen[lines - 1] > 0) t->entries[codes[lines - 1]].oob = 1;
  t->htLow = htLow;
  (void)htHigh;
  jbig2::release(codes);
  return t;
}

// Range fields stay zero here, so decodeValue gives line indices only once noRanges is set, while
// decodeEntry exposes the index either way.
HuffmanTable* HuffmanTable::buildSymbolCodes(const uint8_t* prefLen, uint32_t lines) {
  uint32_t* codes = nullptr;
  HuffmanTable* t = makeTable(prefLen, lines, &codes);
  if (!t) return nullptr;
  uint32_t n = uint32_t(1) << t->longest;
  for (uint32_t i = 0; i < lines; ++i) {
    if (prefLen[i] == 0) continue;
    if (codes[i] >= n) throwDataError(1);
    HuffmanEntry& e = t->entries[codes[i]];
    e.valid = 1;
    e.index = i;
    e.prefLen = prefLen[i];
  }
  jbig2::release(codes);
  return t;
}

// Meant for tables from build and buildSymbolCodes, whose entries are allocated blocks. The
// entries of the standard tables belong to vectors and must not come here.
void HuffmanTable::destroy(HuffmanTable* t) {
  if (!t) return;
  jbig2::release(t->entries);
  jbig2::release(t);
}

namespace {

struct Line {
  uint8_t prefLen;
  uint8_t rangeLen;
  int32_t rangeLow;
};

struct StandardDef {
  int htoob;
  int32_t htLow, htHigh;
  const Line* lines;
  uint32_t count;
};

// Lower-range lines carry RANGELOW = HTLOW - 1, upper-range lines HTHIGH,
// the out-of-band line comes last.
const Line kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808}};
const Line kB2[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}, {6, 0, 0}};
const Line kB3[] = {{8, 8, -256}, {1, 0, 0}, {2, 0, 1},    {3, 0, 2}, {4, 3, 3},
                    {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
const Line kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76}};
const Line kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},     {3, 0, 3},
                    {4, 3, 4},    {5, 6, 12}, {7, 32, -256}, {6, 32, 76}};
const Line kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128},
                    {5, 5, -64},    {4, 5, -32},   {2, 7, 0},    {3, 7, 128},  {3, 8, 256},
                    {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}};
const Line kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128},   {5, 5, -64},
                    {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},     {4, 7, 128},
                    {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
const Line kB8[] = {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},   {4, 0, -1},
                    {2, 1, 0},   {5, 0, 2},   {6, 0, 3},    {3, 4, 4},    {6, 1, 20},   {4, 4, 22},
                    {4, 5, 38},  {5, 6, 70},  {5, 7, 134},  {6, 7, 262},  {7, 8, 390},  {6, 10, 646},
                    {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}};
const Line kB9[] = {{8, 4, -31}, {9, 2, -15}, {8, 2, -11}, {9, 1, -7},   {7, 1, -5},    {4, 1, -3},
                    {3, 1, -1},  {3, 1, 1},   {5, 1, 3},   {6, 1, 5},    {3, 5, 7},     {6, 2, 39},
                    {4, 5, 43},  {4, 6, 75},  {5, 7, 139}, {5, 8, 267},  {6, 8, 523},   {7, 9, 779},
                    {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}};
const Line kB10[] = {{7, 4, -21}, {8, 0, -5},  {7, 0, -4},   {5, 0, -3},   {2, 2, -2},    {5, 0, 2},
                     {6, 0, 3},   {7, 0, 4},   {8, 0, 5},    {2, 6, 6},    {5, 5, 70},    {6, 5, 102},
                     {6, 6, 134}, {6, 7, 198}, {6, 8, 326},  {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118},
                     {8, 32, -22}, {8, 32, 4166}, {2, 0, 0}};
const Line kB11[] = {{1, 0, 1}, {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},   {6, 2, 13},
                     {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, 32, 141}};
const Line kB12[] = {{1, 0, 1}, {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                     {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, 32, 73}};
const Line kB13[] = {{1, 0, 1}, {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},   {6, 1, 15},
                     {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, 32, 141}};
const Line kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
const Line kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0},   {3, 0, 1},
                     {4, 0, 2},   {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, 32, -25}, {7, 32, 25}};

#define JBIG2_TABLE(oob, low, high, arr) {oob, low, high, arr, uint32_t(sizeof(arr) / sizeof(arr[0]))}
const StandardDef kStandard[15] = {
    JBIG2_TABLE(0, 0, 65808, kB1),    JBIG2_TABLE(1, 0, 75, kB2),       JBIG2_TABLE(1, -256, 75, kB3),
    JBIG2_TABLE(0, 1, 76, kB4),       JBIG2_TABLE(0, -255, 76, kB5),    JBIG2_TABLE(0, -2048, 2048, kB6),
    JBIG2_TABLE(0, -1024, 2048, kB7), JBIG2_TABLE(1, -15, 1670, kB8),   JBIG2_TABLE(1, -31, 3339, kB9),
    JBIG2_TABLE(1, -21, 4166, kB10),  JBIG2_TABLE(0, 1, 141, kB11),     JBIG2_TABLE(0, 1, 73, kB12),
    JBIG2_TABLE(0, 1, 141, kB13),     JBIG2_TABLE(0, -2, 2, kB14),      JBIG2_TABLE(0, -24, 25, kB15),
};
#undef JBIG2_TABLE

// The standard tables are shared by consecutive decodes, so they live in
// storage of their own rather than in a decode scope.
struct StandardSet {
  // Each table's entries pointer refers to the vector with the same index, so the vectors must not
  // be resized while refs is above 0.
  HuffmanTable tables[15];
  std::vector<HuffmanEntry> entries[15];
  int refs = 0;
};
StandardSet g_standard;

}  // namespace

void StandardTables::acquire() {
  if (g_standard.refs++ > 0) return;
  ScopedDecode build;  // private scope for the build's work arrays
  for (int i = 0; i < 15; ++i) {
    const StandardDef& d = kStandard[i];
    // These buffers limit a standard table to 32 lines; B.9, the longest, has 22.
    uint8_t pl[32], rl[32];
    int32_t lo[32];
    for (uint32_t j = 0; j < d.count; ++j) {
      pl[j] = d.lines[j].prefLen;
      rl[j] = d.lines[j].rangeLen;
      lo[j] = d.lines[j].rangeLow;
    }
    HuffmanTable* t = HuffmanTable::build(pl, rl, lo, d.htLow, d.htHigh, d.htoob, d.count);
    // The built entries go away with the private scope, so they are copied into the vector and the
    // stored table is then pointed at that copy.
    g_standard.entries[i].assign(t->entries, t->entries + (size_t(1) << t->longest));
    g_standard.tables[i] = *t;
    g_standard.tables[i].entries = g_standard.entries[i].data();
  }
}

void StandardTables::release() {
  if (g_standard.refs == 0 || --g_standard.refs > 0) return;
  for (int i = 0; i < 15; ++i) {
    g_standard.tables[i] = HuffmanTable();
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<HuffmanEntry>().swap(g_standard.entries[i]);
  }
}

const HuffmanTable* StandardTables::get(int n) {
  if (n < 1 || n > 15 || g_standard.refs == 0) return nullptr;
  return &g_standard.tables[n - 1];
}

int StandardTables::references() { return g_standard.refs; }

int CustomTableList::init(uint32_t cap) {
  capacity = cap;
  used = 0;
  tables = static_cast<const HuffmanTable**>(allocateZeroed(cap ? cap : 1, sizeof(void*)));
  return tables ? 0 : 3;
}

void CustomTableList::release() {
  jbig2::release(tables);
  tables = nullptr;
}

const HuffmanEntry* HuffmanDecoder::decodeEntry() {
  const HuffmanTable* t = table;
  // A longest prefix of 0 means the table has a single entry, which is returned without reading a
  // bit.
  if (t->longest == 0) return &t->entries[0];
  uint32_t code = 0;
  for (uint32_t len = 1; len <= t->longest; ++len) {
    code = (code << 1) | reader->readBit();
    const HuffmanEntry& e = t->entries[code];
    // The length has to match because leading zeros don't show in the index. In B.8 code 00 sits
    // at entry 0; a first bit of 0 already lands there, but prefLen 2 tells that another bit is
    // due.
    if (e.valid && e.prefLen == len) return &e;
  }
  throwDataError(1);
}

int32_t HuffmanDecoder::decodeValue(uint8_t* oob) {
  const HuffmanTable* t = table;
  if (t->longest >= 32) throwDataError(1);
  uint32_t code = 0;
  for (uint32_t len = 1;; ++len) {
    code = (code << 1) | reader->readBit();
    // Tested before the lookup: it keeps the index inside the array and ends a loop that has no
    // bound of its own.
    if (code >= (uint32_t(1) << t->longest) || len > t->longest) throwDataError(1);
    const HuffmanEntry& e = t->entries[code];
    if (!e.valid || e.prefLen != len) continue;
    if (t->noRanges) return int32_t(e.index);
    if (e.oob) {
      *oob = 1;
      return 0;
    }
    // With B.1, bits 10 select the line at 16 with 8 range bits, and an offset of 5 gives 21. On
    // the lower line of B.3 an offset of 3 gives -257 - 3 = -260.
    uint32_t offset = reader->readBits(e.rangeLen);
    return e.lowerRange ? int32_t(uint32_t(e.rangeLow) - offset) : int32_t(uint32_t(e.rangeLow) + offset);
  }
}

const HuffmanTable* selectHuffmanTable(uint32_t selector, uint32_t* customIndex, const int numbers[3],
                                       const CustomTableList* custom) {
  if (selector <= 2) {
    if (numbers[selector] == 0) throwDataError(1);
    return StandardTables::get(numbers[selector]);
  }
  if (selector == 3) {
    if (!customIndex || !custom) throwDataError(1);
    // Each use of selector 3 takes the next custom table, so the order of the calls decides which
    // table a caller gets.
    uint32_t i = (*customIndex)++;
    if (i >= custom->capacity || i >= custom->used) return nullptr;
    return custom->tables[i];
  }
  throwDataError(1);
}

}  // namespace jbig2
