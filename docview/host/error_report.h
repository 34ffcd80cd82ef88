// The frame every host operation runs in, and the host error texts.
//
// No exception leaves a host operation: the body runs inside hostCall(),
// which catches engine errors and everything else, turns them into a host
// error text and routes it to the document's error list or its client,
// then answers the operation's default. Texts are cut at 511 characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform/ref.h"
#include "engine/runtime/error.h"

namespace pdfhost {

class PDFDocument;

// Severities: index into "FEWM".
enum Severity : int { kFatal = 0, kError = 1, kWarning = 2, kMessage = 3 };

constexpr size_t kErrorTextSize = 512;
// A page index printed as "Page %i " (0 to 9,999,999); kNoPage for none.
constexpr int32_t kNoPage = -1;

// Writes code in decimal into buffer (room bytes with the terminator);
// "*" when the digits do not fit; nothing below room 2. Returns the length.
size_t formatErrorCode(char* buffer, size_t room, int32_t code);
// id, " ", url, " ", [page part], context, into a 512-byte buffer.
void formatHostErrorText(char* buffer, const char* url, const char* id, int32_t page,
                         const char* context);
// The internal-error text: "?_PDF_INTERNAL_ERROR " with the severity letter.
void formatInternalErrorText(char* buffer, const char* url, int32_t page, const char* operation,
                             int severity);

// Builds the exception text of a caught error and routes it: document
// errors (runtime domain, codes 1, 2, 5, 6) to the error list and, when new,
// the client's list notice; others to the client's error report. A quiet
// error is dropped.
void reportEngineError(PDFDocument* doc, int32_t page, const char* operation,
                       const lumora::error& e, int severity);
// An exception that is not an engine error: domain "%2F", code 0.
void reportUnknownError(PDFDocument* doc, int32_t page, const char* operation, int severity);
// A host condition to the client's error report.
void reportHostError(PDFDocument* doc, int32_t page, const char* id, const char* context);
// A host condition to the error list (and the client's notice when new).
void reportDocumentError(PDFDocument* doc, int32_t page, const char* id, const char* context);
// An internal text without page to the client's error report.
void reportInternalError(PDFDocument* doc, const char* operation, int severity);

// Runs body() and answers its result; on any failure reports it and
// answers fallback.
template <typename R, typename F>
R hostCall(PDFDocument* doc, int32_t page, const char* operation, int severity, R fallback,
           F&& body) {
    try {
        return body();
    } catch (const lumora::error& e) {
        reportEngineError(doc, page, operation, e, severity);
    } catch (...) {
        reportUnknownError(doc, page, operation, severity);
    }
    return fallback;
}

// The same for operations without a result.
template <typename F>
void hostRun(PDFDocument* doc, int32_t page, const char* operation, int severity, F&& body) {
    try {
        body();
    } catch (const lumora::error& e) {
        reportEngineError(doc, page, operation, e, severity);
    } catch (...) {
        reportUnknownError(doc, page, operation, severity);
    }
}

}  // namespace pdfhost
