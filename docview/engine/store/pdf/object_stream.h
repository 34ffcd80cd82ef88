// Decoded object streams: the stream's bytes and the offset table of its
// members, decoded once and kept in the document's purgeable cache, so that
// loading every member of a large object stream costs one decode.
#pragma once

#include <cstdint>

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace pdf {

class DecodedObjectStream {
 public:
  // Decodes stream (an object stream's dictionary and data). Data that
  // fails to decode part way keeps what came before; runtime error 2 for an
  // N that is not a non-negative integer. Heap errors propagate.
  static DecodedObjectStream* decode(AppContext* context, const ObjectHandle& stream);
  // Made by decode, ended by the last release.
  explicit DecodedObjectStream(Heap* heap) : heap_(heap) {}
  ~DecodedObjectStream();

  void retain() { ++refCount_; }
  void release();
  bool onlyCacheHolds() const { return refCount_ == 1; }
  uint32_t cost() const;

  // The decoded bytes, read by member parses.
  dataio::RandomAccessSourceRef data() const { return data_; }
  // Offset in the decoded bytes of the first pair naming number: 0 when no
  // pair names it (null object). Runtime error 2 when the pair's offset is
  // unusable (a First that is not an integer, a member before the end of
  // its pair) or the table is damaged before any pair naming it.
  int32_t memberOffset(int32_t number) const;

 private:
  void readTable(AppContext* context, int32_t count, int32_t first);

  Heap* heap_;
  int32_t refCount_ = 1;
  dataio::RandomAccessSourceRef data_;
  // (number << 32 | pair index), sorted: the first pair of a number is the
  // lower bound of (number << 32).
  uint64_t* order_ = nullptr;
  // Offset of each pair's member in the decoded bytes; -1 when unusable.
  int32_t* offsets_ = nullptr;
  uint32_t count_ = 0;
  bool damaged_ = false;
};

}  // namespace pdf
}  // namespace lumora
