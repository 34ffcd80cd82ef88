/*
 * Turns caught engine errors and host conditions into texts of bounded length and sends each to
 * one of two places. The formatters fill a caller's buffer through TextBuilder, and the report
 * functions give them a stack buffer, then route the result. Client reports are passed on each
 * time, while error list entries notify the client only when the text is new. The first letter of
 * the id carries the severity, and ErrorList counts by that letter.
 */
#include "host/error_report.h"

#include <cstdio>
#include <cstring>

#include "host/error_list.h"
#include "host/pdf_document.h"

namespace pdfhost {

namespace {

constexpr size_t kLimit = kErrorTextSize - 1;
const char kSeverityLetters[] = "FEWM";

// A severity outside 0 to 3 becomes 'E', so the index stays within the four letters.
char severityLetter(int severity) {
    return (severity >= 0 && severity <= 3) ? kSeverityLetters[severity] : 'E';
}

bool pageQualifies(int32_t page) { return page >= 0 && page <= 9999999; }

// Appends into a 512-byte buffer; stops for good once byte 511 is reached.
class TextBuilder {
public:
    explicit TextBuilder(char* buffer) : b_(buffer) { b_[0] = 0; }
    bool full() const { return pos_ >= kLimit; }
    size_t room() const { return kErrorTextSize - pos_; }
    void append(const char* text) {
        if (full() || text == nullptr) return;
        size_t n = std::strlen(text);
        // Cuts the text so that the last byte stays free for the terminator. At pos_ 500, a text
        // of 20 characters adds 11.
        if (n > kLimit - pos_) n = kLimit - pos_;
        std::memcpy(b_ + pos_, text, n);
        pos_ += n;
        b_[pos_] = 0;
    }
    void appendPage(int32_t page) {
        // A page that does not qualify, such as kNoPage, adds nothing at all, not even a space.
        if (!pageQualifies(page)) return;
        char part[24];
        std::snprintf(part, sizeof part, "Page %i ", static_cast<int>(page));
        append(part);
    }
    void appendCode(int32_t code) {
        if (full()) return;
        // formatErrorCode writes its own terminator and returns the length without it, so pos_
        // again points at the terminator.
        pos_ += formatErrorCode(b_ + pos_, room(), code);
    }
    char* text() { return b_; }

private:
    char* b_;
    size_t pos_ = 0;
};

const char* urlOf(PDFDocument* doc) { return doc != nullptr ? doc->url() : ""; }

void toClientReport(PDFDocument* doc, const char* text) {
    if (doc == nullptr || doc->client() == nullptr) return;
    doc->client()->reportError(qb::String(text));
}

void toErrorList(PDFDocument* doc, const char* text) {
    if (doc == nullptr) return;
    // The entry is added even when there is no client. A repeated text makes addError answer
    // false, so the client hears of each distinct text once until the list is cleared.
    if (doc->errorList()->addError(qb::String(text)) && doc->client() != nullptr)
        doc->client()->documentErrorListChanged();
}

}  // namespace

size_t formatErrorCode(char* buffer, size_t room, int32_t code) {
    if (room < 2) return 0;
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(code));
    // One byte of room belongs to the terminator: with room 4, 123 is written in full and 1234
    // becomes "*".
    if (n < 0 || static_cast<size_t>(n) > room - 1) {
        buffer[0] = '*';
        buffer[1] = 0;
        return 1;
    }
    std::memcpy(buffer, digits, static_cast<size_t>(n) + 1);
    return static_cast<size_t>(n);
}

void formatHostErrorText(char* buffer, const char* url, const char* id, int32_t page,
                         const char* context) {
    TextBuilder t(buffer);
    t.append(id);
    t.append(" ");
    t.append(url);
    t.append(" ");
    t.appendPage(page);
    t.append(context);
}

void formatInternalErrorText(char* buffer, const char* url, int32_t page, const char* operation,
                             int severity) {
    // A local array, not a pointer to the literal, because the first letter is overwritten.
    char id[] = "E_PDF_INTERNAL_ERROR ";
    id[0] = severityLetter(severity);
    formatHostErrorText(buffer, url, id, page, operation);
}

void reportEngineError(PDFDocument* doc, int32_t page, const char* operation,
                       const lumora::error& e, int severity) {
    char buffer[kErrorTextSize];
    std::memset(buffer, 0, sizeof buffer);
    if (e.quiet != 0) return;
    const char* domain = e.domain != nullptr ? e.domain : "";
    // The domain is matched as a prefix, so a longer domain that begins with the runtime domain
    // counts too. The code must match as well, otherwise the error goes to the client.
    bool document = std::strncmp(domain, lumora::kRuntimeDomain,
                                 std::strlen(lumora::kRuntimeDomain)) == 0 &&
                    (e.code == 1 || e.code == 2 || e.code == 5 || e.code == 6);
    char id[] = "E_PDF_L3_INTERNAL_EXCEPTION ";
    char docId[] = "E_PDF_L3_DOC_EXCEPTION ";
    char* chosen = document ? docId : id;
    chosen[0] = severityLetter(severity);
    TextBuilder t(buffer);
    t.append(chosen);
    t.append(urlOf(doc));
    t.append(" ");
    t.appendPage(page);
    t.append(operation);
    t.append(" ");
    t.append(domain);
    t.append(" ");
    t.appendCode(e.code);
    if (e.detail != nullptr && !t.full()) {
        t.append(" ");
        t.append(e.detail);
    }
    if (document)
        toErrorList(doc, t.text());
    else
        toClientReport(doc, t.text());
}

void reportUnknownError(PDFDocument* doc, int32_t page, const char* operation, int severity) {
    // Code 0 is not a document code, so this text goes to the client, and the quiet value 0 keeps
    // it from being dropped.
    lumora::error unknown("%2F", 0, 0, nullptr);
    reportEngineError(doc, page, operation, unknown, severity);
}

void reportHostError(PDFDocument* doc, int32_t page, const char* id, const char* context) {
    char buffer[kErrorTextSize];
    formatHostErrorText(buffer, urlOf(doc), id, page, context);
    toClientReport(doc, buffer);
}

// Builds the same text as reportHostError; the destination is the difference.
void reportDocumentError(PDFDocument* doc, int32_t page, const char* id, const char* context) {
    char buffer[kErrorTextSize];
    formatHostErrorText(buffer, urlOf(doc), id, page, context);
    toErrorList(doc, buffer);
}

void reportInternalError(PDFDocument* doc, const char* operation, int severity) {
    char buffer[kErrorTextSize];
    formatInternalErrorText(buffer, urlOf(doc), kNoPage, operation, severity);
    toClientReport(doc, buffer);
}

}  // namespace pdfhost
