// PDF values as stored in an object body's arena: two-word tagged values,
// the byte records of names and strings, container records of arrays,
// dictionaries and streams, and the segmented value lists that hold them.
#pragma once

#include <cstdint>

#include "engine/runtime/arena.h"

namespace lumora {
namespace dataio {
class RandomAccessSource;
}
namespace pdf {

enum ValueType : int32_t {
  kNull = 0,
  kBoolean = 1,
  kInteger = 2,
  kReal = 3,  // 16.16 fixed point
  kName = 4,
  kString = 5,
  kArray = 6,
  kDictionary = 7,  // also streams
  kReference = 8,
  // Integer literal outside 32 bits, kept in a record of two words: the value
  // saturated to 32 bits, then the literal modulo 2^32.
  kClampedInteger = 9,
  kTextReal = 10,  // real not held exactly in 16.16, kept with its text (RealRecord)
};

struct ByteRecord;
struct ContainerRecord;
struct RealRecord;
class OutputStream;

struct ReferenceRecord {
  int32_t number;
  int32_t generation;
};

// A tagged value; the payload word is pointer-sized.
struct Value {
  int32_t type;
  union {
    int32_t i;
    uint32_t u;
    ByteRecord* bytes;
    ContainerRecord* container;
    ReferenceRecord* ref;
    int32_t* clamped;
    RealRecord* real;
  };

  // Writes v as PDF syntax to sink (serializer.cpp); context is passed on
  // to nested values and has no other effect. Sink errors propagate.
  static void serialize(const Value* v, void* context, OutputStream* sink);
};

// Length, flag (1: string written in hexadecimal), then the bytes; names
// carry one terminating zero after their bytes.
struct ByteRecord {
  int32_t length;
  uint8_t hexFlag;
  uint8_t bytes[1];

  // A record of room bytes in arena (plus the terminator).
  static ByteRecord* allocate(MemoryContext* arena, uint32_t room);
};

// Segmented list of values in an arena; segments are never freed one by one.
class ValueList {
 public:
  struct Segment {
    Segment* next;
    Segment* prev;
    uint32_t count;
    uint32_t capacity;
    Value values[1];
  };

  ValueList() = default;
  ValueList(MemoryContext* arena, uint32_t perSegment) : arena_(arena), perSegment_(perSegment) {}
  void init(MemoryContext* arena, uint32_t perSegment) {
    arena_ = arena;
    perSegment_ = perSegment;
  }

  uint32_t size() const { return size_; }
  Value* push(const Value& v);
  // Removes the last value; false when empty.
  bool pop(Value* out);
  Value* top();
  Value* at(uint32_t i);
  void erase(uint32_t i);
  // Moves the last value to position i.
  void rotateLastTo(uint32_t i);
  MemoryContext* arena() const { return arena_; }

 private:
  MemoryContext* arena_ = nullptr;
  uint32_t perSegment_ = 10;
  uint32_t size_ = 0;
  Segment* head_ = nullptr;
  Segment* tail_ = nullptr;
  // Lookup cursor: the segment holding value cursorBase_.
  Segment* cursor_ = nullptr;
  uint32_t cursorBase_ = 0;
};

class StreamDecryptor;

// Arrays, dictionaries (flattened key/value pairs) and streams.
struct ContainerRecord {
  int32_t identityPosition;
  int32_t identityTag;
  int32_t streamDataOffset;  // first data byte in the file; 0 when none
  ValueList elements;
  dataio::RandomAccessSource* inMemoryData;

  bool isStream() const { return streamDataOffset != 0 || inMemoryData != nullptr; }
};

// One loaded indirect object (or trailer, or cross-reference stream).
struct ObjectBody {
  MemoryContext arena;
  ValueList stack;
  StreamDecryptor* decryptor = nullptr;
  int32_t refCount = 0;
  uint8_t neverRecordChanges = 0;
  int32_t number = 0;
  int32_t generation = 0;
  int32_t changeState = 0;  // 0 unchanged, 1 created, 2 modified
  uint8_t sectionFlag = 0;

  explicit ObjectBody(AppContext* context);
};

}  // namespace pdf
}  // namespace lumora
