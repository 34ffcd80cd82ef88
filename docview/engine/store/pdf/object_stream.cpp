/*
 * Drains an object stream's filter chain into a flat byte source, then indexes the number/offset
 * pairs at its front so that members can be found by object number. decode fills data_ first,
 * because readTable parses from it; readTable then builds the sorted order_ and the parallel
 * offsets_, which memberOffset searches without reading the bytes again. Damage does not discard
 * what was read: it sets damaged_, which turns a failed lookup from a null object into an error.
 * The object is reference counted, and decode hands its first reference to the caller.
 */
#include "engine/store/pdf/object_stream.h"

#include <algorithm>

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace pdf {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

}  // namespace

DecodedObjectStream* DecodedObjectStream::decode(AppContext* context, const ObjectHandle& stream) {
  Heap* heap = &context->heap;
  ObjectHandle n = Dictionary::get(stream, "N");
  if (n.type() != kInteger || n.value->i < 0) bad();
  ObjectHandle firstEntry = Dictionary::get(stream, "First");
  int32_t first = firstEntry.type() == kInteger ? firstEntry.value->i : -1;
  // The new object already holds one reference, so the outer catch can drop it with release() and
  // free whatever had been built.
  DecodedObjectStream* d = heap->create<DecodedObjectStream>(heap);
  try {
    dataio::StreamDataSource* bytes = heap->create<dataio::StreamDataSource>(heap);
    d->data_ = dataio::RandomAccessSourceRef(bytes, heap);
    bool cut = false;
    try {
      dataio::BlockSourceRef chain = Stream::openDecoded(stream, false, nullptr);
      for (;;) {
        dataio::BlockRef b = chain->getNextBlock();
        if (!b || b->length == 0) break;
        bytes->append(b->data, b->length);
      }
    } catch (const error& e) {
      // Damaged data keeps the members before the damage readable.
      if (e.code != kErrBadData) throw;
      cut = true;
    }
    d->readTable(context, n.value->i, first);
    if (cut) d->damaged_ = true;
  } catch (...) {
    d->release();
    throw;
  }
  return d;
}

void DecodedObjectStream::readTable(AppContext* context, int32_t count, int32_t first) {
  // A pair takes at least four bytes ("1 2 "): a larger N is damage, and
  // the table is read as far as it goes.
  uint32_t room = static_cast<uint32_t>(data_->length()) / 4 + 1;
  // With 40 decoded bytes room is 11, so an N of 1000 is cut to 11 and marked as damage. The extra
  // one covers a last pair without trailing space: "1 2 3 4" is 7 bytes and still holds two pairs.
  uint32_t wanted = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
  if (wanted < static_cast<uint32_t>(count)) damaged_ = true;
  if (wanted == 0) return;
  order_ = static_cast<uint64_t*>(heap_->allocate(checkedMulSize(wanted, 8).value));
  offsets_ = static_cast<int32_t*>(heap_->allocate(checkedMulSize(wanted, 4).value));
  dataio::RandomAccessDataStream s(data_);
  MemoryContext scratchArena(context, 256, 64);
  ValueList scratch(&scratchArena, 2);
  uint32_t n = 0;
  try {
    for (; n < wanted; ++n) {
      dataio::skipWhitespaceAndComments(&s);
      int32_t number = Parser::parseInteger(context, &s, &scratch);
      dataio::skipWhitespaceAndComments(&s);
      int32_t offset = Parser::parseInteger(context, &s, &scratch);
      int64_t target = static_cast<int64_t>(first) + offset;
      // A member must start at or after the point just behind its own pair. An unusable pair is
      // kept as -1 rather than dropped, so looking it up raises an error instead of yielding a
      // null object.
      bool usable = first >= 0 && target >= s.position() && target <= 0x7FFFFFFF;
      offsets_[n] = usable ? static_cast<int32_t>(target) : -1;
      // Object 7 in pair 3 becomes 0x0000000700000003, so duplicates of a number sort in table
      // order.
      order_[n] = static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32 | n;
    }
  } catch (const error& e) {
    if (e.code != kErrBadData) throw;
    damaged_ = true;
  }
  // Only complete pairs count; one that failed half way is left out.
  count_ = n;
  std::sort(order_, order_ + count_);
}

DecodedObjectStream::~DecodedObjectStream() {
  heap_->free(order_);
  heap_->free(offsets_);
}

void DecodedObjectStream::release() {
  if (--refCount_ == 0) heap_->deleteObject(this);
}

uint32_t DecodedObjectStream::cost() const {
  // Twelve bytes per pair: eight in order_ and four in offsets_.
  return static_cast<uint32_t>(data_->length()) + count_ * 12 + 64;
}

int32_t DecodedObjectStream::memberOffset(int32_t number) const {
  // Index 0 in the low half makes the search land on the number's first pair, or on a larger
  // number if there is none, which the comparison of the high halves detects.
  uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32;
  const uint64_t* p = std::lower_bound(order_, order_ + count_, key);
  if (p == order_ + count_ || static_cast<uint32_t>(*p >> 32) != static_cast<uint32_t>(number)) {
    // A damaged table cannot prove that the number is absent.
    if (damaged_) bad();
    return 0;
  }
  int32_t offset = offsets_[static_cast<uint32_t>(*p & 0xFFFFFFFFu)];
  if (offset < 0) bad();
  return offset;
}

}  // namespace pdf
}  // namespace lumora
