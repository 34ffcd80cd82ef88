/*
 * Writes and reads the variable-length operands of a content program and keeps its cache of state
 * operations. Strings and bounds go to append-only streams. The cache is a linked list over array
 * indices with the oldest entry at head, so a writer and a reader that make the same calls recycle
 * the same slots.
 */
#include "engine/content/byte_code.h"

#include <cstring>

namespace lumora {
namespace content {

namespace ByteCode {

void writeCountedString(ProgramStreams* program, const pdf::ByteRecord* name) {
  // A name of 300 bytes is stored as 255 and its first 255 bytes; a negative length is stored as
  // 0.
  int32_t n = name->length < 0 ? 0 : (name->length > 255 ? 255 : name->length);
  program->bytes.push(static_cast<uint8_t>(n));
  for (int32_t i = 0; i < n; ++i) program->bytes.push(name->bytes[i]);
}

char* readCountedString(BytePosition* position, MemoryContext* arena) {
  uint8_t n = readAt(position);
  char* out = static_cast<char*>(arena->allocate(n + 1u));
  for (uint8_t i = 0; i < n; ++i) out[i] = static_cast<char>(readAt(position));
  out[n] = 0;
  return out;
}

void writeBounds(ProgramStreams* program, Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
  program->lastBoundsPosition = program->words.end();
  program->words.push(PathPoint::truncate(x0));
  program->words.push(PathPoint::truncate(y0));
  program->words.push(x1);
  program->words.push(y1);
  program->lastBounds[0] = x0;
  program->lastBounds[1] = y0;
  program->lastBounds[2] = x1;
  program->lastBounds[3] = y1;
}

}  // namespace ByteCode

void StateOperationCache::unlink(uint8_t i) {
  uint8_t p = previous[i];
  uint8_t n = next[i];
  if (p != kNoEntry) next[p] = n; else head = n;
  if (n != kNoEntry) previous[n] = p; else tail = p;
}

void StateOperationCache::append(uint8_t i) {
  previous[i] = tail;
  next[i] = kNoEntry;
  if (tail != kNoEntry) next[tail] = i; else head = i;
  tail = i;
}

uint8_t StateOperationCache::add(uint8_t op, BytePosition b, WordPosition w, ObjectPosition o) {
  uint8_t i;
  if (count < static_cast<int32_t>(kStateCacheEntries)) {
    i = static_cast<uint8_t>(count++);
  } else {
    // All 219 slots are taken, so the oldest operation gives up its index to the new one.
    i = head;
    unlink(i);
  }
  append(i);
  opcode[i] = op;
  bytePosition[i] = b;
  wordPosition[i] = w;
  objectPosition[i] = o;
  return i;
}

void StateOperationCache::moveToTail(uint8_t i) {
  if (tail == i) return;
  unlink(i);
  append(i);
}

}  // namespace content
}  // namespace lumora
