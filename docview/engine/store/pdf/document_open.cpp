/*
 * Opens a document from a path and turns an engine error into one line of host text. The document
 * is built first and the security handler installed after it, so a failure in the second step has
 * a whole cache set to destroy.
 */
#include "engine/store/pdf/document_open.h"

#include <cstdio>
#include <cstring>

#include "engine/store/dataio/file_source.h"

namespace lumora {
namespace pdf {

DocumentCacheSet* openDocumentFile(AppContext* context, const char* path, const uint8_t* password,
                                   int32_t length) {
  Heap* heap = &context->heap;
  dataio::RandomAccessSourceRef source(heap->create<dataio::FileSource>(heap, path), heap);
  DocumentCacheSet* set = DocumentCacheSet::create(source);
  try {
    // The result is ignored on purpose of the contract: callers learn of a wrong password from the
    // installed handler's readiness.
    set->document->initSecurityHandler("Standard", password, length);
  } catch (...) {
    DocumentCacheSet::destroy(heap, set);
    throw;
  }
  return set;
}

size_t formatEngineError(char* out, size_t size, char severity, const error& e, const char* url,
                         int32_t page, const char* where) {
  if (size == 0) return 0;
  out[0] = 0;
  if (e.quiet) return 0;
  bool document = std::strncmp(e.domain, kRuntimeDomain, 19) == 0 &&
                  (e.code == 1 || e.code == 2 || e.code == 5 || e.code == 6);
  char pageText[24] = "";
  // The number is printed as given, so page 0 gives "Page 0 "; values above 9999999 are left out
  // like negative ones.
  if (page >= 0 && page <= 9999999) std::snprintf(pageText, sizeof pageText, "Page %d ", page);
  int n = std::snprintf(out, size, "%s %s %s%s %s %d%s%s",
                        document ? "E_PDF_L3_DOC_EXCEPTION" : "E_PDF_L3_INTERNAL_EXCEPTION", url,
                        pageText, where, e.domain, static_cast<int>(e.code), e.detail ? " " : "",
                        e.detail ? e.detail : "");
  // Replaces the leading E of either prefix: severity 'W' gives "W_PDF_L3_...".
  out[0] = severity;
  if (n < 0) return 0;
  // snprintf reports the length it wanted: 120 characters into a buffer of 100 return 99, the
  // number actually kept.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

}  // namespace pdf
}  // namespace lumora
