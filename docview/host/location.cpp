/*
 * Creates document positions, orders them, and converts them to and from bookmark texts. A
 * location, its cached text and its counted target live on the engine heap, and release() destroys
 * the location and gives back what it holds. getBookmark writes the fields in the order
 * locationFromBookmark reads them, so the two must change together. Link kinds are written in the
 * short page form and therefore come back as page starts.
 */
#include "host/location.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "host/error_report.h"
#include "host/pdf_document.h"

namespace pdfhost {

namespace {

constexpr size_t kBookmarkSize = 128;

lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }


// Reads a decimal number as strtol does, clamped to 32 bits.
int32_t readClamped(const char** cursor) {
    char* end = nullptr;
    errno = 0;
    // With no digits strtoll gives 0 and leaves the cursor in place, so an empty field reads as 0.
    // Its own 64-bit limits fall into the 32-bit clamp below.
    long long v = std::strtoll(*cursor, &end, 10);
    *cursor = end;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool needsEscape(unsigned char c) {
    // The range test comes first because strchr would also find the terminator for a zero byte.
    // '%' is in the set so that a literal one cannot be taken for an escape.
    return c < '!' || c > '~' || std::strchr("#?@+%&;", c) != nullptr;
}

}  // namespace

int compareContentPositions(const ContentPosition& a, const ContentPosition& b) {
    int32_t pa = static_cast<int32_t>(a.words[0]), pb = static_cast<int32_t>(b.words[0]);
    if (pa != pb) return pa > pb ? 1 : -1;
    for (int i = 1; i < 4; ++i)
        if (a.words[i] != b.words[i]) return a.words[i] > b.words[i] ? 1 : -1;
    // This byte is compared signed, so 0xFF sorts before 0, unlike bytes[1]. bytes[2] takes no
    // part, so positions that differ only there compare equal.
    int8_t fa = static_cast<int8_t>(a.bytes[0]), fb = static_cast<int8_t>(b.bytes[0]);
    if (fa != fb) return fa > fb ? 1 : -1;
    if (a.bytes[1] != b.bytes[1]) return a.bytes[1] > b.bytes[1] ? 1 : -1;
    return 0;
}

PDFLocation* PDFLocation::create(PDFDocument* doc, LocationKind kind, int32_t page,
                                 int32_t position) {
    return engineHeap().create<PDFLocation>(doc, kind, page, position);
}

PDFLocation* PDFLocation::createContent(PDFDocument* doc, const ContentPosition& at) {
    // The page is copied into page_ as well, because compare() and getPagePosition() read it from
    // there whatever the kind.
    PDFLocation* l = create(doc, kContentPosition, static_cast<int32_t>(at.words[0]));
    l->content_ = at;
    return l;
}

PDFLocation::PDFLocation(PDFDocument* doc, LocationKind kind, int32_t page, int32_t position)
    : kind_(kind), doc_(doc), page_(page), position_(position) {}

PDFLocation::~PDFLocation() {
    engineHeap().free(bookmark_);
    setTarget(nullptr);
}

void PDFLocation::setTarget(TargetRecord* target) {
    // The new target is counted before the old one is dropped. Otherwise setting the same target
    // again could free it while it is still in use.
    if (target != nullptr) ++target->refCount;
    if (target_ != nullptr && --target_->refCount == 0) engineHeap().free(target_);
    target_ = target;
}

void PDFLocation::release() {
    // Fetched before the object is destroyed, so that a failure can be reported without touching
    // it. The caller must not use the location afterwards.
    PDFDocument* doc = doc_;
    hostRun(doc, kNoPage, "PDFLocation::release", kWarning,
            [&] { engineHeap().deleteObject(this); });
}

qb::String PDFLocation::getBookmark() {
    return hostCall(doc_, kNoPage, "PDFLocation::getBookmark", kWarning,
                    qb::String(bookmark_ != nullptr ? bookmark_ : ""), [&]() -> qb::String {
        // The text is made once. A later setContent() does not alter a bookmark already handed
        // out.
        if (bookmark_ != nullptr) return qb::String(bookmark_);
        uint32_t fp = doc_ != nullptr ? doc_->fingerprint() : 0;
        char* text = static_cast<char*>(engineHeap().allocate(kBookmarkSize));
        text[0] = 0;
        // Stored before formatting, so the destructor frees the block even if a later step throws.
        bookmark_ = text;
        if (kind_ == kContentPosition) {
            // The fingerprint is in hexadecimal and the rest in decimal, as in
            // "#pdfloc(1a2b,4,0,7,12,0,1,0)". The longest such text needs 78 bytes with its
            // terminator.
            std::snprintf(text, kBookmarkSize, "#pdfloc(%x,%d,%d,%d,%d,%d,%d,%d)",
                          static_cast<unsigned>(fp), static_cast<int>(content_.words[0]),
                          static_cast<int>(static_cast<int32_t>(content_.words[1])),
                          static_cast<int>(static_cast<int32_t>(content_.words[2])),
                          static_cast<int>(static_cast<int32_t>(content_.words[3])),
                          static_cast<int>(content_.bytes[0]), static_cast<int>(content_.bytes[1]),
                          static_cast<int>(content_.bytes[2]));
        } else {
            // An unknown kind is reported but still gets the short page form.
            if (kind_ < kPageStart || kind_ > kLinkTarget)
                reportInternalError(doc_, "PDFLocation::getBookmark", kWarning);
            std::snprintf(text, kBookmarkSize, "#pdfloc(%x,%d)", static_cast<unsigned>(fp),
                          static_cast<int>(page_));
        }
        return qb::String(text);
    });
}

int PDFLocation::compare(qb::Location* otherBase, bool* ok) {
    bool comparable = true;
    // The fallback 2 lies outside the results -1, 0 and 1, so it marks an exception. Pairs without
    // an order are marked through comparable instead.
    int r = hostCall(doc_, kNoPage, "PDFLocation::compare", kWarning, 2, [&]() -> int {
        PDFLocation* other = static_cast<PDFLocation*>(otherBase);
        if (ok != nullptr) *ok = true;
        // Different pages settle the order before the kinds are looked at.
        if (page_ != other->page_) return page_ > other->page_ ? 1 : -1;
        switch (kind_) {
            case kPageStart:
                return other->kind_ == kPageStart ? 0 : -1;
            case kLinkStart:
            case kLinkEnd:
                if (other->kind_ == kPageStart) return 1;
                // Leaving the switch by break means the two cannot be compared: ok becomes false
                // and the result 0.
                if (other->kind_ == kContentPosition) break;
                if (position_ != other->position_) return position_ > other->position_ ? 1 : -1;
                if (kind_ == other->kind_) return 0;
                // At the same position, a link's start sorts before a link's end.
                return kind_ == kLinkStart ? -1 : 1;
            case kContentPosition:
                if (other->kind_ == kPageStart) return 1;
                if (other->kind_ != kContentPosition) break;
                return compareContentPositions(content_, other->content_);
            case kLinkTarget:
                // Link targets are never ordered; they are equal when both hold the same record,
                // or none.
                if (other->kind_ != kLinkTarget || other->target_ != target_) break;
                if (target_ == nullptr || (target_->type >= -1 && target_->type <= 8)) return 0;
                break;
            default:
                reportInternalError(doc_, "PDFLocation::compare", kWarning);
                break;
        }
        comparable = false;
        return 0;
    });
    if (r == 2 || !comparable) {
        if (ok != nullptr) *ok = false;
        return 0;
    }
    return r;
}

double PDFLocation::getPagePosition() {
    return (doc_ != nullptr && doc_->isReady()) ? static_cast<double>(page_) : 0.0;
}

bool isRangeLocationPair(const PDFLocation* start, const PDFLocation* end) {
    auto fits = [](const PDFLocation* l) {
        return l != nullptr && (l->kind() == kPageStart || l->kind() == kContentPosition ||
                                l->kind() == kLinkTarget);
    };
    // Checks the kinds alone, not whether start comes before end.
    return fits(start) && fits(end);
}

bool parseBookmarkNumber(const char** cursor, int32_t* out) {
    bool comma = **cursor == ',';
    // The cursor stays put at the terminator, so it cannot run past the end of the text.
    if (**cursor != 0) ++*cursor;
    if (!comma) return false;
    int32_t v = readClamped(cursor);
    if (v < 0 || v == INT32_MAX) return false;
    *out = v;
    return true;
}

void percentEscape(char* dst, size_t size, const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t at = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // One byte is kept for the terminator. Plain characters that do not fit are cut silently,
        // while an escape that does not fit throws: with size 4, "abcd" gives "abc", but "ab" and
        // a space throws.
        if (at + 1 >= size) break;
        if (needsEscape(*p)) {
            if (size - 1 - at < 3) {
                dst[at] = 0;
                throw lumora::error("HostPDF", 5, 1, nullptr);
            }
            dst[at++] = '%';
            dst[at++] = kHex[*p >> 4];
            dst[at++] = kHex[*p & 15];
        } else {
            dst[at++] = static_cast<char>(*p);
        }
    }
    dst[at] = 0;
}

PDFLocation* locationFromBookmark(PDFDocument* doc, const char* text) {
    const char* p = text;
    int32_t page = 0;
    int32_t n[6] = {0, 0, 0, 0, 0, 0};
    bool valid = std::strncmp(p, "#pdfloc(", 8) == 0;
    if (valid) {
        // Skips the fingerprint without comparing it with the document's.
        p += 8;
        while (*p != 0 && *p != ',' && *p != ')') ++p;
        valid = *p == ',' && parseBookmarkNumber(&p, &page);
    }
    // The short form has one number: "#pdfloc(1a2b,4)" is the start of page index 4.
    if (valid && *p == ')') return PDFLocation::create(doc, kPageStart, page);
    for (int i = 0; valid && i < 6; ++i) valid = parseBookmarkNumber(&p, &n[i]);
    // These limits let the last three numbers fit their bytes without loss when they are stored
    // below.
    valid = valid && page <= 99999999 && n[3] <= 255 && n[4] <= 1 && n[5] <= 31 && *p == ')';
    if (!valid) {
        char escaped[kBookmarkSize];
        // A long text with an escape near the end of the buffer makes this throw. Then nothing is
        // reported here and the exception reaches the caller.
        percentEscape(escaped, sizeof escaped, text);
        reportHostError(doc, kNoPage, "W_PDF_BKMK_INVALID", escaped);
        return nullptr;
    }
    ContentPosition at;
    at.words[0] = static_cast<uint32_t>(page);
    for (int i = 0; i < 3; ++i) at.words[i + 1] = static_cast<uint32_t>(n[i]);
    for (int i = 0; i < 3; ++i) at.bytes[i] = static_cast<uint8_t>(n[i + 3]);
    return PDFLocation::createContent(doc, at);
}

}  // namespace pdfhost
