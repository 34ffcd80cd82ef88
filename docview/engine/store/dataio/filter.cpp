/*
 * Runs the pull side of a decode chain and maps filter names to the factories that build it. A
 * reader asks the head for a block; getNextBlock calls the subclass's decode, which can fetch
 * upstream blocks through nextInputBlock. They share endFlag_: once it is raised, getNextBlock
 * hands out what it has and stops. Factories replace the chain head in place, so the filter
 * created last is the one read from.
 */
#include "engine/store/dataio/filter.h"

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/ascii_filters.h"
#include "engine/store/dataio/ccitt.h"
#include "engine/store/dataio/dct.h"
#include "engine/store/dataio/flate.h"
#include "engine/store/dataio/jbig2_filter.h"
#include "engine/store/dataio/jpx_filter.h"
#include "engine/store/dataio/lzw.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace dataio {

Filter::Filter(const BlockSourceRef& head) : heap_(head.heap()), upstream_(head) {}

Filter::~Filter() {
  input_.reset();
  upstream_.reset();
}

// A held byte from the previous pass would lead the new output, so it is dropped. Equal null
// pointers mark the input as used up.
void Filter::reset() {
  upstream_->reset();
  input_.reset();
  in_ = inEnd_ = nullptr;
  endFlag_ = 0;
  held_ = -1;
}

uint32_t Filter::memoryUsed() const {
  return ownMemory() + upstream_->memoryUsed() + (input_ ? input_->memoryUsed() : 0);
}

// in_ and inEnd_ point into input_, so that block is kept until the next fetch replaces it.
void Filter::nextInputBlock() {
  input_ = upstream_->getNextBlock();
  in_ = input_->data;
  inEnd_ = in_ + input_->length;
  if (input_->length == 0) endFlag_ = 1;
}

// Holds back the last byte of a block until more output or the end is known, so no empty block
// comes before the end. If decode gives 4096 bytes without the end, 4095 go out and one is held;
// if the next decode gives 0 and sets the end, that byte leaves as a block of length 1.
BlockRef Filter::getNextBlock() {
  if (endFlag_ && endIsFinal() == 1) return makeEmptyBlock(heap_);
  FilterBlock* block = heap_->create<FilterBlock>();
  BlockRef ref(block, heap_);
  uint8_t* out = block->storage;
  for (;;) {
    uint32_t n;
    if (held_ < 0) {
      n = decode(out, FilterBlock::kCapacity);
    } else {
      out[0] = static_cast<uint8_t>(held_);
      held_ = -1;
      n = decode(out + 1, FilterBlock::kCapacity - 1) + 1;
    }
    if (endFlag_) {
      block->length = n;
      break;
    }
    if (n > 1) {
      block->length = n - 1;
      held_ = out[n - 1];
      break;
    }
    if (n == 1) held_ = out[0];
  }
  return ref;
}

namespace {

// Rows marked true are short names, matched only when abbreviations are allowed. The null name
// ends findRow's scan.
const FilterRegistry::Row kDecodeTable[] = {
    {"ASCIIHexDecode", makeASCIIHexFilter, false},
    {"AHx", makeASCIIHexFilter, true},
    {"ASCII85Decode", makeASCII85Filter, false},
    {"A85", makeASCII85Filter, true},
    {"DCTDecode", makeDCTFilter, false},
    {"DCT", makeDCTFilter, true},
    {"JPXDecode", makeJPXFilter, false},
    {"CCITTFaxDecode", makeCCITTFaxFilter, false},
    {"CCF", makeCCITTFaxFilter, true},
    {"LZWDecode", makeLZWFilter, false},
    {"LZW", makeLZWFilter, true},
    {"FlateDecode", makeFlateDecodeFilter, false},
    {"Fl", makeFlateDecodeFilter, true},
    {"RunLengthDecode", makeRunLengthFilter, false},
    {"RL", makeRunLengthFilter, true},
    {"JBIG2Decode", makeJBIG2DecodeFilter, false},
    {nullptr, nullptr, false},
};

const FilterRegistry::Row kEncodeTable[] = {
    {"FlateDecode", makeFlateEncodeFilter, false},
    {"Fl", makeFlateEncodeFilter, true},
    {nullptr, nullptr, false},
};

// Comparing lengths first keeps Fl from matching FlateDecode, and name needs no terminator.
bool nameIs(const uint8_t* name, int32_t len, const char* text) {
  size_t n = std::strlen(text);
  return static_cast<size_t>(len) == n && std::memcmp(name, text, n) == 0;
}

}  // namespace

const FilterRegistry::Row* FilterRegistry::findRow(const uint8_t* name, int32_t len,
                                                   bool abbreviations, bool encode) {
  for (const Row* r = encode ? kEncodeTable : kDecodeTable; r->name != nullptr; ++r) {
    if ((abbreviations || !r->inlineOnly) && nameIs(name, len, r->name)) return r;
  }
  return nullptr;
}

void FilterRegistry::create(BlockSourceRef* head, const uint8_t* name, int32_t len,
                            const pdf::ObjectHandle& parms, bool abbreviations, void* extra,
                            bool encode) {
  const Row* r = findRow(name, len, abbreviations, encode);
  if (r == nullptr) throwRuntimeError(kErrUnsupported);
  r->factory(head, parms, abbreviations, extra);
}

bool FilterRegistry::isKnownFilter(const uint8_t* name, int32_t len, bool abbreviations) {
  return findRow(name, len, abbreviations, false) != nullptr;
}

void InlineFilterRegistry::create(BlockSourceRef* head, const uint8_t* name, int32_t len,
                                  pdf::Value* parms, pdf::ObjectStore* store, bool abbreviations,
                                  void* extra, bool encode) {
  const FilterRegistry::Row* r = FilterRegistry::findRow(name, len, abbreviations, encode);
  if (r == nullptr) throwRuntimeError(kErrUnsupported);
  // Without a document the lookups of the factories follow no reference.
  pdf::ObjectHandle raw(parms != nullptr ? parms : store->sharedNull(), nullptr, store, nullptr);
  r->factory(head, raw, abbreviations, extra);
}

BlockRef InlineImageSource::getNextBlock() {
  Heap* heap = stream_->heap();
  // The previous block's bytes are consumed only now; until then the stream still stands at that
  // block's start.
  if (pending_ != 0) {
    stream_->advance(pending_);
    pending_ = 0;
  }
  Window w = stream_->peekContiguous(2);
  if (w.count == 0) return makeEmptyBlock(heap);
  uint32_t n = w.count;
  if (n > 1) {
    const void* e = std::memchr(w.ptr + 1, 'E', n - 1);
    if (e != nullptr) n = static_cast<uint32_t>(static_cast<const uint8_t*>(e) - w.ptr);
  }
  BlockRef b(heap->create<BufferBlock>(heap, w.ptr, n), heap);
  pending_ = n;
  return b;
}

// Consumes the previous block before looking, so this query moves the stream.
bool InlineImageSource::isAtEnd() {
  if (pending_ != 0) {
    stream_->advance(pending_);
    pending_ = 0;
  }
  return stream_->peekByte() < 0;
}

bool FilterRegistry::isAsciiFilterName(const uint8_t* name, int32_t len) {
  return nameIs(name, len, "ASCIIHexDecode") || nameIs(name, len, "AHx") ||
         nameIs(name, len, "ASCII85Decode") || nameIs(name, len, "A85");
}

}  // namespace dataio
}  // namespace lumora
