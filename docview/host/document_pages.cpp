// The page sequence of a document: count, end, positions and labels.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/docstruct/page_count.h"
#include "engine/store/pdf/access.h"
#include "host/error_report.h"
#include "host/location.h"
#include "host/page_labels.h"
#include "host/pdf_document.h"

namespace pdfhost {

namespace {

namespace Dict = lumora::pdf::Dictionary;

// The position truncated toward zero, clamped to 32 bits (NaN is 0).
int32_t truncatePosition(double position) {
    // NaN is the one value unequal to itself. It has to go first, because both range tests below
    // are false for it and casting NaN to an integer is undefined.
    if (!(position == position)) return 0;
    // The limits come before the cast, since converting a double outside the target range is
    // undefined. Fractions are dropped toward zero, so 3.9 becomes 3 and -0.5 becomes 0, which
    // callers then treat as the first page, not as a negative position.
    if (position >= 2147483647.0) return INT32_MAX;
    if (position <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(position);
}

// Follows trailer, Root, PageLabels. The last step is optional, so callers must test engaged()
// before using the result.
lumora::pdf::Optional<lumora::pdf::DictionaryHandle> pageLabelsOf(lumora::pdf::Document* doc) {
    lumora::pdf::DictionaryHandle root =
        Dict::getRequiredDictionary(doc->getTrailer(), "Root");
    return Dict::getOptionalDictionary(root, "PageLabels");
}

// The length is passed explicitly, so zero bytes inside the text are kept.
std::string textOf(const qb::String& s) {
    return std::string(s.bytes() != nullptr ? s.bytes() : "", s.length());
}

}  // namespace

int PDFDocument::getIntPageCount() {
    return hostCall(this, kNoPage, "PDFDocument::getIntPageCount", kError, 0, [&]() -> int {
        lumora::pdf::Document* doc = engineDocument();
        if (!isReady() || doc == nullptr) return 0;
        // A negative pageCount_ means not counted yet. If counting throws, nothing is stored,
        // hostCall answers 0 and the next call counts again.
        if (pageCount_ < 0) pageCount_ = lumora::docstruct::requiredPageCount(doc);
        return pageCount_;
    });
}

qb::Location* PDFDocument::getEnd() {
    return hostCall<qb::Location*>(this, kNoPage, "PDFDocument::getEnd", kWarning, nullptr,
                                   [&]() -> qb::Location* {
        lumora::pdf::Document* doc = engineDocument();
        if (!isReady() || doc == nullptr) return nullptr;
        lumora::docstruct::EndPosition end = lumora::docstruct::documentEndPosition(doc);
        ContentPosition at;
        at.words[0] = static_cast<uint32_t>(end.page);
        // The page takes words[0], so the inner indices shift up by one. This is the layout
        // compareContentPositions and getBookmark read.
        for (int i = 0; i < 3; ++i) at.words[i + 1] = end.inner[i];
        at.bytes[0] = end.flag;
        at.bytes[1] = end.after;
        at.bytes[2] = end.extra;
        return PDFLocation::createContent(this, at);
    });
}

qb::Location* PDFDocument::getLocationFromPagePosition(double position) {
    return hostCall<qb::Location*>(this, kNoPage, "PDFDocument::getLocationFromPagePosition",
                                   kWarning, nullptr, [&]() -> qb::Location* {
        if (!isReady()) return nullptr;
        int32_t p = truncatePosition(position);
        char text[96];
        // A position out of range is reported but still answered with the nearest end. In a
        // document of 10 pages, -3 gives the beginning, 9 a page start and 10 the end.
        if (p < 0) {
            std::snprintf(text, sizeof text, "Negative position, %i", static_cast<int>(p));
            reportHostError(this, kNoPage, "W_PDF_POSITION_INVALID", text);
            return getBeginning();
        }
        int count = getIntPageCount();
        // The count is also 0 when counting failed, so then any position from 0 up lands here.
        if (p >= count) {
            std::snprintf(text, sizeof text, "Position beyond end of document, %i, document length %i",
                          static_cast<int>(p), count);
            reportHostError(this, kNoPage, "W_PDF_POSITION_INVALID", text);
            return getEnd();
        }
        return PDFLocation::create(this, kPageStart, p);
    });
}

qb::String PDFDocument::getPageName(double position) {
    // The "?" is the answer after an exception, while a document that is not ready gives the empty
    // string.
    return hostCall(this, kNoPage, "PDFDocument::getPageName", kWarning, qb::String("?"),
                    [&]() -> qb::String {
        lumora::pdf::Document* doc = engineDocument();
        if (!isReady() || doc == nullptr) return qb::String();
        int32_t p = truncatePosition(position);
        lumora::pdf::Optional<lumora::pdf::DictionaryHandle> labels = pageLabelsOf(doc);
        // Without PageLabels a null pointer goes in. The index is not checked against the page
        // count here.
        std::string label = pageLabel(labels.engaged() ? &*labels : nullptr, p);
        return qb::String(label.data(), label.size());
    });
}

double PDFDocument::getPagePosition(const qb::String& label) {
    return hostCall(this, kNoPage, "PDFDocument::getPagePosition", kWarning, -1.0,
                    [&]() -> double {
        lumora::pdf::Document* doc = engineDocument();
        if (!isReady() || doc == nullptr) return -1.0;
        lumora::pdf::Optional<lumora::pdf::DictionaryHandle> labels = pageLabelsOf(doc);
        std::string text = textOf(label);
        // Once the document has labels, they alone decide and the text is not tried as a page
        // number.
        if (labels.engaged()) return static_cast<double>(findPageByLabel(*labels, text));
        int32_t v = 0;
        // Without labels the text is a page number counted from 1, so "5" gives 4.0, while "0" or
        // a number above the count gives -1.
        if (!parseWholeInteger(text, &v) || v <= 0 || v > getIntPageCount()) return -1.0;
        return static_cast<double>(v - 1);
    });
}

}  // namespace pdfhost
