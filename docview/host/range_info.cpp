// The link range object, the reflow count of a text range's boxes and the
// point test over a range.
#include "host/range_info.h"

#include <algorithm>

#include "engine/runtime/app_context.h"
#include "host/error_report.h"
#include "host/location.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace pdfhost {

namespace {

using lumora::Fixed;
using lumora::Matrix;

// Answers where a link's rectangle lies, counts the boxes of a path that a reflow window shows,
// and tests whether a point lies in a range. A link range holds one rectangle on one page and
// computes no view of its own: it asks its renderer for the page mode, current page and matrices
// at each call. The renderer must therefore outlive it, even for release. The two free functions
// keep no state and work only on their arguments.
lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }

bool inReflowView(PDFRenderer* r) { return r->getPageMode() == kReflow; }

}  // namespace

PDFLinkRangeInfo* PDFLinkRangeInfo::create(PDFRenderer* renderer, int32_t page,
                                           const lumora::FixedRect& rect) {
    return engineHeap().create<PDFLinkRangeInfo>(renderer, page, rect);
}

void PDFLinkRangeInfo::release() {
    hostRun(renderer_->document(), renderer_->currentPage(), "PDFLinkRangeInfo::release", kWarning,
            [&] { engineHeap().deleteObject(this); });
}

bool PDFLinkRangeInfo::beforeScreen() const {
    // In reflow both this and afterScreen are true, as page numbers do not place the link there.
    // Otherwise a link on page 4 with page 6 current is before the screen, and one on the current
    // page is neither.
    return inReflowView(renderer_) || page_ < renderer_->currentPage();
}

bool PDFLinkRangeInfo::afterScreen() const {
    return inReflowView(renderer_) || page_ > renderer_->currentPage();
}

int PDFLinkRangeInfo::getCurrentPageBoxCount() {
    if (inReflowView(renderer_)) return renderer_->reflowFallback() ? 1 : 0;
    return 1;
}

void PDFLinkRangeInfo::getCurrentPageBox(int index, double* x0, double* y0, double* x1, double* y1,
                                         double matrix[6]) {
    if (inReflowView(renderer_) && !renderer_->reflowFallback()) {
        *x0 = *y0 = *x1 = *y1 = 0;
        if (matrix != nullptr) {
            const double identity[6] = {1, 0, 0, 1, 0, 0};
            std::copy(identity, identity + 6, matrix);
        }
    }
    getBox(renderer_->currentPage(), index, x0, y0, x1, y1, matrix);
}

// Page and index are ignored, as there is one rectangle. With a matrix pointer the caller gets the
// untransformed rectangle and the matrix to apply; with null it gets the upright box around the
// transformed rectangle.
void PDFLinkRangeInfo::getBox(int, int, double* x0, double* y0, double* x1, double* y1,
                              double matrix[6]) {
    hostRun(renderer_->document(), renderer_->currentPage(), "PDFLinkRangeInfo::getBox", kWarning, [&] {
        Matrix m = renderer_->getCurrentPageToDeviceMatrix(page_, nullptr);
        if (inReflowView(renderer_) && !renderer_->reflowFallback()) m = renderer_->composeViewMatrix(m);
        // Results are gathered here and copied out after the matrix work, so a failure in that
        // work leaves the caller's numbers as they were.
        double box[4];
        if (matrix != nullptr) {
            box[0] = fromFixed(rect_.x0);
            box[1] = fromFixed(rect_.y0);
            box[2] = fromFixed(rect_.x1);
            box[3] = fromFixed(rect_.y1);
        } else {
            Fixed xs[4] = {rect_.x0, rect_.x1, rect_.x0, rect_.x1};
            Fixed ys[4] = {rect_.y0, rect_.y0, rect_.y1, rect_.y1};
            // All four corners are transformed because after a rotation the smallest x and y may
            // come from different corners.
            for (int i = 0; i < 4; ++i) Matrix::transformInPlace(m, &xs[i], &ys[i]);
            box[0] = fromFixed(*std::min_element(xs, xs + 4));
            box[1] = fromFixed(*std::min_element(ys, ys + 4));
            box[2] = fromFixed(*std::max_element(xs, xs + 4));
            box[3] = fromFixed(*std::max_element(ys, ys + 4));
        }
        *x0 = box[0];
        *y0 = box[1];
        *x1 = box[2];
        *y1 = box[3];
        if (matrix != nullptr) {
            const Fixed v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
            for (int i = 0; i < 6; ++i) matrix[i] = fromFixed(v[i]);
        }
    });
}

qb::Location* PDFLinkRangeInfo::getBeginning() {
    return hostCall<qb::Location*>(renderer_->document(), renderer_->currentPage(),
                                   "PDFLinkRangeInfo::getBeginning", kWarning, nullptr,
                                   [&]() -> qb::Location* {
        // The location is the start of the link's page, not the position of its rectangle.
        return PDFLocation::create(renderer_->document(), kPageStart, page_);
    });
}

int countScreenBoxes(const lumora::PathPointList& path, const ScreenWindow& window, bool* upper,
                     bool* lower) {
    int count = 0;
    // Outside the reflow layout every closed subpath counts as one box, and upper and lower are
    // not written, so the caller must set them beforehand.
    if (window.viewMode != kReflow || window.reflowFallback) {
        for (auto it = path.begin(); it != path.end(); ++it)
            count += lumora::PathPoint::kind(*it) == lumora::kPointClose;
        return count;
    }
    *upper = *lower = false;
    // Content runs downward from y = 0 into negative values: offset 100 and height 50 give a
    // window from -100 down to -150. The widening to 64 bits comes before the negation, so the
    // lowest 32-bit offset cannot overflow.
    const int64_t top = -static_cast<int64_t>(window.offset);
    const int64_t bottom = top - window.height;
    int64_t highest = INT64_MIN, lowest = INT64_MAX;
    for (auto it = path.begin(); it != path.end(); ++it) {
        const int kind = lumora::PathPoint::kind(*it);
        if (kind == lumora::kPointMove || kind == lumora::kPointLine) {
            const int64_t y = lumora::PathPoint::y(*it);
            highest = std::max(highest, y);
            lowest = std::min(lowest, y);
        } else if (kind == lumora::kPointClose) {
            // A subpath reaching above y = 0 is left out of the count and both flags. One closed
            // without any points changes nothing, as its starting limits fail the three tests
            // below.
            if (highest <= 0) {
                // Touching an edge is not enough. In the window -100 to -150, a box from -90 to
                // -120 is counted and also sets upper; one from -10 to -50 only sets upper.
                if (lowest < top && highest > bottom) ++count;
                if (lowest < bottom) *lower = true;
                if (highest > top) *upper = true;
            }
            // Without this reset the next subpath would inherit the extent of this one.
            highest = INT64_MIN;
            lowest = INT64_MAX;
        }
    }
    return count;
}

bool rangeContainsPoint(qb::TextRangeInfo* range, int page, double x, double y) {
    if (range == nullptr) return false;
    const int n = range->getBoxCount(page);
    for (int i = 0; i < n; ++i) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, matrix[6];
        range->getBox(page, i, &x0, &y0, &x1, &y1, matrix);
        // The corners may come in either order and the edges belong to the box. The returned
        // matrix is not applied, so x and y must be in the same space as the box values.
        if (std::min(x0, x1) <= x && x <= std::max(x0, x1) && std::min(y0, y1) <= y && y <= std::max(y0, y1))
            return true;
    }
    return false;
}

}  // namespace pdfhost
