// CMaps: byte strings of text operators to codes (CIDs, Unicode values or
// strings of 32-bit units) through a 256-way lookup tree kept in the CMap's
// own arena, and the chaining of an encoding CMap with a CID-to-Unicode CMap.
//
// CMaps are counted heap objects of the engine heap: created with one count
// held by the creator's CMapRef; the last release destroys the CMap and with
// it every node and string. Read-only once built; used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/shared_object.h"
#include "engine/store/dataio/source.h"

namespace lumora {
namespace pdf {
struct Value;
}
namespace text {

// A decoded code: a value, or a string of 32-bit units [begin, end).
struct CMapResult {
  uint32_t value;
  const uint32_t* begin;
  const uint32_t* end;
};

class CMapBase : public SharedObject {
 public:
  CMapBase() = default;
  CMapBase(const CMapBase&) = delete;
  CMapBase& operator=(const CMapBase&) = delete;

  // Reads one code at *cursor (never past end), advances *cursor over it
  // and fills result; *wordSpace (when given) is 1 for a mapped one-byte
  // code 32. Unmapped codes give the not-found result, never an error.
  virtual void decode(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
                      int* wordSpace) const = 0;
  // Bytes charged to a cache.
  virtual uint32_t memoryCost() const = 0;
  // 1 for a vertical CMap.
  virtual int writingMode() const { return 0; }
};

typedef dataio::CountedRef<CMapBase> CMapRef;

// Entry tags of a lookup node (low two bits of an entry word).
enum CMapEntryTag : uintptr_t {
  kEntryNone = 0,    // byte admitted by no codespace range
  kEntryValue = 1,   // value * 4 + 1
  kEntryString = 2,  // address of {count, units...} + 2
  kEntryNode = 3,    // address of the next node + 3, or a length marker <= 19
};

// One node of the lookup tree: seven header words, then one entry per byte.
struct CMapTable {
  uint32_t defaultValue;     // codes a codespace admits but nothing maps
  uint32_t unitSize;         // bytes per unit of string destinations
  uint32_t rangeLow;         // remembered codespace range (low > high: none)
  uint32_t rangeHigh;
  uint32_t notFoundValue;    // result of codes not found
  const uint32_t* notFoundBegin;
  const uint32_t* notFoundEnd;
  uintptr_t entries[256];

  // Lookup from this node (the tree walk of CMap::decode).
  void lookup(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
              int* wordSpace) const;
};

class CMap;

// The tree operations. length is the code's byte count (1 to 4); codes are
// big-endian numbers. Every allocation is charged against the CMap's byte
// cap (runtime error 2 above it).
namespace CMapTables {
// The subtable entry points to, created (filled from the node's remembered
// codespace range) when it is not yet one.
CMapTable* subtableFor(CMap* cmap, uintptr_t* entry, const CMapTable* node, int bytesLeft);
void setValue(CMap* cmap, CMapTable* node, uint32_t code, uint32_t value, int length);
void addCodespaceRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, int length);
// Consecutive values from *value over the byte product of [low, high].
void setCidRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, uint32_t* value,
                 int length);
// One value for every code of the byte product (notdef ranges).
void setSameValueRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high, uint32_t value,
                       int length);
// Destination strings: the string, then the string + 1 in its last unit...
void setStringRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high,
                    const uint8_t* bytes, uint32_t count, int length);
// One string of the array per code, stopping at its end or a non-string.
void setArrayRange(CMap* cmap, CMapTable* node, uint32_t low, uint32_t high,
                   const pdf::Value* array, int length);
// One code to one destination string (endbfchar).
void setString(CMap* cmap, CMapTable* node, uint32_t code, const uint8_t* bytes, uint32_t count,
               int length);
}  // namespace CMapTables

// Default cap on the bytes one CMap's tree and strings may take.
// (UTF-8 CMaps materialise tens of thousands of nodes for their codespaces.)
constexpr uint32_t kDefaultCMapByteLimit = 128u * 1024 * 1024;

// A CMap parsed from CMap program text.
class CMap final : public CMapBase {
 public:
  // Parses the text of source into a new tree whose string destinations
  // have unitSize-byte units. Runtime error 2 for malformed operators or
  // past maxBytes; termination and errors destroy the half-built CMap.
  CMap(AppContext* context, dataio::BlockSourceRef source, uint32_t unitSize,
       uint32_t maxBytes = kDefaultCMapByteLimit);
  ~CMap() override;

  void decode(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
              int* wordSpace) const override {
    root->lookup(result, cursor, end, wordSpace);
  }
  uint32_t memoryCost() const override { return arena.total() + sizeof(CMap); }
  int writingMode() const override { return wmode; }

  // Arena block of n bytes charged against the cap.
  void* allocate(size_t n);
  // Charges codes entry writes of a range; runtime error 2 past a budget
  // proportional to the byte cap.
  void spend(uint64_t codes);

  AppContext* context;
  MemoryContext arena;
  CMapTable* root = nullptr;
  uint32_t unitSize;
  uint8_t wmode = 0;
  uint32_t maxBytes;
  uint64_t writes = 0;
};

// Decodes with first (when present), then the value's two bytes with second.
class ChainedCMap final : public CMapBase {
 public:
  ChainedCMap(AppContext* context, CMapRef first, CMapRef second)
      : context(context), first_(static_cast<CMapRef&&>(first)),
        second_(static_cast<CMapRef&&>(second)) {}
  ~ChainedCMap() override {
    second_.reset();
    first_.reset();
  }
  void decode(CMapResult* result, const uint8_t** cursor, const uint8_t* end,
              int* wordSpace) const override;
  uint32_t memoryCost() const override;

  AppContext* context;

 private:
  CMapRef first_;
  CMapRef second_;
};

}  // namespace text
}  // namespace lumora
