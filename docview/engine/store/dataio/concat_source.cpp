/*
 * Reads several streams one after another as a single source, with only one of them open at a
 * time. addStream builds a linked list in reading order; getNextBlock opens the first node on
 * demand and moves on when the current stream gives an empty block. reset drops the open source
 * but keeps the list.
 */
#include "engine/store/dataio/concat_source.h"

#include "engine/store/pdf/stream.h"

namespace lumora {
namespace dataio {

namespace {
const uint8_t kSpace[1] = {' '};
}  // namespace

ConcatenatedSource::~ConcatenatedSource() {
  for (Node* n = first_; n != nullptr;) {
    Node* next = n->next;
    heap_->deleteObject(n);
    n = next;
  }
  source_.reset();
}

void ConcatenatedSource::addStream(const pdf::ObjectHandle& stream, bool abbreviations) {
  Node* n = heap_->create<Node>(Node{stream, abbreviations, nullptr});
  if (last_ != nullptr)
    last_->next = n;
  else
    first_ = n;
  last_ = n;
}

void ConcatenatedSource::open(Node* node) {
  source_.reset();
  current_ = node;
  source_ = pdf::Stream::openDecoded(node->stream, node->abbreviations, nullptr);
}

BlockRef ConcatenatedSource::getNextBlock() {
  if (first_ == nullptr) return makeEmptyBlock(heap_);
  if (current_ == last_ && source_ && source_->isAtEnd()) return makeEmptyBlock(heap_);
  if (current_ == nullptr) open(first_);
  for (;;) {
    BlockRef b = source_->getNextBlock();
    if (b->length != 0) return b;
    // At the end of a stream with another behind it, the space goes out first and the old source
    // stays open. The next call gets an empty block from it again, finds the flag cleared, sets it
    // for the next gap and opens the following stream.
    if (separator_ && separatorPending_ && current_->next != nullptr) {
      separatorPending_ = false;
      return BlockRef(heap_->create<SliceBlock>(kSpace, 1), heap_);
    }
    separatorPending_ = true;
    if (current_->next == nullptr) return b;
    open(current_->next);
  }
}

void ConcatenatedSource::reset() {
  current_ = nullptr;
  source_.reset();
  separatorPending_ = true;
}

bool ConcatenatedSource::isAtEnd() {
  if (first_ == nullptr) return true;
  return current_ == last_ && source_ && source_->isAtEnd();
}

uint32_t ConcatenatedSource::memoryUsed() const {
  uint32_t total = 40;
  for (const Node* n = first_; n != nullptr; n = n->next)
    total += (n->stream.body != nullptr && n->stream.body->refCount == 1) ? 36 : 28;
  return total + (source_ ? source_->memoryUsed() : 0);
}

}  // namespace dataio
}  // namespace lumora
