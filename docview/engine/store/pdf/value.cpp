/*
 * Allocates byte records and keeps lists of values in linked arena segments. Appending and
 * removing work at the tail segment, while lookup by index walks from a remembered cursor.
 * Segments never move, so a pointer to a slot outlives later pushes, though erase and rotateLastTo
 * change which value it shows.
 */
#include "engine/store/pdf/value.h"

#include <cstddef>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace pdf {

ByteRecord* ByteRecord::allocate(MemoryContext* arena, uint32_t room) {
  // The extra byte holds the terminator: room 4 needs 5 + 4 + 1 = 10 bytes. Length stays 0 until
  // the caller has filled the record.
  uint32_t n = checkedAddSize(room, static_cast<uint32_t>(offsetof(ByteRecord, bytes)) + 1).value;
  ByteRecord* r = static_cast<ByteRecord*>(arena->allocate(n));
  r->length = 0;
  r->hexFlag = 0;
  r->bytes[room] = 0;
  return r;
}

ObjectBody::ObjectBody(AppContext* context) : arena(context, 1024, 256), stack(&arena, 2) {}

Value* ValueList::push(const Value& v) {
  if (tail_ == nullptr || tail_->count == tail_->capacity) {
    // With two values per segment, a third push followed by a pop leaves an empty second segment
    // linked behind the tail, and the next push takes it up again.
    if (tail_ != nullptr && tail_->next != nullptr) {
      tail_ = tail_->next;  // a segment emptied by pop, reused
    } else {
      size_t bytes = offsetof(Segment, values) + sizeof(Value) * perSegment_;
      Segment* s = static_cast<Segment*>(arena_->allocate(bytes));
      s->next = nullptr;
      s->prev = tail_;
      s->count = 0;
      s->capacity = perSegment_;
      if (tail_ != nullptr)
        tail_->next = s;
      else
        head_ = s;
      tail_ = s;
    }
  }
  Value* slot = &tail_->values[tail_->count++];
  *slot = v;
  ++size_;
  return slot;
}

bool ValueList::pop(Value* out) {
  if (size_ == 0) return false;
  while (tail_->count == 0) tail_ = tail_->prev;
  *out = tail_->values[--tail_->count];
  --size_;
  if (tail_->count == 0 && tail_->prev != nullptr) tail_ = tail_->prev;
  // The cursor may stand on the segment just emptied, so lookup restarts from the head.
  cursor_ = nullptr;
  return true;
}

Value* ValueList::top() {
  if (size_ == 0) return nullptr;
  Segment* s = tail_;
  while (s->count == 0) s = s->prev;
  return &s->values[s->count - 1];
}

Value* ValueList::at(uint32_t i) {
  if (i >= size_) return nullptr;
  Segment* s = cursor_;
  uint32_t base = cursorBase_;
  // The cursor only moves forward; an index before its base restarts at the head. With two values
  // per segment, index 3 skips the first segment, making base 2, and returns slot 1.
  if (s == nullptr || i < base) {
    s = head_;
    base = 0;
  }
  while (i >= base + s->count) {
    base += s->count;
    s = s->next;
  }
  cursor_ = s;
  cursorBase_ = base;
  return &s->values[i - base];
}

void ValueList::erase(uint32_t i) {
  if (i >= size_) return;
  for (uint32_t k = i; k + 1 < size_; ++k) *at(k) = *at(k + 1);
  Value dummy;
  pop(&dummy);
}

// Moving the last of [a b c d] to index 1 gives [a d b c]. The copy is needed because the first
// shift overwrites the last slot.
void ValueList::rotateLastTo(uint32_t i) {
  if (i >= size_) return;
  Value last = *at(size_ - 1);
  for (uint32_t k = size_ - 1; k > i; --k) *at(k) = *at(k - 1);
  *at(i) = last;
}

}  // namespace pdf
}  // namespace lumora
