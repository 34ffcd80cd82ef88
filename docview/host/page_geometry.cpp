// Page boxes, rotations and page matrices of the document, and the
// scrollable layout every renderer of the document shares.
#include <cmath>

#include "engine/content/content_cache.h"
#include "engine/content/page_marked_area.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_tree.h"
#include "engine/fonts/font_cache.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "host/error_report.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace pdfhost {

namespace {

using lumora::Fixed;
using lumora::FixedRect;
using lumora::Matrix;

// Fixed is 16.16 fixed point, so 0x10000 is 1.0 and 612 << 16 is 612 units.
constexpr Fixed kOne = 0x10000;
constexpr Fixed kMinusOne = -0x10000;

// Throws instead of returning null when there is no engine document, which is also the case until
// the document is authorised. The geometry getters below therefore need an opened and unlocked
// document.
lumora::pdf::ObjectHandle pageObject(PDFDocument* doc, int page) {
    lumora::pdf::Document* engine = doc->engineDocument();
    if (engine == nullptr) lumora::throwRuntimeError(lumora::kErrEnvironment);
    return lumora::docstruct::PageTree::pageObject(engine, page);
}

// The inherited Rotate as an integer (absent: 0), reduced into 0..359.
int32_t inheritedRotation(const lumora::pdf::ObjectHandle& page) {
    // A Rotate of another type, even a real such as 90.0, is bad data. The remainder keeps the
    // sign of the value, hence the correction below: -90 stays -90 and becomes 270, while 450
    // becomes 90.
    lumora::pdf::ObjectHandle r = lumora::docstruct::PageTree::inheritedAttribute(page, "Rotate");
    if (r.isNull()) return 0;
    if (r.type() != lumora::pdf::kInteger) lumora::throwRuntimeError(lumora::kErrBadData);
    int32_t degrees = lumora::pdf::ObjectHandle::intValue(r.value) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

}  // namespace

Fixed toFixed(double v) {
    const double s = v * 65536.0;
    // Only NaN differs from itself. It has to be caught here because it would fail both range
    // tests below and reach the cast.
    if (!(s == s)) return 0;
    // Out-of-range values saturate, since converting them to an integer would be undefined. Values
    // in range are cut toward zero: 1.5 gives 98304.
    if (s >= 2147483647.0) return INT32_MAX;
    if (s <= -2147483648.0) return INT32_MIN;
    return static_cast<Fixed>(s);
}

// The entries are a, b, c, d, e, f with x' = a*x + c*y + e and y' = b*x + d*y + f. For a 612 x 792
// box at the origin and rotation 90, the corner (612, 792) goes to (792, 612), the far corner of
// the turned page. A rotation that is no multiple of 90 is treated as 0.
Matrix pageMatrixOf(const FixedRect& box, int32_t rotation) {
    switch (rotation) {
        case 90: return Matrix{0, kOne, kOne, 0, -box.y0, -box.x0};
        case 180: return Matrix{kMinusOne, 0, 0, kOne, box.x1, -box.y0};
        case 270: return Matrix{0, kMinusOne, kMinusOne, 0, box.y1, box.x1};
        default: return Matrix{kOne, 0, 0, kMinusOne, -box.x0, box.y1};
    }
}

void pageSizeOf(const FixedRect& box, int32_t rotation, Fixed* width, Fixed* height) {
    const Fixed w = box.x1 - box.x0, h = box.y1 - box.y0;
    const bool turned = rotation == 90 || rotation == 270;
    *width = turned ? h : w;
    *height = turned ? w : h;
}

FixedRect PDFDocument::getPageCropBox(int page) {
    FixedRect box;
    int32_t rotation = 0;
    lumora::docstruct::PageBoxes::pageBoxAndRotation(0, pageObject(this, page), &box, &rotation);
    return box;
}

int PDFDocument::getPageRotation(int page) {
    FixedRect box;
    int32_t rotation = 0;
    lumora::docstruct::PageBoxes::pageBoxAndRotation(0, pageObject(this, page), &box, &rotation);
    return rotation;
}

Matrix PDFDocument::getPageBoxAndRotation(int page, int pageMode, bool reflowFallback,
                                          int32_t* rotation) {
    lumora::pdf::ObjectHandle object = pageObject(this, page);
    FixedRect box;
    int32_t ignored = 0;
    lumora::docstruct::PageBoxes::pageBoxAndRotation(0, object, &box, &ignored);
    int32_t r = 0;
    // Set before Rotate is read, so the caller's value is defined even if that read throws.
    if (rotation != nullptr) *rotation = 0;
    if (!(pageMode == kReflow && !reflowFallback)) {
        r = inheritedRotation(object);
        if (rotation != nullptr) *rotation = r;
    }
    return pageMatrixOf(box, r);
}

// The same turns as in pageMatrixOf, but with y pointing up: y here is the displayed height minus
// y there. With a 612 x 792 box and rotation 90, the user space origin lands at (0, 612), the top
// left corner.
Matrix PDFDocument::getUprightPageMatrix(int page) {
    lumora::pdf::ObjectHandle object = pageObject(this, page);
    FixedRect box;
    int32_t ignored = 0;
    lumora::docstruct::PageBoxes::pageBoxAndRotation(0, object, &box, &ignored);
    switch (inheritedRotation(object)) {
        case 90: return Matrix{0, kMinusOne, kOne, 0, -box.y0, box.x1};
        case 180: return Matrix{kMinusOne, 0, 0, kMinusOne, box.x1, box.y1};
        case 270: return Matrix{0, kOne, kMinusOne, 0, box.y1, -box.x0};
        default: return Matrix{kOne, 0, 0, kOne, -box.x0, -box.y0};
    }
}

void PDFDocument::calculateScrollablePageModeInfo() {
    if (scrollableInfo_) return;
    int count = getIntPageCount();
    if (count < 0) count = 0;
    // Set before the work starts, so a failed run is not repeated; destroyEngine() clears it
    // together with the results.
    scrollableInfo_ = true;
    pageBottoms_.assign(static_cast<size_t>(count), 0.0);
    maxPageWidth_ = 0;
    Fixed widest = 0;
    double sum = 0;
    int done = 0;
    hostRun(this, kNoPage, "PDFDocument::calculateScrollablePageModeInfo", kWarning, [&] {
        lumora::pdf::Document* engine = engineDocument();
        if (engine == nullptr || count == 0) return;
        // Entries start as an unrotated 612 x 792 page, so one that is not filled in still has a
        // usable size.
        std::vector<FixedRect> boxes(static_cast<size_t>(count), FixedRect{0, 0, 612 << 16, 792 << 16});
        std::vector<int32_t> rotations(static_cast<size_t>(count), 0);
        lumora::docstruct::PageBoxes::all(engine, count,
                                          lumora::docstruct::PageBoxList{0, boxes.data(), rotations.data()});
        // The counter lives outside the lambda: when an error ends the run early, it still names
        // the first page without a bottom, and the loop after the run goes on from there.
        for (; done < count; ++done) {
            Fixed w = 0, h = 0;
            pageSizeOf(boxes[static_cast<size_t>(done)], rotations[static_cast<size_t>(done)], &w, &h);
            if (w > widest) widest = w;
            sum += fromFixed(h);
            // Bottoms are cumulative: heights 792 and 612 give 792 and 1404, so a page's height is
            // its bottom less the one before.
            pageBottoms_[static_cast<size_t>(done)] = sum;
        }
    });
    maxPageWidth_ = fromFixed(widest);
    // Pages left over after an error count as 612 x 792. If they start after a page 500 wide and
    // 700 high, the width rises to 612 and the next bottom is 1492.
    for (; done < count; ++done) {
        if (maxPageWidth_ < 612.0) maxPageWidth_ = 612.0;
        sum += 792.0;
        pageBottoms_[static_cast<size_t>(done)] = sum;
    }
}

// Built on first use and owned by the document; callers must not free it or keep it past
// destroyEngine().
lumora::content::DocumentRenderContext* PDFDocument::renderContext() {
    if (renderContext_ == nullptr && engineDocument() != nullptr) {
        lumora::AppContext* context = &lumora::AppContext::instance();
        renderContext_ = new lumora::content::DocumentRenderContext;
        renderContext_->context = context;
        renderContext_->contents =
            new lumora::content::ContentCache(context, lumora::content::ContentCache::kPages, nullptr);
        renderContext_->fonts = new lumora::pdf::FontCache(context);
    }
    return renderContext_;
}

// The struct holds its caches as plain pointers, so they are deleted first, while it can still be
// read.
void destroyRenderContext(lumora::content::DocumentRenderContext* render) noexcept {
    if (render == nullptr) return;
    delete render->fonts;
    delete render->contents;
    delete render;
}

}  // namespace pdfhost
