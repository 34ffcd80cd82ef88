// Positions in a document and their "#pdfloc(...)" bookmark texts.
#pragma once

#include <cstdint>

#include "base/platform/host_interfaces.h"

namespace pdfhost {

class PDFDocument;

enum LocationKind : int32_t {
    kPageStart = 0,
    kLinkStart = 1,
    kLinkEnd = 2,
    kContentPosition = 3,
    kLinkTarget = 4,
};

// The engine's position inside a page's content: the page index, three
// inner indices (compared unsigned), a signed byte and the after flag.
struct ContentPosition {
    uint32_t words[4] = {0, 0, 0, 0};
    uint8_t bytes[3] = {0, 0, 0};
};

// -1, 0 or 1 in content order (page, inner indices, first byte, after flag).
int compareContentPositions(const ContentPosition& a, const ContentPosition& b);

// A counted link or outline target; the location holds one count.
struct TargetRecord {
    int32_t refCount;
    int32_t type;  // -1 to 8
};

class PDFLocation final : public qb::Location {
public:
    // Allocated on the engine heap; the caller owns it.
    static PDFLocation* create(PDFDocument* doc, LocationKind kind, int32_t page,
                               int32_t position = -1);
    static PDFLocation* createContent(PDFDocument* doc, const ContentPosition& at);
    PDFLocation(PDFDocument* doc, LocationKind kind, int32_t page, int32_t position);
    ~PDFLocation() override;
    PDFLocation(const PDFLocation&) = delete;
    PDFLocation& operator=(const PDFLocation&) = delete;

    void release() override;
    qb::String getBookmark() override;
    int compare(qb::Location* other, bool* ok) override;
    double getPagePosition() override;

    int32_t kind() const { return kind_; }
    int32_t page() const { return page_; }
    int32_t position() const { return position_; }
    const ContentPosition& content() const { return content_; }
    void setContent(const ContentPosition& at) { content_ = at; }
    // Takes one count on target (may be null).
    void setTarget(TargetRecord* target);
    void setKindForTest(int32_t kind) { kind_ = kind; }

private:
    int32_t kind_;
    PDFDocument* doc_;
    int32_t page_;
    int32_t position_;
    ContentPosition content_;
    char* bookmark_ = nullptr;  // 128-byte engine-heap block once made
    TargetRecord* target_ = nullptr;
};

// True when both exist and each is a page start, content position or link
// target.
bool isRangeLocationPair(const PDFLocation* start, const PDFLocation* end);

// One bookmark field: a ',' then a decimal number (the cursor moves past
// the comma in any case). False for a missing comma, a negative number or
// one that reaches 2147483647 (values are clamped to 32 bits first).
bool parseBookmarkNumber(const char** cursor, int32_t* out);

// Copies text into dst (size bytes), escaping bytes outside '!'..'~' and
// "#?@+%&;" as %XX. Throws the quiet error {"HostPDF", 5} when an escape
// does not fit.
void percentEscape(char* dst, size_t size, const char* text);

// The location a bookmark text names, or null (invalid texts reported as
// "W_PDF_BKMK_INVALID" to the document's client).
PDFLocation* locationFromBookmark(PDFDocument* doc, const char* text);

}  // namespace pdfhost
