// Range objects the renderer hands out: the single-box range of a link (or
// of a whole page), the count of a text range's boxes that the reflow
// screen shows, and the point test over any range's boxes.
#pragma once

#include <cstdint>

#include "base/platform/host_interfaces.h"
#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace pdfhost {

class PDFRenderer;

// One box on one page: a link's rectangle (page space, 16.16). In reflow
// (page mode 2) every screen test answers true and the box count of the
// current page is the renderer's reflow-fallback flag.
class PDFLinkRangeInfo final : public qb::LinkRangeInfo {
public:
    // Allocated on the engine heap; the caller owns it.
    static PDFLinkRangeInfo* create(PDFRenderer* renderer, int32_t page, const lumora::FixedRect& rect);
    PDFLinkRangeInfo(PDFRenderer* renderer, int32_t page, const lumora::FixedRect& rect)
        : renderer_(renderer), page_(page), rect_(rect) {}

    void release() override;
    bool startsBeforeThisScreen() override { return beforeScreen(); }
    bool endsBeforeThisScreen() override { return beforeScreen(); }
    bool startsAfterThisScreen() override { return afterScreen(); }
    bool endsAfterThisScreen() override { return afterScreen(); }
    int getCurrentPageBoxCount() override;
    int getBoxCount(int) override { return 1; }
    void getCurrentPageBox(int index, double* x0, double* y0, double* x1, double* y1,
                           double matrix[6]) override;
    // The rectangle through the page-to-device matrix of the current view
    // (composed with the reflow view in reflow): with matrix, that matrix
    // and the rectangle as it is; without, the bounding box of its corners.
    // Page and index are not used (one box).
    void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1,
                double matrix[6]) override;
    void getCurrentPageQuadPoints(int, ovl::Vector*) override {}
    void getBoxQuadPoints(int, int, ovl::Vector*) override {}
    qb::Location* getBeginning() override;
    qb::Location* getEnd() override { return getBeginning(); }
    int getFirstPage() override { return page_; }
    int getLastPage() override { return page_; }
    void getBoxForView(int page, int index, double* x0, double* y0, double* x1, double* y1, int,
                       const int32_t*, double matrix[6]) override {
        getBox(page, index, x0, y0, x1, y1, matrix);
    }

private:
    bool beforeScreen() const;
    bool afterScreen() const;

    PDFRenderer* renderer_;
    int32_t page_;
    lumora::FixedRect rect_;
};

// The reflow screen a text range's boxes are counted against: the view mode
// the range was built for, the renderer's reflow-fallback flag, and the
// screen's offset and height (16.16).
struct ScreenWindow {
    int32_t viewMode = 0;
    bool reflowFallback = false;
    lumora::Fixed offset = 0;
    lumora::Fixed height = 0;
};

// The boxes of a box path (each box ends with a close point) that count on
// the screen. Outside reflow (or with the fallback flag) every box counts
// and the flags stay as they were. In reflow, with T the offset and H the
// height, a box whose highest y is above 0 is passed over; the others count
// when they reach into (-(T + H), -T), set *lower when they reach below
// -(T + H) and *upper when they reach above -T.
int countScreenBoxes(const lumora::PathPointList& path, const ScreenWindow& window, bool* upper,
                     bool* lower);

// Whether one of the range's boxes on page (page space) holds (x, y),
// borders included.
bool rangeContainsPoint(qb::TextRangeInfo* range, int page, double x, double y);

}  // namespace pdfhost
