// One block source over the decoded data of several stream objects in turn
// (a page's Contents array, a primary and an overflow hint stream).
#pragma once

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace dataio {

// Each stream's decoded source is opened when reading reaches it and
// released when reading moves on. With the separator set, one space byte
// stands between consecutive streams (none before the first or after the
// last). Errors of opening or decoding a stream pass out of getNextBlock.
class ConcatenatedSource final : public BlockSource {
 public:
  ConcatenatedSource(Heap* heap, bool separator) : heap_(heap), separator_(separator) {}
  ~ConcatenatedSource() override;

  // Appends a stream object; the source keeps its body counted.
  void addStream(const pdf::ObjectHandle& stream, bool abbreviations);

  BlockRef getNextBlock() override;
  // The next read starts again with the first stream.
  void reset() override;
  bool isAtEnd() override;
  uint32_t memoryUsed() const override;

 private:
  struct Node {
    pdf::ObjectHandle stream;
    bool abbreviations;
    Node* next;
  };

  void open(Node* node);

  Heap* heap_;
  Node* current_ = nullptr;
  Node* first_ = nullptr;
  Node* last_ = nullptr;
  bool separator_;
  bool separatorPending_ = true;
  BlockSourceRef source_;
};

}  // namespace dataio
}  // namespace lumora
