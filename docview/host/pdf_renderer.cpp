// The renderer object: creation, release and the view state.
#include "host/pdf_renderer.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "host/error_report.h"
#include "host/location.h"
#include "host/pdf_document.h"
#include "host/support_routines.h"

namespace pdfhost {

namespace {

// Creates and destroys the renderer on the engine heap and keeps the view state: current page,
// matrices, page mode, decoration and the single highlight. Matrices arrive as doubles and are
// stored as 16.16. A change of view is stored first and then passes through screenChanged, which
// renews the cached page box when the page changed and then tells the client. The three painting
// entry points settle page and matrix and end in paint. The document must exist for the renderer's
// whole life, because construction links the renderer into it and destruction unlinks it, while
// the client may be null.
lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }

lumora::Matrix fixedMatrix(const double m[6]) {
    return lumora::Matrix{toFixed(m[0]), toFixed(m[1]), toFixed(m[2]),
                          toFixed(m[3]), toFixed(m[4]), toFixed(m[5])};
}

// Compares field by field and exactly, with no tolerance, so the smallest change of a width or the
// gap counts as a different decoration.
bool sameDecoration(const qb::PageDecoration& a, const qb::PageDecoration& b) {
    return a.pageGap == b.pageGap && a.frameWidth[0] == b.frameWidth[0] &&
           a.frameWidth[1] == b.frameWidth[1] && a.frameWidth[2] == b.frameWidth[2] &&
           a.backgroundColour == b.backgroundColour && a.frameColour[0] == b.frameColour[0] &&
           a.frameColour[1] == b.frameColour[1] && a.extra == b.extra;
}

}  // namespace

qb::Renderer* PDFDocument::createRenderer(qb::RendererClient* client) {
    return hostCall<qb::Renderer*>(this, kNoPage, "PDFDocument::createRenderer", kError, nullptr,
                                   [&]() -> qb::Renderer* {
        // The constructor asks the document for its page count and crop box at once, so no
        // renderer is made before the document is ready and has its engine document.
        if (!isReady() || engineDocument() == nullptr) return nullptr;
        return engineHeap().create<PDFRenderer>(this, client);
    });
}

PDFRenderer::PDFRenderer(PDFDocument* document, qb::RendererClient* client)
    : document_(document), client_(client) {
    decoration_.pageGap = 8.0;
    decoration_.frameWidth[0] = 1.0;
    decoration_.frameWidth[1] = 1.5;
    decoration_.frameWidth[2] = 2.5;
    decoration_.backgroundColour = 0xFFFFFF;
    decoration_.frameColour[0] = 0x66645C;
    decoration_.frameColour[1] = 0x66645C;
    decoration_.extra = 0;
    document_->linkRenderer(this);
    // Page 0 is current at this point. In a document without pages the test 0 < 0 fails and the
    // 612 x 792 default box stays.
    refreshCurrentPageBox();
}

PDFRenderer::~PDFRenderer() {
    PDFDocument* doc = document_;
    qb::TextRangeInfo* highlight = rangeHighlight_;
    // The member is cleared before the release, so anything that asks this renderer for its
    // highlight meanwhile gets null and not a range that is going away.
    rangeHighlight_ = nullptr;
    // The range's release reports through this renderer's document, so it
    // goes before the renderer leaves the document.
    if (highlight != nullptr) highlight->release();
    document_ = nullptr;
    doc->unlinkRenderer(this);
}

// The object deletes itself on the heap it was created on, so the caller's pointer must not be
// used after this returns.
void PDFRenderer::release() {
    hostRun(document_, currentPage_, "PDFRenderer::release", kWarning,
            [&] { engineHeap().deleteObject(this); });
}

void PDFRenderer::refreshCurrentPageBox() {
    hostRun(document_, currentPage_, "PDFRenderer::screenChanged", kError, [&] {
        // A current page at or past the page count leaves the previous box in place.
        if (currentPage_ < document_->getIntPageCount())
            currentPageBox_ = document_->getPageCropBox(currentPage_);
    });
}

void PDFRenderer::screenChanged(bool pageChanged) {
    // The box is renewed before the client is called, so a client that reads it from the callback
    // gets the new page's box.
    if (pageChanged) refreshCurrentPageBox();
    if (client_ != nullptr) client_->screenChanged(currentPage_);
    if (pageChanged) selectedLinkIndex_ = -1;
}

void PDFRenderer::reportWarning(const char* operation, int severity) {
    char text[kErrorTextSize];
    // The destructor clears the document pointer while the object still exists, hence the empty
    // URL for a null document.
    formatInternalErrorText(text, document_ != nullptr ? document_->url() : "", currentPage_,
                            operation, severity);
    if (client_ != nullptr) client_->reportError(qb::String(text));
}

qb::Location* PDFRenderer::getCurrentLocation() {
    return hostCall<qb::Location*>(document_, currentPage_, "PDFRenderer::getCurrentLocation",
                                   kWarning, nullptr, [&]() -> qb::Location* {
        return PDFLocation::create(document_, kPageStart, currentPage_);
    });
}

void PDFRenderer::getCurrentPageRange(int* first, int* last) {
    // Both ends are the current page in every page mode, and either pointer may be null.
    if (first != nullptr) *first = currentPage_;
    if (last != nullptr) *last = currentPage_;
}

int PDFRenderer::changePageMode(int mode) {
    if (mode == pageMode_) return pageMode_;
    // Reflow (2) is refused here like any unknown mode. Asking for 2 in mode 0 returns 0 and the
    // client hears nothing, so a caller detects refusal by comparing the result with its request.
    if (mode != kSinglePage && mode != kScrollable) return pageMode_;
    pageMode_ = mode;
    if (client_ != nullptr) {
        client_->viewChanged();
        client_->screenChanged(currentPage_);
    }
    return pageMode_;
}

void PDFRenderer::setScreenSize(double width, double height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

void PDFRenderer::setDeviceMatrix(const double matrix[6]) {
    deviceMatrix_ = fixedMatrix(matrix);
    // The client is told even when the matrix is the same as before; the page box is kept because
    // the page did not change.
    screenChanged(false);
}

void PDFRenderer::setViewMatrix(const double matrix[6]) {
    lumora::Matrix m;
    const lumora::Matrix before = navigationMatrix_;
    int page = 0;
    // A refused matrix ends the call before any member is written, so the old view stays whole.
    if (!convertNavigationMatrix(matrix, &m, &page)) return;
    navigationMatrix_ = m;
    const bool pageChanged = page != currentPage_;
    currentPage_ = page;
    // Page and matrix are both stored by now, since screenChanged reads the current page. The
    // comparison is on 16.16 values: an input change too small to alter them does not notify the
    // client.
    if (pageChanged || std::memcmp(&before, &m, sizeof m) != 0) screenChanged(pageChanged);
}

void PDFRenderer::getNavigationMatrixFixed(int32_t matrix[6]) {
    const lumora::Matrix& m = navigationMatrix_;
    // The values go out raw, so 1.0 appears as 65536; the caller's array needs room for six.
    const int32_t v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    std::memcpy(matrix, v, sizeof v);
}

int PDFRenderer::setDecoration(const qb::PageDecoration& decoration) {
    // The client is not called from here; the result 1 tells the caller that something changed.
    if (sameDecoration(decoration, decoration_)) return 0;
    decoration_ = decoration;
    return 1;
}

bool PDFRenderer::storeViewRecord(const int32_t record[12]) {
    // The size is taken from the member array, 12 x 4 = 48 bytes, because record is only a pointer
    // and its sizeof would be a pointer's size.
    if (std::memcmp(record, viewRecord_, sizeof viewRecord_) == 0) return false;
    std::memcpy(viewRecord_, record, sizeof viewRecord_);
    return true;
}

// Pages count from 0, so in a document of 10 pages page 9 is the last. With no pages 0 >= -1 also
// holds.
bool PDFRenderer::isLastPage() { return currentPage_ >= document_->getIntPageCount() - 1; }

void PDFRenderer::setHighlightColor(int kind, int, uint32_t colour) {
    if (kind != 2) return;
    rangeHighlightColour_ = colour;
    // The new colour is stored first, so a redraw that follows at once already uses it.
    if (rangeHighlight_ != nullptr) invalidateRange(rangeHighlight_);
}

int PDFRenderer::getHighlightCount(int kind) { return kind == 2 && rangeHighlight_ != nullptr ? 1 : 0; }

qb::TextRangeInfo* PDFRenderer::getHighlightRangeInfo(int kind, int) {
    return kind == 2 ? rangeHighlight_ : nullptr;
}

void PDFRenderer::setHighlightRange(int, qb::TextRangeInfo* range) {
    bool done = false;
    hostRun(document_, currentPage_, "PDFRenderer::setHighlightRange", kWarning, [&] {
        if (rangeHighlight_ != nullptr) {
            qb::TextRangeInfo* old = rangeHighlight_;
            // The old area is invalidated while the old range still exists, because its boxes are
            // read from it.
            invalidateRange(old);
            rangeHighlight_ = nullptr;
            old->release();
        }
        rangeHighlight_ = range;
        if (range != nullptr) invalidateRange(range);
        done = true;
    });
    // If the steps above were cut short, the member may still hold a range; it is released so that
    // the renderer ends with no highlight.
    if (!done && rangeHighlight_ != nullptr) {
        qb::TextRangeInfo* old = rangeHighlight_;
        rangeHighlight_ = nullptr;
        old->release();
    }
}

void PDFRenderer::invalidateRange(qb::TextRangeInfo* range) {
    if (range == nullptr || client_ == nullptr) return;
    const int first = range->getFirstPage(), last = range->getLastPage();
    for (int page = first; page <= last; ++page) {
        // The box starts inside out, so the first corner replaces all four limits.
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN + 1, bottom = INT32_MIN + 1;
        bool counted = false;
        const int n = range->getBoxCount(page);
        for (int i = 0; i < n; ++i) {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0, m[6] = {1, 0, 0, 1, 0, 0};
            range->getBox(page, i, &x0, &y0, &x1, &y1, m);
            // Empty and inverted boxes add nothing to the area.
            if (x0 >= x1 || y0 >= y1) continue;
            const lumora::Matrix device{toFixed(m[0]), toFixed(m[1]), toFixed(m[2]),
                                        toFixed(m[3]), toFixed(m[4]), toFixed(m[5])};
            const lumora::Fixed xs[2] = {toFixed(x0), toFixed(x1)}, ys[2] = {toFixed(y0), toFixed(y1)};
            // Bit 0 of k picks x and bit 1 picks y, giving all four corners. Two would not do,
            // since a rotating matrix can put the extremes on the other pair.
            for (int k = 0; k < 4; ++k) growPixelBox(&left, &top, &right, &bottom, device, xs[k & 1], ys[k >> 1]);
            counted = true;
        }
        // A box of 10, 20 to 30, 40 is sent as 9, 19 to 31, 41. A page with no usable box sends
        // nothing, so the starting limits never reach the client.
        if (counted) client_->invalidateDeviceRect(left - 1, top - 1, right + 1, bottom + 1);
    }
}

int PDFRenderer::getHighlightColor(int kind, int) {
    // The two highlight lists stay empty until text ranges are made, so
    // every index lies outside them.
    if (kind == 2) return static_cast<int>(rangeHighlightColour_);
    return -1;
}

bool PDFRenderer::paintCurrentPage(const int rect[4], qb::Bitmap* target, int flags) {
    return paint(rect[0], rect[1], rect[2], rect[3], target, currentPage_, navigationMatrix_, flags);
}

void PDFRenderer::paintPageAndAnnotations(const double matrix[6], const int rect[4],
                                          qb::Bitmap* target, int page) {
    paintPage(matrix, rect, target, page, kPaintPage | kPaintAnnotations);
}

bool PDFRenderer::paintPage(const double matrix[6], const int rect[4], qb::Bitmap* target, int page,
                            int flags) {
    lumora::Matrix m = lumora::Matrix::identity();
    int found = 0;
    if (!convertNavigationMatrix(matrix, &m, &found)) return false;
    // A negative page stands for the page the matrix points at. The converted matrix stays local,
    // whereas setViewMatrix stores it.
    return paint(rect[0], rect[1], rect[2], rect[3], target, page < 0 ? found : page, m, flags);
}

}  // namespace pdfhost
