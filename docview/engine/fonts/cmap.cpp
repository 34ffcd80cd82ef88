/*
 * Maps character codes of one to four bytes to numbers or strings through a tree of 256-entry
 * tables, one level per byte. The CMap constructor makes the root and runs the parser, which fills
 * the tree; the CMapTables functions add codespace ranges and mappings, creating subtables on
 * demand, and lookup then walks the tree byte by byte. Each entry is a word whose low two bits
 * tell a value, a string record, a subtable or marker, or nothing. Memory comes from the CMap's
 * arena under a byte limit, and range writes have a budget of their own.
 */
#include "engine/fonts/cmap.h"

#include <cstring>

#include "engine/fonts/cmap_parser.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace text {

namespace {

// Markers and subtable pointers share the tag kEntryNode and are told apart by size. A marker for
// 3 remaining bytes is at most 3 * 4 + 3 = 15, below this limit, and real table addresses lie
// above it.
constexpr uintptr_t kMarkerLimit = 19;

// k counts from the end of the code, so k = 1 is the last byte: for 0x8140, k = 2 gives 0x81 and k
// = 1 gives 0x40.
inline uint32_t byteAt(uint32_t code, int k) { return (code >> (8 * (k - 1))) & 0xFF; }

inline bool isSubtable(uintptr_t e) { return (e & 3) == kEntryNode && e > kMarkerLimit; }

inline CMapTable* subtableOf(uintptr_t e) { return reinterpret_cast<CMapTable*>(e - kEntryNode); }

// Where uintptr_t has 32 bits the top two bits of v are lost. lookup shifts back with sign
// extension, so 0xFFFFFFFF still survives the round trip there.
inline uintptr_t valueEntry(uint32_t v) {
  return (static_cast<uintptr_t>(v) << 2) | kEntryValue;
}

// Stands for a prefix inside the codespace that has no subtable yet; bytesAfter is how many bytes
// of the code follow it.
inline uintptr_t markerEntry(int bytesAfter) {
  return (static_cast<uintptr_t>(bytesAfter) << 2) | kEntryNode;
}

void checkLength(int length) {
  if (length < 1 || length > 4) throwRuntimeError(kErrBadData);
}

// Unit count of a destination of n bytes with units of u bytes.
uint32_t unitCount(uint32_t n, uint32_t u) {
  if (u < 2) return n;
  return n / u;
}

// The destination string with offset k added to its last unit, as a tagged
// entry: one unit is a value, several a counted string in the arena.
uintptr_t destinationEntry(CMap* cmap, const uint8_t* bytes, uint32_t n, uint32_t k) {
  uint32_t u = cmap->unitSize < 2 ? 1 : cmap->unitSize;
  uint32_t count = unitCount(n, cmap->unitSize);
  // Up to one unit, all n bytes fold into one big-endian number: 00 41 with k = 2 gives 0x43, and
  // an empty string gives k. Longer strings become a record of the count followed by the units, so
  // D8 3D DE 00 in units of 2 is stored as {2, 0xD83D, 0xDE00 + k}.
  if (count <= 1) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    return valueEntry(v + k);
  }
  if (static_cast<uint64_t>(count) * u > n) throwRuntimeError(kErrBadData);
  uint32_t* record = static_cast<uint32_t*>(cmap->allocate((1 + size_t{count}) * sizeof(uint32_t)));
  record[0] = count;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    for (uint32_t j = 0; j < u; ++j) v = (v << 8) | bytes[i * u + j];
    record[1 + i] = v;
  }
  record[count] += k;
  return reinterpret_cast<uintptr_t>(record) | kEntryString;
}

// Calls leaf(entry) for every code of the byte product [low, high] in
// increasing order, creating subtables on the way.
template <typename Leaf>
void forEachCode(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, int k, Leaf& leaf) {
  // Each byte position runs between its own bounds, so a range is not a plain numeric interval:
  // 0x8140 to 0x8242 visits 0x8140 to 0x8142 and 0x8240 to 0x8242, six codes. b is wider than a
  // byte so that the loop can end when hi is 255.
  uint32_t lo = byteAt(low, k), hi = byteAt(high, k);
  for (uint32_t b = lo; b <= hi; ++b) {
    if (k == 1) {
      if (!leaf(&node->entries[b])) return;
    } else {
      CMapTable* child = CMapTables::subtableFor(cmap, &node->entries[b], node, k - 1);
      forEachCode(cmap, child, low, high, k - 1, leaf);
    }
  }
}

void checkRange(uint32_t low, uint32_t high, int length) {
  checkLength(length);
  if (high < low) throwRuntimeError(kErrBadData);
}

}  // namespace

// Follows one table per byte until an entry decides the result. A failed match yields the
// not-found result of the deepest table reached, with the bytes read so far consumed; empty input
// leaves the cursor in place.
void CMapTable::lookup(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                       int* wordSpace) const {
  if (wordSpace != nullptr) *wordSpace = 0;
  const CMapTable* node = this;
  const uint8_t* start = *cursor;
  bool first = true;
  for (;;) {
    if (*cursor >= end) break;
    uint8_t b = **cursor;
    ++*cursor;
    uintptr_t e = node->entries[b];
    switch (e & 3) {
      case kEntryNone:
        break;
      case kEntryValue:
        // Word space is reported for the one-byte code 0x20; a 0x20 that ends a longer code does
        // not count.
        if (first && wordSpace != nullptr) *wordSpace = b == 0x20;
        result->value = static_cast<uint32_t>(static_cast<intptr_t>(e) >> 2);
        result->begin = nullptr;
        result->end = nullptr;
        return;
      case kEntryString: {
        if (first && wordSpace != nullptr) *wordSpace = b == 0x20;
        const uint32_t* record = reinterpret_cast<const uint32_t*>(e - kEntryString);
        result->begin = record + 1;
        result->end = record + 1 + record[0];
        return;
      }
      default:
        if (e > kMarkerLimit) {
          node = subtableOf(e);
          first = false;
          continue;
        }
        {
          // A prefix the codespace admits without a mapping: the whole code
          // is consumed (as far as the input goes).
          size_t more = e >> 2;
          // With a two-byte codespace and a marker at 0x81, the bytes 81 50 are both consumed,
          // which keeps the next code aligned. Input that ends early stops the cursor at end.
          size_t left = static_cast<size_t>(end - *cursor);
          *cursor += more < left ? more : left;
        }
        break;
    }
    break;
  }
  (void)start;
  result->value = node->notFoundValue;
  result->begin = node->notFoundBegin;
  result->end = node->notFoundEnd;
}

namespace CMapTables {

// Returns the table behind entry, creating it if the entry holds anything else; bytesLeft is the
// number of code bytes the new table and those below it decode. The new table inherits the
// parent's defaults and remembered range. If the allocation throws, the entry keeps its old
// content.
CMapTable* subtableFor(CMap* cmap, uintptr_t* entry, const CMapTable* node, int bytesLeft) {
  if (isSubtable(*entry)) return subtableOf(*entry);
  CMapTable* t = static_cast<CMapTable*>(cmap->allocate(sizeof(CMapTable)));
  t->defaultValue = node->defaultValue;
  t->unitSize = node->unitSize;
  t->rangeLow = node->rangeLow;
  t->rangeHigh = node->rangeHigh;
  t->notFoundValue = node->defaultValue;
  t->notFoundBegin = nullptr;
  t->notFoundEnd = nullptr;
  std::memset(t->entries, 0, sizeof(t->entries));
  if (t->rangeLow <= t->rangeHigh) {
    // Codes inside the remembered range get the default value at the last level and a marker above
    // it. For 0x8140 to 0x9FFC, a last-level table has 0x40 to 0xFC filled and the rest left as
    // not found.
    uintptr_t fill = bytesLeft == 1 ? valueEntry(t->defaultValue) : markerEntry(bytesLeft - 1);
    uint32_t lo = byteAt(t->rangeLow, bytesLeft), hi = byteAt(t->rangeHigh, bytesLeft);
    for (uint32_t b = lo; b <= hi; ++b) t->entries[b] = fill;
  }
  *entry = reinterpret_cast<uintptr_t>(t) | kEntryNode;
  return t;
}

void setValue(CMap* cmap, CMapTable* node, uint32_t code, uint32_t value, int length) {
  checkLength(length);
  // Descends from the leading byte to the table of the last byte: 0x8140 of length 2 goes through
  // entry 0x81 and then sets entry 0x40. A later mapping for the same code replaces an earlier
  // one.
  for (int k = length; k > 1; --k) node = subtableFor(cmap, &node->entries[byteAt(code, k)], node, k - 1);
  node->entries[code & 0xFF] = valueEntry(value);
}

void setString(CMap* cmap, CMapTable* node, uint32_t code, const uint8_t* bytes, uint32_t count,
               int length) {
  checkLength(length);
  for (int k = length; k > 1; --k) node = subtableFor(cmap, &node->entries[byteAt(code, k)], node, k - 1);
  node->entries[code & 0xFF] = destinationEntry(cmap, bytes, count, 0);
}

void addCodespaceRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, int length) {
  checkLength(length);
  uint32_t lo = byteAt(low, length), hi = byteAt(high, length);
  if (length == 1) {
    for (uint32_t b = lo; b <= hi; ++b) node->entries[b] = valueEntry(node->defaultValue);
    return;
  }
  // The first multi-byte range is remembered in the node and laid down as markers, so no subtables
  // are allocated until a mapping or a further range needs them. Low above high means that none is
  // remembered yet.
  if (node->rangeLow > node->rangeHigh) {
    node->rangeLow = low;
    node->rangeHigh = high;
    for (uint32_t b = lo; b <= hi; ++b) node->entries[b] = markerEntry(length - 1);
    return;
  }
  for (uint32_t b = lo; b <= hi; ++b) {
    uintptr_t& e = node->entries[b];
    CMapTable* child;
    if ((e & 3) == kEntryNode) {
      // A subtable or a marker left by the remembered range: keep what the
      // earlier ranges and mappings made (a marker's subtable is filled at
      // that range's own depth, so ranges of other lengths stay apart).
      child = subtableFor(cmap, &e, node, isSubtable(e) ? length - 1 : static_cast<int>(e >> 2));
    } else {
      e = markerEntry(length - 1);
      child = subtableFor(cmap, &e, node, length - 1);
    }
    addCodespaceRange(cmap, child, low, high, length - 1);
  }
}

// Numbers the codes in visiting order and leaves *value at the next unused number. From 100, the
// range 0x8140 to 0x8242 gives 0x8142 the value 102 and 0x8240 the value 103, and leaves 106.
void setCidRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, uint32_t* value,
                 int length) {
  checkRange(low, high, length);
  auto leaf = [&](uintptr_t* e) {
    *e = valueEntry((*value)++);
    return true;
  };
  // The numeric distance is never less than the number of codes visited, so the charge, made
  // before any write, covers the work: 0x8140 to 0x8242 costs 259 for six codes.
  cmap->spend(static_cast<uint64_t>(high - low) + 1);
  forEachCode(cmap, node, low, high, length, leaf);
}

void setSameValueRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, uint32_t value,
                       int length) {
  checkRange(low, high, length);
  auto leaf = [&](uintptr_t* e) {
    *e = valueEntry(value);
    return true;
  };
  cmap->spend(static_cast<uint64_t>(high - low) + 1);
  forEachCode(cmap, node, low, high, length, leaf);
}

// Each code gets the base string with its running index added to the last unit: a base of 00 41 in
// units of 2 over three codes gives 0x41, 0x42 and 0x43. Strings of several units cost one arena
// record per code.
void setStringRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high,
                    const uint8_t* bytes, uint32_t count, int length) {
  checkRange(low, high, length);
  uint32_t k = 0;
  auto leaf = [&](uintptr_t* e) {
    *e = destinationEntry(cmap, bytes, count, k++);
    return true;
  };
  cmap->spend(static_cast<uint64_t>(high - low) + 1);
  forEachCode(cmap, node, low, high, length, leaf);
}

void setArrayRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high,
                   const pdf::Value* array, int length) {
  checkRange(low, high, length);
  pdf::ValueList& items = array->container->elements;
  uint32_t i = 0;
  auto leaf = [&](uintptr_t* e) {
    // When the array runs out, the remaining codes keep the entries they had.
    if (i >= items.size()) return false;
    const pdf::Value* v = items.at(i++);
    if (v->type != pdf::kString) return false;
    *e = destinationEntry(cmap, v->bytes->bytes, static_cast<uint32_t>(v->bytes->length), 0);
    return true;
  };
  forEachCode(cmap, node, low, high, length, leaf);
}

}  // namespace CMapTables

CMap::CMap(AppContext* ctx, dataio::BlockSourceRef source, uint32_t unit, uint32_t limit)
    : context(ctx), arena(ctx, 4096, 1024), unitSize(unit), maxBytes(limit) {
  root = static_cast<CMapTable*>(allocate(sizeof(CMapTable)));
  std::memset(root, 0, sizeof(CMapTable));
  root->unitSize = unit;
  // Low above high marks the root as having no codespace range, which addCodespaceRange and
  // subtableFor test for. This must be set before the parser runs, since it writes into this
  // object.
  root->rangeLow = 0xFFFFFFFF;
  root->rangeHigh = 0;
  CMapParser parser(ctx, static_cast<dataio::BlockSourceRef&&>(source), this);
  parser.parse();
}

CMap::~CMap() = default;

void* CMap::allocate(size_t n) {
  // Checked before allocating, so the arena total cannot be pushed past the limit by one large
  // request.
  if (arena.total() + n > maxBytes) throwRuntimeError(kErrBadData);
  return arena.allocate(n);
}

void CMap::spend(uint64_t codes) {
  // Ranges over existing subtables allocate nothing; their writes are
  // budgeted apart so that repeated huge ranges cannot run for hours.
  writes += codes;
  // The count adds up over the whole CMap. With a limit of 1,048,576 bytes, 4,194,304 range codes
  // may be charged before this throws.
  if (writes > static_cast<uint64_t>(maxBytes) * 4) throwRuntimeError(kErrBadData);
}

void ChainedCMap::decode(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                         int* wordSpace) const {
  if (!first_) {
    second_->decode(result, cursor, end, wordSpace);
    return;
  }
  CMapResult mid{0, nullptr, nullptr};
  first_->decode(&mid, cursor, end, wordSpace);
  // The first map's number becomes a two-byte big-endian code for the second: 633 is 0x0279 and is
  // passed as 02 79. Higher bits are dropped. Word space comes from the first map, which sees the
  // original bytes.
  uint8_t pair[2] = {static_cast<uint8_t>(mid.value >> 8), static_cast<uint8_t>(mid.value)};
  const uint8_t* p = pair;
  second_->decode(result, &p, pair + 2, nullptr);
}

uint32_t ChainedCMap::memoryCost() const {
  uint32_t cost = 32;
  if (first_) cost += first_->memoryCost();
  if (second_) cost += second_->memoryCost();
  return cost;
}

}  // namespace text
}  // namespace lumora
