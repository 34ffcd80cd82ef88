/*
 * Opens the decoded bytes of a content stream and finds the Resources dictionaries in which its
 * names are looked up. A page source reads its resources once, when built, but looks up Contents
 * anew at each open and joins an array of streams into one source. The other sources hold a single
 * stream object and go straight to openStream, the helper that page sources use too.
 */
#include "engine/content/content_source.h"

#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/concat_source.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace content {

namespace {

dataio::BlockSourceRef openStream(const pdf::ObjectHandle& stream, bool trusted) {
  // A stream has the type kDictionary too; only its container tells it from a plain dictionary, so
  // the type is tested before the container is read.
  if (stream.type() != pdf::kDictionary || !stream.value->container->isStream())
    throwRuntimeError(kErrBadData);
  if (stream.value->container->inMemoryData != nullptr) return pdf::Stream::openDecodedFromMemory(stream);
  return pdf::Stream::openDecodedFromFile(stream, trusted, nullptr);
}

dataio::BlockSourceRef emptySource(Heap* heap) {
  dataio::RandomAccessSourceRef none(heap->create<dataio::MemorySource>(heap, nullptr, 0u), heap);
  return dataio::BlockSourceRef(heap->create<dataio::RandomAccessBlockSource>(none), heap);
}

}  // namespace

OptionalDictionary getPageResources(const pdf::ObjectHandle& page) {
  pdf::ObjectHandle r = docstruct::PageTree::inheritedAttribute(page, "Resources");
  OptionalDictionary out;
  if (r.isNull()) return out;
  out.assign(pdf::DictionaryHandle::copyChecked(r));
  return out;
}

OptionalDictionary getOwnResources(const pdf::ObjectHandle& stream) {
  OptionalDictionary out;
  pdf::Optional<pdf::DictionaryHandle> r = pdf::Dictionary::getOptionalDictionary(stream, "Resources");
  if (r.engaged()) out.assign(*r);
  return out;
}

PageContentSource::PageContentSource(const pdf::ObjectHandle& page)
    : page_(page), resources_(getPageResources(page)) {}

dataio::BlockSourceRef PageContentSource::open() {
  Heap* heap = page_.store->heap();
  pdf::ObjectHandle contents = pdf::Dictionary::get(page_, "Contents");
  // A page without Contents is a blank page, not an error.
  if (contents.isNull()) return emptySource(heap);
  if (contents.type() == pdf::kDictionary) return openStream(contents, true);
  if (contents.type() != pdf::kArray) throwRuntimeError(kErrBadData);
  uint32_t n = pdf::Array::count(contents);
  if (n == 1) return openStream(pdf::Array::get(contents, 0), true);
  // An array of none or several streams is joined. Its elements are checked here because addStream
  // is called without going through openStream.
  dataio::BlockSourceRef concat(heap->create<dataio::ConcatenatedSource>(heap, true), heap);
  auto* c = static_cast<dataio::ConcatenatedSource*>(concat.get());
  for (uint32_t i = 0; i < n; ++i) {
    pdf::ObjectHandle s = pdf::Array::get(contents, i);
    if (s.type() != pdf::kDictionary || !s.value->container->isStream()) throwRuntimeError(kErrBadData);
    c->addStream(s, true);
  }
  return concat;
}

dataio::BlockSourceRef StreamContentSource::open() { return openStream(stream_, false); }

}  // namespace content
}  // namespace lumora
