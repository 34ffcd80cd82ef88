/*
 * Builds the chain of block sources through which a stream object's data is read. Data held in
 * memory is served as it is, while data in the file starts as a raw byte range, gets decryption on
 * top and then one decoder for each filter in list order. Each step replaces the head of the chain
 * with a source reading from the previous head, so the order of the steps decides the result.
 * Malformed entries and filters that cannot be decoded end in a runtime error.
 */
#include "engine/store/pdf/stream.h"

#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/filter.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace pdf {
namespace Stream {

using dataio::BlockSourceRef;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Length as stored: -1 when absent (or written as -1).
int32_t readLength(const ObjectHandle& stream) {
  ObjectHandle len = Dictionary::get(stream, "Length");
  if (len.isNull()) return -1;
  if (len.type() == kInteger) return len.value->i;
  // The first word is the value saturated to 32 bits: a Length of 3000000000 gives 2147483647, and
  // openRaw then limits the end of the range.
  if (len.type() == kClampedInteger) return *len.value->clamped;
  bad();
}

// Null, also for a handle without a body, means that the data is read as stored.
StreamDecryptor* decryptorOf(const ObjectHandle& stream) {
  return stream.body ? stream.body->decryptor : nullptr;
}

bool isCrypt(const ObjectHandle& name) { return name.nameEquals("Crypt") && name.value->bytes->length == 5; }

// The document's default stream decryption; metadata streams stay as
// stored when the document keeps its metadata in the clear.
void decryptDefault(BlockSourceRef* head, StreamDecryptor* d, const ObjectHandle& stream) {
  // The Type entry is looked up only when the decryptor leaves metadata alone; otherwise metadata
  // streams are decrypted like the rest.
  if (d == nullptr) return;
  if (!d->decryptsMetadata()) {
    Optional<NameHandle> type = Dictionary::getOptionalName(stream, "Type");
    if (type.engaged() && type->nameEquals("Metadata")) return;
  }
  d->openDecryptedStream(head);
}

void applyCryptFilter(BlockSourceRef* head, StreamDecryptor* d, const ObjectHandle& parms) {
  if (d != nullptr) d->openCryptFilterStream(head, parms);
}

// Lets callers reject an unknown filter with the unsupported error before they ask the registry to
// create it.
bool hasRow(const ObjectHandle& name, bool abbreviations) {
  return dataio::FilterRegistry::findRow(name.value->bytes->bytes, name.value->bytes->length,
                                         abbreviations, false) != nullptr;
}

}  // namespace

BlockSourceRef openRaw(const ObjectHandle& stream) {
  if (stream.type() != kDictionary) bad();
  ContainerRecord* c = stream.value->container;
  if (c->streamDataOffset == 0) bad();
  Document* doc = stream.document;
  if (doc == nullptr) bad();
  int32_t offset = c->streamDataOffset;
  int32_t length = readLength(stream);
  // Without a Length the data runs up to the next "endstream". The search stops behind that
  // keyword, so its 9 characters are taken off: with offset 1000 and position 1259 the length is
  // 250. A line end in front of the keyword stays part of the data.
  if (length == -1) {
    dataio::RandomAccessDataStream s(doc->source);
    s.seek(offset);
    if (!s.findString("endstream", 0x7FFFFFFF)) bad();
    length = s.position() - 9 - offset;
  }
  // The sum is made in 64 bits because offset plus a saturated Length exceeds 32 bits; it is then
  // capped, as the range source takes an end position and not a length.
  int64_t end = static_cast<int64_t>(offset) + length;
  if (end > 0x7FFFFFFF) end = 0x7FFFFFFF;
  Heap* heap = doc->heap();
  dataio::RandomAccessSourceRef range(
      heap->create<dataio::RangeSource>(doc->source, offset, static_cast<int32_t>(end)), heap);
  return BlockSourceRef(heap->create<dataio::RandomAccessBlockSource>(range), heap);
}

BlockSourceRef openDecodedFromFile(const ObjectHandle& stream, bool abbreviations, void* extra) {
  BlockSourceRef head = openRaw(stream);
  ObjectHandle filter = Dictionary::getWithAbbreviation(stream, kAbbrevFilter, abbreviations);
  ObjectHandle parms = Dictionary::getWithAbbreviation(stream, kAbbrevDecodeParms, abbreviations);
  StreamDecryptor* d = decryptorOf(stream);
  if (filter.type() == kName) {
    bool crypt = isCrypt(filter);
    // A stream that names Crypt chooses its own decryption, so the default must not be applied as
    // well.
    if (!crypt) decryptDefault(&head, d, stream);
    if (hasRow(filter, abbreviations)) {
      dataio::FilterRegistry::create(&head, filter.value->bytes->bytes, filter.value->bytes->length,
                                     parms, abbreviations, extra, false);
    } else if (d != nullptr && crypt) {
      applyCryptFilter(&head, d, parms);
    } else {
      throwRuntimeError(kErrUnsupported);
    }
    return head;
  }
  if (filter.isNull()) {
    decryptDefault(&head, d, stream);
    return head;
  }
  if (filter.type() != kArray) bad();
  uint32_t n = Array::count(filter);
  // Parameters are matched to filters by index, so a filter array accepts only a parameter array
  // of the same count, or none.
  if (!parms.isNull() && (parms.type() != kArray || Array::count(parms) != n)) bad();
  // Default decryption has to lie beneath the first decoder, yet a Crypt entry anywhere in the
  // list rules it out. The names are therefore all checked before any decoder is added.
  if (d != nullptr) {
    bool anyCrypt = false;
    for (uint32_t i = 0; i < n; ++i) {
      ObjectHandle name = Array::get(filter, i);
      if (name.type() != kName) bad();
      if (isCrypt(name)) anyCrypt = true;
    }
    if (!anyCrypt) decryptDefault(&head, d, stream);
  }
  // Each pass wraps the head left by the one before. For [ASCII85Decode FlateDecode] the ASCII85
  // decoder reads the raw or decrypted bytes and the Flate decoder reads its output.
  for (uint32_t i = 0; i < n; ++i) {
    ObjectHandle name = Array::get(filter, i);
    // Checked here too, since the earlier pass runs only when there is a decryptor.
    if (name.type() != kName) bad();
    bool crypt = d != nullptr && isCrypt(name);
    if (!crypt && !hasRow(name, abbreviations)) throwRuntimeError(kErrUnsupported);
    ObjectHandle p = parms.isNull() ? parms : Array::get(parms, i);
    if (crypt)
      applyCryptFilter(&head, d, p);
    else
      dataio::FilterRegistry::create(&head, name.value->bytes->bytes, name.value->bytes->length, p,
                                     abbreviations, extra, false);
  }
  return head;
}

// Filter and DecodeParms are not consulted, because in-memory data is held decoded and the writer
// encodes it on saving.
BlockSourceRef openDecodedFromMemory(const ObjectHandle& stream) {
  if (stream.type() != kDictionary) bad();
  dataio::RandomAccessSource* mem = stream.value->container->inMemoryData;
  if (mem == nullptr) bad();
  int32_t length = readLength(stream);
  dataio::BlockRef all = mem->getBlockAt(0);
  Heap* heap = mem->heap();
  dataio::RandomAccessSourceRef copy(
      heap->create<dataio::MemorySource>(heap, all->data, all->length), heap);
  // Length must be present and equal the size of the block at position 0, so code that appends to
  // the data has to update Length before reading it back.
  if (length < 0 || static_cast<uint32_t>(length) != all->length) bad();
  dataio::RandomAccessSourceRef range(heap->create<dataio::RangeSource>(copy, 0, length), heap);
  return BlockSourceRef(heap->create<dataio::RandomAccessBlockSource>(range), heap);
}

BlockSourceRef openDecoded(const ObjectHandle& stream, bool abbreviations, void* extra) {
  // The type test must come first, as only then is the container member valid; other types go on
  // to openRaw, which rejects them.
  if (stream.type() == kDictionary && stream.value->container->inMemoryData != nullptr)
    return openDecodedFromMemory(stream);
  return openDecodedFromFile(stream, abbreviations, extra);
}

}  // namespace Stream
}  // namespace pdf
}  // namespace lumora
