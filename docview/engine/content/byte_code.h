// The byte-code program of a parsed content stream: five append-only
// segmented streams (opcodes, small byte operands, 32-bit words, object
// references, packed path points), the opcode numbers, counted strings and
// bounds records, and the state-operation cache that writer and reader keep
// alike so that a repeated state operation costs one opcode byte.
#pragma once

#include <cstdint>

#include "engine/paths/path_points.h"
#include "engine/runtime/containers.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace content {

enum Opcode : uint8_t {
  kOpObject = 0,
  kOpSave = 1,
  kOpRestore = 2,
  kOpEndMarked = 3,
  kOpConcat = 4,
  kOpLineWidth = 5,
  kOpLineCap = 6,
  kOpLineJoin = 7,
  kOpMiterLimit = 8,
  kOpDash = 9,
  kOpFlatness = 10,
  kOpExtGState = 11,
  kOpPath = 12,
  kOpNothing = 13,
  kOpForm = 14,
  kOpImage = 15,
  kOpShading = 16,
  kOpIntent = 17,
  kOpColorSpace = 18,
  kOpGray = 19,
  kOpRGB = 20,
  kOpCMYK = 21,
  kOpColor = 22,
  kOpBeginText = 23,
  kOpBeginTextTransparent = 24,
  kOpEndText = 25,
  kOpCharSpacing = 26,
  kOpWordSpacing = 27,
  kOpHorizontalScaling = 28,
  kOpLeading = 29,
  kOpFont = 30,
  kOpRenderMode = 31,
  kOpRise = 32,
  kOpMoveText = 33,
  kOpMoveTextLeading = 34,
  kOpTextMatrix = 35,
  kOpNextLine = 36,
  kOpFirstBackReference = 37,
};

// Flags in the top byte of a path word.
enum PathWordFlags : uint32_t {
  kPathStroke = 0x10,
  kPathOutOfLine = 0x20,
  kPathLongOffset = 0x40,
  kPathBounds = 0x80,
};

constexpr uint32_t kStateCacheEntries = 219;
constexpr uint8_t kNoEntry = 255;

typedef ArenaSegList<uint8_t> ByteStream;
typedef ArenaSegList<int32_t> WordStream;
typedef ArenaSegList<void*> ObjectStream;
typedef ByteStream::Iterator BytePosition;
typedef WordStream::Iterator WordPosition;
typedef ObjectStream::Iterator ObjectPosition;
typedef PathPointPosition PointPosition;

// The five streams of one program, in its arena.
struct ProgramStreams {
  ProgramStreams(AppContext* context, MemoryContext* arena)
      : opcodes(context, arena, 400),
        bytes(context, arena, 400),
        words(context, arena, 100),
        objects(context, arena, 100),
        points(context, arena, 100) {}

  ByteStream opcodes;
  ByteStream bytes;
  WordStream words;
  ObjectStream objects;
  ArenaPathPointList points;
  // Builder bookkeeping of path bounds records.
  int32_t paintedPaths = 0;
  Fixed lastBounds[4] = {0, 0, 0, 0};
  WordPosition lastBoundsPosition{nullptr, nullptr};
};

// Removes the elements from position from to the end of a list.
template <typename List>
void eraseToEnd(List* list, typename List::Iterator from) {
  list->eraseRange(from, list->end());
}

// Reads one element at a position and moves past it.
template <typename Iterator>
inline auto readAt(Iterator* it) -> decltype(*it->p) {
  auto& v = *it->p;
  it->advance(1);
  return v;
}

namespace ByteCode {

// Length byte min(length, 255), then that many bytes of the name.
void writeCountedString(ProgramStreams* program, const pdf::ByteRecord* name);
// NUL-terminated arena copy of the counted string at position; advances it.
char* readCountedString(BytePosition* position, MemoryContext* arena);
// Appends a bounds record (x0 and y0 truncated to 1/128) and makes it the
// program's last bounds record.
void writeBounds(ProgramStreams* program, Fixed x0, Fixed y0, Fixed x1, Fixed y1);

}  // namespace ByteCode

// The list of recently written (or replayed) cached state operations; the
// writer and the reader fill it by the same rules.
struct StateOperationCache {
  int32_t count = 0;
  uint8_t opcode[kStateCacheEntries];
  BytePosition bytePosition[kStateCacheEntries];
  WordPosition wordPosition[kStateCacheEntries];
  ObjectPosition objectPosition[kStateCacheEntries];
  uint8_t head = kNoEntry;
  uint8_t tail = kNoEntry;
  uint8_t previous[kStateCacheEntries];
  uint8_t next[kStateCacheEntries];

  // A new entry for a literal operation: the next free index, or the
  // oldest one recycled once all are in use; linked at the tail.
  uint8_t add(uint8_t op, BytePosition b, WordPosition w, ObjectPosition o);
  // Makes entry i the newest.
  void moveToTail(uint8_t i);

 private:
  void unlink(uint8_t i);
  void append(uint8_t i);
};

}  // namespace content
}  // namespace lumora
