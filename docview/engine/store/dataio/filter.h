// Decode filters: block sources that pull blocks from their upstream and
// produce 4096-byte output blocks, and the registry of filter names.
#pragma once

#include <cstdint>

#include "engine/store/dataio/source.h"

namespace lumora {
namespace pdf {
class ObjectHandle;
class ObjectStore;
struct Value;
}

namespace dataio {

class DataStream;

// Base of the decode filters. Holds its upstream counted; releasing the head
// of a chain releases the whole chain.
class Filter : public BlockSource {
 public:
  // Takes the heap from the chain head and keeps the head as upstream.
  explicit Filter(const BlockSourceRef& head);
  ~Filter() override;

  // One output block; every block before the end holds at least one byte.
  BlockRef getNextBlock() override;
  void reset() override;
  bool isAtEnd() override { return endFlag_ != 0; }
  uint32_t memoryUsed() const override;
  // Writes up to max bytes, returns how many; sets the end flag when no
  // more will come.
  virtual uint32_t decode(uint8_t* buffer, uint32_t max) = 0;
  virtual int endIsFinal() { return 1; }
  // The filter's own share of memoryUsed.
  virtual uint32_t ownMemory() const = 0;

  Heap* heap() const { return heap_; }

 protected:
  // Next upstream block into the input pointers; an empty one sets the end.
  void nextInputBlock();

  Heap* heap_;
  BlockSourceRef upstream_;
  BlockRef input_;
  const uint8_t* in_ = nullptr;
  const uint8_t* inEnd_ = nullptr;
  uint8_t endFlag_ = 0;
  int32_t held_ = -1;
};

// Builds a filter on the chain head (replacing it). parms is the
// DecodeParms value (a handle, the null value when absent).
typedef void (*FilterFactory)(BlockSourceRef* head, const pdf::ObjectHandle& parms,
                              bool abbreviations, void* extra);

struct FilterRegistry {
  struct Row {
    const char* name;
    FilterFactory factory;
    bool inlineOnly;
  };
  // Builds the named filter from the decode or encode table on *head.
  // Runtime error 5 when the table has no usable row for the name.
  static void create(BlockSourceRef* head, const uint8_t* name, int32_t nameLength,
                     const pdf::ObjectHandle& parms, bool abbreviations, void* extra, bool encode);
  // Whether create would find a decode row.
  static bool isKnownFilter(const uint8_t* name, int32_t nameLength, bool abbreviations);
  static bool isAsciiFilterName(const uint8_t* name, int32_t nameLength);
  static const Row* findRow(const uint8_t* name, int32_t nameLength, bool abbreviations,
                            bool encode);
};

// The same tables for inline images: DecodeParms is a bare dictionary value
// whose entries are taken exactly as stored (no reference is followed).
struct InlineFilterRegistry {
  // Runtime error 5 when the table has no usable row for the name.
  static void create(BlockSourceRef* head, const uint8_t* name, int32_t nameLength,
                     pdf::Value* parms, pdf::ObjectStore* store, bool abbreviations, void* extra,
                     bool encode);
};

// Reads the bytes that follow a data stream's position (an inline image),
// in blocks that never run across the start of an "EI" keyword. The stream
// must outlive the source; it cannot be reset.
class InlineImageSource final : public BlockSource {
 public:
  explicit InlineImageSource(DataStream* s) : stream_(s) {}
  BlockRef getNextBlock() override;
  void reset() override {}
  bool isAtEnd() override;
  uint32_t memoryUsed() const override { return 24; }

 private:
  DataStream* stream_;
  uint32_t pending_ = 0;
};

}  // namespace dataio
}  // namespace lumora
