// Opening a document from a file path the way the host layer does: a file
// source, the per-document cache set and the engine document; and the
// host's text for an engine error.
#pragma once

#include <cstddef>

#include "engine/runtime/error.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace pdf {

// Opens path through a file source on context's heap and installs the
// "Standard" security handler with password (length bytes; null or empty
// for none). A wrong password is no error: the installed handler is then
// not ready. The caller destroys the result with DocumentCacheSet::destroy.
// Engine errors propagate with nothing left behind.
DocumentCacheSet* openDocumentFile(AppContext* context, const char* path,
                                   const uint8_t* password = nullptr, int32_t length = 0);

// "E_PDF_L3_DOC_EXCEPTION <url> [Page n ]<where> <domain> <code>[ <detail>]"
// (INTERNAL_EXCEPTION for codes other than 1, 2, 5, 6 of the runtime
// domain; the first letter is the severity). Page < 0 is left out. Returns
// the text length; nothing is written for a quiet error (returns 0).
size_t formatEngineError(char* out, size_t size, char severity, const error& e, const char* url,
                         int32_t page, const char* where);

}  // namespace pdf
}  // namespace lumora
