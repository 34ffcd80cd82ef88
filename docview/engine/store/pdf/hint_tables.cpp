/*
 * Decodes the hint data of a linearized file in one forward pass. parse reads the page offset
 * table at the start, then takes the other tables in order of offset, because moveTo cannot go
 * back. Per-entry values are bit-packed, with widths and least values taken from the header in
 * front of them. A bad width, count or sum ends in error 2 and can leave the object partly filled,
 * so the caller must then discard it.
 */
#include "engine/store/pdf/hint_tables.h"

#include "engine/runtime/error.h"
#include "engine/runtime/fixed.h"

namespace lumora {
namespace pdf {

using dataio::BitReader;
using dataio::DataStream;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Big-endian header items, stored as signed 32-bit words.
void readItems(DataStream* s, int32_t* out, const int8_t* widths, int count) {
  // Sized for the longest header, so count must not exceed 13. A four-byte item of 0x80000000 or
  // more turns negative in out, which is why items used as counts or widths are tested by the
  // callers.
  uint32_t v[13];
  s->readBigEndianFields(v, widths, count);
  for (int i = 0; i < count; ++i) out[i] = static_cast<int32_t>(v[i]);
}

// A bit width from a table header: 0..32.
int bitWidth(int32_t w) {
  if (w < 0 || w > 32) bad();
  return w;
}

// least + an unsigned field, which must stay a signed 32-bit value.
int32_t addField(int32_t least, uint32_t field) {
  // Summed in 64 bits so that overflow shows: 2147483647 plus 1 is error 2. A negative least is
  // let through, so stored lengths and counts can be negative.
  int64_t v = static_cast<int64_t>(least) + field;
  if (v < INT32_MIN || v > INT32_MAX) bad();
  return static_cast<int32_t>(v);
}

int32_t fieldValue(uint32_t field) {
  if (field > static_cast<uint32_t>(INT32_MAX)) bad();
  return static_cast<int32_t>(field);
}

// Moves s forward to offset in the decoded data; behind it is error 2.
void moveTo(DataStream* s, int32_t offset) {
  if (offset < s->position()) bad();
  s->advance(static_cast<uint32_t>(offset - s->position()));
}

struct TableJob {
  int32_t offset;
  int32_t which;
};

int byOffset(const void* l, const void* r, void*) {
  int32_t a = static_cast<const TableJob*>(l)->offset, b = static_cast<const TableJob*>(r)->offset;
  return a < b ? -1 : a > b ? 1 : 0;
}

const int8_t kPageHeaderWidths[13] = {4, 4, 2, 4, 2, 4, 2, 4, 2, 2, 2, 2, 2};
const int8_t kSharedHeaderWidths[7] = {4, 4, 4, 4, 2, 4, 2};
const int8_t kGenericWidths[4] = {4, 4, 4, 4};
const int8_t kStructureWidths[6] = {4, 4, 4, 4, 4, 2};

}  // namespace

HintTables::HintTables(Heap* heap)
    : pageObjectCounts(heap), pageLengths(heap), pageSharedCounts(heap), pageSharedIds(heap),
      structureSharedIds(heap), sharedGroupLengths(heap) {}

void HintTables::parse(DataStream* s, int32_t pageCount, const TableOffsets& offsets,
                       int32_t hintOffset, int32_t hintLength, int32_t countLimit) {
  countLimit_ = countLimit;
  // With the hint stream at 500 and 200 bytes long, a stated location of 500 becomes 700, while
  // 499 stays as it is.
  readItems(s, pageHeader, kPageHeaderWidths, 13);
  // Offsets in the tables count as if the hint stream were absent, so a
  // first-page object stated at the hint stream's own offset follows it.
  if (hintOffset < 0 || static_cast<uint32_t>(hintOffset) <= static_cast<uint32_t>(pageHeader[1]))
    pageHeader[1] = addField(pageHeader[1], static_cast<uint32_t>(hintLength));

  uint32_t n = pageCount > 0 ? static_cast<uint32_t>(pageCount) : 0;
  if (pageCount > countLimit) bad();
  int objectBits = bitWidth(pageHeader[2]);
  int lengthBits = bitWidth(pageHeader[4]);
  int sharedCountBits = bitWidth(pageHeader[9]);
  int sharedIdBits = bitWidth(pageHeader[10]);
  pageObjectCounts.resize(n);
  pageLengths.resize(n);
  pageSharedCounts.resize(n);
  BitReader bits(s);
  // Values are stored by column, one item for all pages and then the next. Each column starts on a
  // byte boundary, hence the align calls.
  for (uint32_t i = 0; i < n; ++i) pageObjectCounts[i] = addField(pageHeader[0], bits.readBits(objectBits));
  bits.align();
  for (uint32_t i = 0; i < n; ++i) pageLengths[i] = addField(pageHeader[3], bits.readBits(lengthBits));
  bits.align();
  int64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pageSharedCounts[i] = fieldValue(bits.readBits(sharedCountBits));
    total += pageSharedCounts[i];
    // Testing the running total at each page keeps it small enough for the 32-bit resize below.
    if (total > countLimit) bad();
  }
  bits.align();
  // The identifiers of all pages lie end to end, and a page's run starts at the sum of the earlier
  // counts: counts 2, 0 and 3 put page 2 at index 2 to 4.
  pageSharedIds.resize(static_cast<uint32_t>(total));
  for (uint32_t k = 0; k < static_cast<uint32_t>(total); ++k)
    pageSharedIds[k] = fieldValue(bits.readBits(sharedIdBits));
  bits.align();

  TableJob jobs[5] = {{offsets.s, 0}, {offsets.o, 1}, {offsets.e, 2}, {offsets.i, 3}, {offsets.c, 4}};
  // Optional tables with offset 0 sort to the front and return without moving the stream. The
  // shared object table has no such exit: an offset of 0 lies behind the page table and is error
  // 2.
  sortWithContext(jobs, 5, sizeof(TableJob), nullptr, byOffset);
  for (const TableJob& j : jobs) {
    switch (j.which) {
      case 0: readSharedObjectTable(s, j.offset); break;
      case 1: readGenericTable(s, j.offset, outline, &outlinePresent); break;
      case 2: readGenericTable(s, j.offset, namedDestinations, &namedDestinationsPresent); break;
      case 3: readGenericTable(s, j.offset, information, &informationPresent); break;
      default: readStructureTable(s, j.offset); break;
    }
  }
  // The shared objects section always follows the hint stream.
  sharedHeader[1] = addField(sharedHeader[1], static_cast<uint32_t>(hintLength));
}

void HintTables::readSharedObjectTable(DataStream* s, int32_t offset) {
  moveTo(s, offset);
  readItems(s, sharedHeader, kSharedHeaderWidths, 7);
  int32_t groups = sharedHeader[3];
  if (groups < 0 || groups > countLimit_) bad();
  int lengthBits = bitWidth(sharedHeader[6]);
  sharedGroupLengths.resize(static_cast<uint32_t>(groups));
  BitReader bits(s);
  for (int32_t g = 0; g < groups; ++g)
    sharedGroupLengths[static_cast<uint32_t>(g)] = addField(sharedHeader[5], bits.readBits(lengthBits));
  bits.align();
}

// The generic hint tables (outlines, named destinations, information):
// their four header items only.
void HintTables::readGenericTable(DataStream* s, int32_t offset, int32_t* items, uint8_t* present) {
  if (offset == 0) return;
  moveTo(s, offset);
  readItems(s, items, kGenericWidths, 4);
  *present = 1;
}

void HintTables::readStructureTable(DataStream* s, int32_t offset) {
  if (offset == 0) return;
  moveTo(s, offset);
  readItems(s, structure, kStructureWidths, 6);
  int32_t refs = structure[4];
  if (refs < 0 || refs > countLimit_) bad();
  int idBits = bitWidth(structure[5]);
  structureSharedIds.resize(static_cast<uint32_t>(refs));
  BitReader bits(s);
  for (int32_t k = 0; k < refs; ++k)
    structureSharedIds[static_cast<uint32_t>(k)] = fieldValue(bits.readBits(idBits));
  bits.align();
  // Set last, so the flag stays 0 when the header or the identifiers cannot be read.
  structurePresent = 1;
}

}  // namespace pdf
}  // namespace lumora
