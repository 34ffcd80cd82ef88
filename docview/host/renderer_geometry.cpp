// The renderer's coordinate model: page geometry, the scrollable layout of
// page mode 3, page-to-view and page-to-device matrices, point conversions
// and the navigation matrix in layout space.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/content/page_marked_area.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/fixed.h"
#include "host/error_report.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace pdfhost {

namespace {

using lumora::Fixed;
using lumora::FixedRect;
using lumora::Matrix;

// Returns the product by value so that calls can nest. A point goes through first and then through
// then, so swapping the arguments gives a different matrix whenever scale and translation mix.
Matrix concat(const Matrix& first, const Matrix& then) {
    Matrix r;
    Matrix::concat(&r, first, then);
    return r;
}

// Rounds a 16.16 translation to the nearest whole pixel (halves up).
Fixed roundToPixel(Fixed v) {
    // The sum is taken in 64 bits because adding half a pixel to a value near INT32_MAX would
    // overflow Fixed. Clearing the low 16 bits rounds down, also for negative values: 1.5
    // (0x18000) gives 2, -0.5 gives 0 and -1.5 gives -1.
    const int64_t r = (static_cast<int64_t>(v) + 0x8000) & ~static_cast<int64_t>(0xFFFF);
    // The largest inputs round up to 0x80000000, which Fixed cannot hold. They get the largest
    // whole pixel instead, so the fraction is still zero.
    if (r > INT32_MAX) return static_cast<Fixed>(0x7FFF0000);
    if (r < INT32_MIN) return static_cast<Fixed>(INT32_MIN);
    return static_cast<Fixed>(r);
}

// Cuts the fraction off toward zero, so the caller applies floor or ceil first. The limits keep
// the cast defined, because converting a double outside the range of int32_t is undefined
// behaviour.
int32_t clampPixel(double v) {
    // NaN is the one value that differs from itself. It would pass both limit tests below and
    // reach the cast.
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32767.0) return -32767;
    return static_cast<int32_t>(v);
}

}  // namespace

// In reflow each page is as large as the screen and the page number is ignored. Otherwise the size
// is that of the crop box after the page's rotation, in 16.16.
void PDFRenderer::pageSize(int page, Fixed* width, Fixed* height) {
    if (pageMode_ == kReflow) {
        *width = toFixed(screenWidth_);
        *height = toFixed(screenHeight_);
        return;
    }
    pageSizeOf(document_->getPageCropBox(page), document_->getPageRotation(page), width, height);
}

// Null output pointers are skipped, which is how getPageGeometryShort asks for the size alone. In
// reflow just width and height are written; the box and rotation outputs keep what the caller had
// in them.
void PDFRenderer::getPageGeometry(double* width, double* height, int page, double* x0, double* y0,
                                  double* x1, double* y1, int* rotation) {
    if (pageMode_ == kReflow) {
        if (width != nullptr) *width = screenWidth_;
        if (height != nullptr) *height = screenHeight_;
        return;
    }
    // The default size goes in before the guarded block, so a lookup that throws inside it still
    // leaves a usable width and height. The box and rotation outputs have no such default here.
    if (width != nullptr) *width = 612.0;
    if (height != nullptr) *height = 792.0;
    hostRun(document_, currentPage_, "PDFRenderer::getPageGeometry", kWarning, [&] {
        const FixedRect box = document_->getPageCropBox(page);
        const int32_t r = document_->getPageRotation(page);
        if (x0 != nullptr) *x0 = fromFixed(box.x0);
        if (y0 != nullptr) *y0 = fromFixed(box.y0);
        if (x1 != nullptr) *x1 = fromFixed(box.x1);
        if (y1 != nullptr) *y1 = fromFixed(box.y1);
        if (rotation != nullptr) *rotation = r;
        Fixed w = 0, h = 0;
        pageSizeOf(box, r, &w, &h);
        if (width != nullptr) *width = fromFixed(w);
        if (height != nullptr) *height = fromFixed(h);
    });
}

void PDFRenderer::getPageGeometryShort(double* width, double* height, int page) {
    getPageGeometry(width, height, page, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PDFRenderer::getAllPagesGeometry(int count, double* widths, double* heights, double* x0s,
                                      double* y0s, double* x1s, double* y1s, int* rotations) {
    // All seven arrays are required, each with room for count entries, unlike the optional outputs
    // of getPageGeometry. With one missing, or a count of zero or less, nothing is written.
    if (widths == nullptr || heights == nullptr || x0s == nullptr || y0s == nullptr ||
        x1s == nullptr || y1s == nullptr || rotations == nullptr || count <= 0)
        return;
    const size_t n = static_cast<size_t>(count);
    // Reflow fills the two size arrays and leaves the box and rotation arrays untouched.
    if (pageMode_ == kReflow) {
        for (size_t i = 0; i < n; ++i) {
            widths[i] = screenWidth_;
            heights[i] = screenHeight_;
        }
        return;
    }
    // The defaults are complete before the engine is asked, so without an engine document each
    // entry describes an unrotated 612 by 792 page.
    for (size_t i = 0; i < n; ++i) {
        widths[i] = 612.0;
        heights[i] = 792.0;
        x0s[i] = y0s[i] = 0;
        x1s[i] = 612.0;
        y1s[i] = 792.0;
        rotations[i] = 0;
    }
    hostRun(document_, currentPage_, "PDFRenderer::getAllPagesGeometry", kWarning, [&] {
        lumora::pdf::Document* engine = document_->engineDocument();
        if (engine == nullptr) return;
        // The same default page in 16.16 (612 << 16 is 612.0). An entry that the call below leaves
        // alone therefore still converts to the default size.
        std::vector<FixedRect> boxes(n, FixedRect{0, 0, 612 << 16, 792 << 16});
        std::vector<int32_t> turns(n, 0);
        lumora::docstruct::PageBoxes::all(engine, count,
                                          lumora::docstruct::PageBoxList{0, boxes.data(), turns.data()});
        for (size_t i = 0; i < n; ++i) {
            x0s[i] = fromFixed(boxes[i].x0);
            y0s[i] = fromFixed(boxes[i].y0);
            x1s[i] = fromFixed(boxes[i].x1);
            y1s[i] = fromFixed(boxes[i].y1);
            rotations[i] = turns[i];
            Fixed w = 0, h = 0;
            pageSizeOf(boxes[i], turns[i], &w, &h);
            widths[i] = fromFixed(w);
            heights[i] = fromFixed(h);
        }
    });
}

// Top of a page in the scrollable layout. The bottoms are running totals without the gaps, so the
// gaps of the pages above are added here: with a gap of 10 and bottoms 800 and 1600, page 1 starts
// at 810 and page 2 at 1620. In other modes the offset is 0, which lets callers use it without a
// mode test.
double PDFRenderer::getPageOffset(int page) {
    if (pageMode_ != kScrollable || page <= 0) return 0;
    // Has to run before pageBottoms is read, since the list below comes from this layout step.
    document_->calculateScrollablePageModeInfo();
    const std::vector<double>& bottoms = document_->pageBottoms();
    if (bottoms.empty()) return 0;
    // A page past the end is treated as the one just after the last page, so the index below stays
    // inside the list.
    if (static_cast<size_t>(page) > bottoms.size()) page = static_cast<int>(bottoms.size());
    return page * decoration_.pageGap + bottoms[static_cast<size_t>(page) - 1];
}

// Binary search for the last page that starts at or above the offset. It relies on page offsets
// that do not decrease. With starts 0, 810 and 1620, offset 815 gives page 1, and 805, in the gap,
// gives page 0. A negative offset gives page 0 and one past the end gives the last page.
int PDFRenderer::getPageAtOffset(double offset) {
    int lo = 0, hi = document_->getIntPageCount();
    for (;;) {
        // lo is the best page so far and hi is exclusive. When they are at most one apart mid
        // equals lo, which ends the loop; an empty document ends at once with page 0.
        const int mid = lo + (hi - lo) / 2;
        if (mid == lo) break;
        if (getPageOffset(mid) > offset)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

void PDFRenderer::getContentSize(double* width, double* height, bool* flag) {
    if (flag != nullptr) *flag = false;
    double w = 0, h = 0;
    if (pageMode_ == kScrollable) {
        document_->calculateScrollablePageModeInfo();
        const std::vector<double>& bottoms = document_->pageBottoms();
        if (!bottoms.empty()) {
            w = document_->maxPageWidth();
            // Gaps lie between pages, so there is one fewer than there are pages: bottoms 800 and
            // 1600 with a gap of 10 give a height of 1610.
            h = static_cast<double>(bottoms.size() - 1) * decoration_.pageGap + bottoms.back();
        }
    } else if (pageMode_ == kReflow) {
        w = screenWidth_;
        h = screenHeight_;
    } else {
        getPageGeometryShort(&w, &h, currentPage_);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

void PDFRenderer::getMarkedArea(double area[4]) {
    // Zeros stand for "nothing marked". The early returns below, and an error before the final
    // copy, leave this empty area in place.
    area[0] = area[1] = area[2] = area[3] = 0;
    // Outside single-page mode the area is the whole content from the origin, and the marks are
    // not looked at.
    if (pageMode_ != kSinglePage) {
        getContentSize(&area[2], &area[3], nullptr);
        return;
    }
    hostRun(document_, currentPage_, "PDFRenderer::getMarkedArea", kWarning, [&] {
        lumora::pdf::Document* engine = document_->engineDocument();
        if (engine == nullptr) return;
        // The engine keeps the page's marked area (user space) with its parsed content.
        const FixedRect touched =
            lumora::content::computePageMarkedArea(document_->renderContext(), engine, currentPage_);
        const Matrix pageMatrix = document_->getPageBoxAndRotation(currentPage_, pageMode_, false, nullptr);
        if (touched.x1 <= touched.x0 || touched.y1 <= touched.y0) return;
        double bounds[4] = {0, 0, 0, 0};
        // Bit 0 of i picks the x side and bit 1 the y side. All four corners are mapped because a
        // rotated or flipped page matrix can turn a minimum into a maximum.
        for (int i = 0; i < 4; ++i) {
            Fixed x = (i & 1) ? touched.x1 : touched.x0, y = (i & 2) ? touched.y1 : touched.y0;
            Matrix::transformInPlace(pageMatrix, &x, &y);
            const double dx = fromFixed(x), dy = fromFixed(y);
            if (i == 0 || dx < bounds[0]) bounds[0] = dx;
            if (i == 0 || dy < bounds[1]) bounds[1] = dy;
            if (i == 0 || dx > bounds[2]) bounds[2] = dx;
            if (i == 0 || dy > bounds[3]) bounds[3] = dy;
        }
        // Copied in one go at the end, so the caller does not see bounds made from some of the
        // corners.
        for (int i = 0; i < 4; ++i) area[i] = bounds[i];
    });
}

// Gives a half-open range: first is included, end is not. The rectangle matters in page mode 3
// alone; elsewhere the range is just the given page. If the view matrix cannot be inverted the
// range stays 0 to 0, which is empty.
void PDFRenderer::getVisiblePageRange(int x0, int y0, int x1, int y1, int* first, int* end,
                                      int page, const Matrix& navigation) {
    *first = *end = 0;
    if (pageMode_ != kScrollable) {
        *first = page;
        *end = page + 1;
        return;
    }
    hostRun(document_, currentPage_, "PDFRenderer::getVisiblePageRange", kError, [&] {
        // The navigation matrix takes the top of page as its origin, so the inverse yields heights
        // relative to that page and not to the document.
        const Matrix m = concat(navigation, deviceMatrix_);
        Matrix inverse;
        if (!Matrix::invert(&inverse, m)) return;
        const double k = 1.0 / 65536;
        double minY = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            const double x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
            // Pages are stacked vertically, so just the y of each corner is worked out. It is done
            // in double because the 16.16 products could leave the range.
            const double v = inverse.b * k * x + inverse.d * k * y + inverse.f * k;
            if (i == 0 || v < minY) minY = v;
            if (i == 0 || v > maxY) maxY = v;
        }
        // Floor and ceil widen the span, so a page that shows by a fraction of a pixel is still
        // counted.
        const double low = clampPixel(std::floor(minY));
        const double high = clampPixel(std::ceil(maxY));
        // Turns the relative heights into layout offsets. If page 1 starts at 810 and the view
        // reaches 20 above it, 790 is looked up and page 0 becomes the first page.
        const double base = getPageOffset(page);
        *first = getPageAtOffset(base + low);
        *end = getPageAtOffset(base + high) + 1;
    });
}

void PDFRenderer::getVisiblePageRangeForCurrentView(int x0, int y0, int x1, int y1, int* first,
                                                    int* end) {
    getVisiblePageRange(x0, y0, x1, y1, first, end, currentPage_, navigationMatrix_);
}

Matrix PDFRenderer::getPageToViewMatrix(int page, int basePage, const Matrix& navigation) {
    // The offsets are subtracted as doubles before the conversion. Far down a long document each
    // of them can exceed the 16.16 limit of 32767 while the distance between nearby pages still
    // fits. For the base page, and outside page mode 3, the shift is zero.
    const Matrix shift{0x10000, 0, 0, 0x10000, 0, toFixed(getPageOffset(page) - getPageOffset(basePage))};
    Matrix m = concat(concat(shift, navigation), deviceMatrix_);
    // Just the translation is snapped to whole pixels; scale and skew stay exact. Painting later
    // subtracts whole pixels, which keeps the fraction at zero.
    m.e = roundToPixel(m.e);
    m.f = roundToPixel(m.f);
    return m;
}

Matrix PDFRenderer::getPageToViewMatrixForCurrentView(int page) {
    return getPageToViewMatrix(page, currentPage_, navigationMatrix_);
}

// Page space goes through the page's box and rotation first, then through the view. The optional
// upright matrix is filled in all modes, since that happens before the mode is tested.
Matrix PDFRenderer::getPageToDeviceMatrix(int page, int basePage, const Matrix& navigation,
                                          Matrix* upright) {
    int32_t rotation = 0;
    const Matrix p = document_->getPageBoxAndRotation(page, pageMode_, false, &rotation);
    if (upright != nullptr) {
        const Matrix& d = deviceMatrix_;
        const double k = 1.0 / 65536;
        // The square root of the determinant is the uniform scale of the device matrix. A flipped
        // matrix has a negative determinant, hence fabs: 2, 0, 0, -2 gives -4 and so a scale of 2.
        // Navigation zoom is not part of it.
        const double det = (d.a * k) * (d.d * k) - (d.b * k) * (d.c * k);
        const Fixed s = toFixed(std::sqrt(std::fabs(det)));
        switch (rotation) {
            case 90: *upright = Matrix{0, -s, s, 0, 0, 0}; break;
            case 180: *upright = Matrix{-s, 0, 0, -s, 0, 0}; break;
            case 270: *upright = Matrix{0, s, -s, 0, 0, 0}; break;
            default: *upright = Matrix{s, 0, 0, s, 0, 0}; break;
        }
    }
    // Reflow stops here without navigation or device matrix; composeViewMatrix is where those are
    // applied for reflow content.
    if (pageMode_ == kReflow) return p;
    // Page mode 3 adds the distance from basePage and the pixel snapping. The plain product below
    // has neither and ignores basePage.
    if (pageMode_ == kScrollable) return concat(p, getPageToViewMatrix(page, basePage, navigation));
    return concat(concat(p, navigation), deviceMatrix_);
}

Matrix PDFRenderer::getCurrentPageToDeviceMatrix(int page, Matrix* upright) {
    return getPageToDeviceMatrix(page, currentPage_, navigationMatrix_, upright);
}

bool PDFRenderer::convertPointFromDocumentSpaceToDeviceSpaceInternal(
    double x, double y, double* outX, double* outY, int page, int basePage,
    const Matrix& navigation) {
    return hostCall(document_, currentPage_,
                    "PDFRenderer::convertPointFromDocumentSpaceToDeviceSpaceInternal", kError, false,
                    [&] {
        const Matrix m = getPageToDeviceMatrix(page, basePage, navigation, nullptr);
        // Coordinates pass through 16.16, so results are exact to about 1/65536 at best.
        Fixed px = toFixed(x), py = toFixed(y);
        Matrix::transformInPlace(m, &px, &py);
        *outX = fromFixed(px);
        *outY = fromFixed(py);
        return true;
    });
}

bool PDFRenderer::convertPointFromDeviceSpaceToDocumentSpaceInternal(
    double x, double y, double* outX, double* outY, int page, int basePage,
    const Matrix& navigation) {
    return hostCall(document_, currentPage_,
                    "PDFRenderer::convertPointFromDeviceSpaceToDocumentSpaceInternal", kError, false,
                    [&] {
        const Matrix m = getPageToDeviceMatrix(page, basePage, navigation, nullptr);
        Matrix inverse;
        // A view that cannot be inverted, such as one with zero scale, gives false and leaves the
        // outputs untouched.
        if (!Matrix::invert(&inverse, m)) return false;
        Fixed px = toFixed(x), py = toFixed(y);
        Matrix::transformInPlace(inverse, &px, &py);
        *outX = fromFixed(px);
        *outY = fromFixed(py);
        return true;
    });
}

bool PDFRenderer::convertPointFromDocumentSpaceToDeviceSpace(double x, double y, double* outX,
                                                             double* outY, int page) {
    return convertPointFromDocumentSpaceToDeviceSpaceInternal(x, y, outX, outY, page, currentPage_,
                                                              navigationMatrix_);
}

bool PDFRenderer::convertPointFromDeviceSpaceToDocumentSpace(double x, double y, double* outX,
                                                             double* outY, int page) {
    return convertPointFromDeviceSpaceToDocumentSpaceInternal(x, y, outX, outY, page, currentPage_,
                                                              navigationMatrix_);
}

bool PDFRenderer::convertPointFromDocumentSpaceToDeviceSpaceWithMatrix(const double matrix[6],
                                                                       double x, double y,
                                                                       double* outX, double* outY) {
    Matrix n;
    int page = 0;
    if (!convertNavigationMatrix(matrix, &n, &page)) return false;
    return convertPointFromDocumentSpaceToDeviceSpaceInternal(x, y, outX, outY, currentPage_,
                                                              currentPage_, n);
}

bool PDFRenderer::convertPointFromDeviceSpaceToDocumentSpaceWithMatrix(const double matrix[6],
                                                                       double x, double y,
                                                                       double* outX, double* outY) {
    Matrix n;
    int page = 0;
    if (!convertNavigationMatrix(matrix, &n, &page)) return false;
    return convertPointFromDeviceSpaceToDocumentSpaceInternal(x, y, outX, outY, currentPage_,
                                                              currentPage_, n);
}

// Takes a matrix over the whole layout and returns one relative to the page it shows, together
// with that page. This keeps the translation small enough for 16.16 in long documents. On failure
// page is 0 and out is left as it was.
bool PDFRenderer::convertNavigationMatrix(const double matrix[6], Matrix* out, int* page) {
    double a = matrix[0], b = matrix[1], c = matrix[2], d = matrix[3], e = matrix[4], f = matrix[5];
    const double det = a * d - b * c;
    *page = 0;
    // Written as a negated test so that a NaN determinant, which fails both comparisons, is
    // rejected as well.
    if (!(det <= -1e-20 || det >= 1e-20)) {
        reportWarning("PDFRenderer::setNavigationMatrix", kError);
        return false;
    }
    if (pageMode_ == kScrollable) {
        // The inverse mapping of the middle of the screen's top edge, y part only; it decides the
        // base page. With scale 2 and f = -1640 it gives 820, which is page 1 if that page starts
        // at 810.
        const double y = (a * (0 - f) - b * (screenWidth_ / 2 - e)) / det;
        *page = getPageAtOffset(y);
        const double o = getPageOffset(*page);
        // Moves the origin down to the top of the base page. Continuing the example, f becomes
        // -1640 + 810 * 2 = -20.
        e += o * c;
        f += o * d;
    } else {
        *page = currentPage_;
    }
    *out = Matrix{toFixed(a), toFixed(b), toFixed(c), toFixed(d), toFixed(e), toFixed(f)};
    return true;
}

// Leaves the renderer's own matrix alone and hands back the converted one with its base page. The
// caller has to keep the two together, since the matrix is meaningless with another page.
int PDFRenderer::setNavigationMatrix(const double matrix[6], Matrix* out) {
    int page = 0;
    convertNavigationMatrix(matrix, out, &page);
    return page;
}

void PDFRenderer::getNavigationMatrix(double matrix[6]) {
    const Matrix& m = navigationMatrix_;
    // Undoes the shift of convertNavigationMatrix, so currentPage_ must be the page
    // navigationMatrix_ is relative to. With offset 810, scale 2 and f = -20 the result is -1640
    // again.
    const double o = getPageOffset(currentPage_);
    matrix[0] = fromFixed(m.a);
    matrix[1] = fromFixed(m.b);
    matrix[2] = fromFixed(m.c);
    matrix[3] = fromFixed(m.d);
    matrix[4] = fromFixed(m.e) - o * matrix[2];
    matrix[5] = fromFixed(m.f) - o * matrix[3];
}

Matrix PDFRenderer::composeViewMatrix(Matrix m) const {
    // The matrix's own translation is dropped; the position comes from the reflow scroll and the
    // navigation matrix.
    m.e = 0;
    m.f = 0;
    // Negated in 64 bits because the opposite of INT32_MIN does not fit in 32; that case is held
    // at INT32_MAX.
    const Matrix up{0x10000, 0, 0, 0x10000, 0, static_cast<Fixed>(-static_cast<int64_t>(reflowScroll_) > INT32_MAX
                                                                     ? INT32_MAX
                                                                     : -static_cast<int64_t>(reflowScroll_))};
    return concat(concat(concat(m, up), navigationMatrix_), deviceMatrix_);
}

// Finds the page point at the view's top left corner from scale and translation, taking no account
// of skew. With scale 2, translation -100, -40 and y = 792 it gives x = 50 and y = 772.
void PDFRenderer::getPageOrigin(double y, double* x, double* outY, double* scale) {
    double m[6] = {1, 0, 0, 1, 0, 0};
    getNavigationMatrix(m);
    *scale = m[0];
    if (m[0] == 0) {
        *x = 0;
        *outY = y;
        return;
    }
    *x = -m[4] / m[0];
    *outY = m[5] / m[0] + y;
}

}  // namespace pdfhost

namespace pdfhost {

namespace {

bool isNull(Fixed v) { return v < -32767 * 65536; }

double valueOr(Fixed v, double fallback) { return isNull(v) ? fallback : fromFixed(v); }

// Limits v to [low, high]: above high gives high, else below low gives low.
double clampTo(double v, double low, double high) {
    if (v > high) return high;
    if (v < low) return low;
    return v;
}

}  // namespace

// Works out scale s and translation tx, ty for the current page, so currentPage_ must be set
// beforehand. A ty of 0 puts the page top at the view top. The matrix is stored at the very end,
// so an early return or error keeps the old view.
void PDFRenderer::setMatrixFromDestination(const DestinationView& d) {
    if (pageMode_ == kReflow) return;
    hostRun(document_, currentPage_, "PDFRenderer::setMatrixFromDestination", kError, [&] {
        Fixed pw = 0, ph = 0;
        pageSize(currentPage_, &pw, &ph);
        const double W = fromFixed(pw), H = fromFixed(ph), VW = screenWidth_, VH = screenHeight_;
        // Both sizes are divisors below; this form also turns away NaN.
        if (!(W > 0) || !(H > 0)) return;
        double s = 1.0, tx = 0, ty = 0;
        switch (d.kind) {
            case kDestinationXYZ: {
                Fixed x = isNull(d.left) ? 0 : d.left, y = isNull(d.top) ? ph : d.top;
                Matrix::transformInPlace(document_->getUprightPageMatrix(currentPage_), &x, &y);
                double X = fromFixed(x), Y = fromFixed(y);
                s = valueOr(d.zoom, 1.0);
                double current[6];
                getNavigationMatrix(current);
                // The code names the parts to keep from the present view: 1 zoom, 2 top, 3 left, 4
                // zoom and top, 5 zoom and left, 6 top and left, 7 all three. Other values keep
                // none.
                const int u = d.unspecified;
                const bool keepZoom = u == 1 || u == 4 || u == 5 || u == 7;
                const bool keepTop = u == 2 || u == 4 || u == 6 || u == 7;
                const bool keepLeft = u == 3 || u == 5 || u == 6 || u == 7;
                if (keepZoom) s = current[0];
                // Solves the two translation formulas below for X and Y, hence the guard against a
                // zero scale.
                if (current[0] != 0) {
                    if (keepLeft) X = -current[4] / current[0];
                    if (keepTop) Y = current[5] / current[0] + H;
                }
                tx = -X * s;
                ty = (Y - H) * s;
                break;
            }
            case kDestinationFit:
            case kDestinationFitB:
                // The tighter axis sets the scale and the other is centred. An 800 by 600 view of
                // a 612 by 792 page gets s = 600 / 792, about 0.758, and tx of about 168.
                if (VW / W > VH / H) {
                    s = VH / H;
                    tx = (VW - W * s) / 2;
                } else {
                    s = VW / W;
                    ty = (VH - H * s) / 2;
                }
                break;
            case kDestinationFitH:
            case kDestinationFitBH:
                s = VW / W;
                // Puts the wanted top at the view's top edge: top 692 on a page 792 high at scale
                // 2 gives -200. A missing top means the page top.
                ty = (valueOr(d.top, H) - H) * s;
                break;
            case kDestinationFitV:
            case kDestinationFitBV:
                s = VH / H;
                tx = -valueOr(d.left, 0) * s;
                break;
            case kDestinationFitR: {
                const Fixed top = isNull(d.top) ? ph : d.top, bottom = isNull(d.bottom) ? 0 : d.bottom;
                const Fixed left = isNull(d.left) ? 0 : d.left, right = isNull(d.right) ? pw : d.right;
                const Fixed width = right - left, height = top - bottom;
                // A rectangle without extent on one axis is fitted by the other.
                if (width == 0 && height == 0) return;
                // An axis without extent gets the largest scale, so the minimum below picks the
                // other one and nothing is divided by zero.
                const Fixed sx = width != 0 ? FixedDiv(toFixed(VW), width) : INT32_MAX;
                const Fixed sy = height != 0 ? FixedDiv(toFixed(VH), height) : INT32_MAX;
                // The smaller scale lets the whole rectangle fit: 400 by 200 in an 800 by 600 view
                // gives 2 and 3, so 2 is used.
                const Fixed fs = sx < sy ? sx : sy;
                s = fromFixed(fs);
                tx = -fromFixed(lumora::fixedMul(left, fs));
                ty = fromFixed(lumora::fixedMul(top - ph, fs));
                break;
            }
            default:
                return;
        }
        // A page narrower than the view stays inside it, and a wider one may not uncover its
        // edges. In a view 800 wide, a scaled width of 600 limits tx to 0 through 200, and 1000
        // limits it to -200 through 0.
        if (s * W < VW)
            tx = clampTo(tx, 0, VW - s * W);
        else
            tx = clampTo(tx, VW - s * W, 0);
        if (s * H <= VH)
            ty = clampTo(ty, 0, VH - s * H);
        else
            ty = clampTo(ty, VH - s * H, 0);
        // Scale and translation are all that is set, so any skew or rotation in the former
        // navigation matrix is gone.
        navigationMatrix_ = Matrix{toFixed(s), 0, 0, toFixed(s), toFixed(tx), toFixed(ty)};
    });
}

}  // namespace pdfhost
