// The host's renderer: one view of a document on one screen. It keeps the
// view state (current page, page mode, navigation and device matrices,
// screen size, page decoration), answers the page geometry and layout
// questions, converts points between the page and the device, and paints
// pages into the caller's pixels. Allocated on the engine heap by
// PDFDocument::createRenderer and ended with release(). Every public
// operation runs in the host frame (error_report.h); one thread, engine
// context held.
#pragma once

#include <cstdint>

#include "base/platform/host_interfaces.h"
#include "engine/runtime/geometry.h"

namespace pdfhost {

class PDFDocument;

// Paint flags.
enum PaintFlags : int {
    kPaintPage = 1,         // page content (and frame and shadow in page mode 3)
    kPaintAnnotations = 2,  // annotation appearances and field boxes
    kPaintHighlights = 4,   // range highlight and highlight lists
    kPaintMedia = 8,        // frames of playing media
};

// Page modes the renderer stores.
enum PageMode : int { kSinglePage = 0, kReflow = 2, kScrollable = 3 };

// The bit of the external annotation play mode that paints pages on a
// transparent backdrop.
constexpr int kTransparentBackdrop = 0x10;

// A double as 16.16, truncated toward zero; values beyond the 16.16 range
// saturate and NaN is 0.
lumora::Fixed toFixed(double v);
inline double fromFixed(lumora::Fixed v) { return v * (1.0 / 65536.0); }

// User space to page space for a page box and rotation (any rotation but
// 90, 180 and 270 counts as 0), and the page's size in page space.
lumora::Matrix pageMatrixOf(const lumora::FixedRect& box, int32_t rotation);
void pageSizeOf(const lumora::FixedRect& box, int32_t rotation, lumora::Fixed* width,
                lumora::Fixed* height);

// A destination as the view sees it: its kind, its values in 16.16 (a
// value below -32767 is null) and, for XYZ, which of left, top and zoom
// the file left unspecified (1 zoom, 2 top, 3 left, 4 top and zoom, 5 left
// and zoom, 6 left and top, 7 all three; 0 none).
enum DestinationKind : int32_t {
    kDestinationXYZ,
    kDestinationFit,
    kDestinationFitH,
    kDestinationFitV,
    kDestinationFitR,
    kDestinationFitB,
    kDestinationFitBH,
    kDestinationFitBV,
};
constexpr lumora::Fixed kNullValue = INT32_MIN;

struct DestinationView {
    int32_t kind = kDestinationFit;
    lumora::Fixed left = kNullValue, bottom = kNullValue, right = kNullValue, top = kNullValue,
                  zoom = kNullValue;
    int32_t unspecified = 0;
};

// One event of the rendering handler (kind, code, detail) as a document
// error "kind, code, detail": kind 1 is not reported; (0, 3, 0) is the
// message "M_PDF_L3_RENDERING_EVENT", every other event the error
// "E_PDF_L3_RENDERING_EVENT".
void reportRenderingEvent(PDFDocument* doc, int32_t page, int32_t a, int32_t b, int32_t c);

class PDFRenderer final : public qb::Renderer {
public:
    PDFRenderer(PDFDocument* document, qb::RendererClient* client);
    ~PDFRenderer() override;
    PDFRenderer(const PDFRenderer&) = delete;
    PDFRenderer& operator=(const PDFRenderer&) = delete;

    // qb::Renderer, in slot order.
    int constantQuery0() override { return 0; }
    void release() override;
    int constantQuery1() override { return 1; }
    int constantQuery11() override { return 11; }
    void navigateToLocation(qb::Location*, int) override {}
    qb::Location* getCurrentLocation() override;
    bool isKnownLocationKind(int kind) override { return kind >= 0 && kind <= 2; }
    qb::Location* getScreenBeginning() override { return nullptr; }
    qb::Location* getScreenEnd() override { return nullptr; }
    void getCurrentPageRange(int* first, int* last) override;
    void getContentSize(double* width, double* height, bool* flag) override;
    void getMarkedArea(double area[4]) override;
    void setScreenSize(double width, double height) override;
    void setDeviceMatrix(const double matrix[6]) override;
    void setViewMatrix(const double matrix[6]) override;
    void getNavigationMatrix(double matrix[6]) override;
    bool paintCurrentPage(const int rect[4], qb::Bitmap* target, int flags) override;
    void paintPageAndAnnotations(const double matrix[6], const int rect[4], qb::Bitmap* target,
                                 int page) override;
    bool paintPage(const double matrix[6], const int rect[4], qb::Bitmap* target, int page,
                   int flags) override;
    bool handleEvent(const qb::InputEvent*) override { return false; }
    qb::Location* hitTestForText(double, double, int) override { return nullptr; }
    int constantQuery1b() override { return 1; }
    int getPageMode() override { return pageMode_; }
    void setPageMode(int mode) override { changePageMode(mode); }
    int setDecoration(const qb::PageDecoration& decoration) override;
    bool nextPage() override { return false; }
    bool previousPage() override { return false; }
    bool isFirstPage() override { return currentPage_ == 0; }
    bool isLastPage() override;
    double constantQuery12() override { return 12.0; }
    void reservedOperation0() override {}
    int addHighlight(int, qb::Location*, qb::Location*, int[4], double[4]) override { return -1; }
    void setHighlightColor(int kind, int index, uint32_t colour) override;
    int getHighlightId(int, int) override { return -1; }
    void navigateToHighlight(int, int) override {}
    int getHighlightCount(int kind) override;
    bool getHighlight(int, int, qb::Location**, qb::Location**) override { return false; }
    // Kind 2: the single highlight, lent (the renderer keeps it).
    qb::TextRangeInfo* getHighlightRangeInfo(int kind, int index) override;
    void removeHighlight(int, int) override {}
    void removeAllHighlights(int) override {}
    int getLinkCount() override { return 0; }
    qb::LinkRangeInfo* getLinkInfo(int) override { return nullptr; }
    qb::TextRangeInfo* getRangeInfo(qb::Location*, qb::Location*) override { return nullptr; }
    void reservedOperation1() override {}
    void reservedOperation2() override {}
    void setExternalAnnotationMode(int mode) override { externalAnnotationPlayMode_ = mode; }
    int getExternalAnnotationMode() override { return externalAnnotationPlayMode_; }
    void reservedOperation3() override {}
    void setEventOption(bool on) override { eventOption_ = on; }
    int constantQuery1c() override { return 1; }
    void reservedOperation4() override {}
    void handleNamedEvent(const qb::String&) override {}
    bool convertPointFromDeviceSpaceToDocumentSpace(double x, double y, double* outX, double* outY,
                                                    int page) override;
    bool convertPointFromDocumentSpaceToDeviceSpace(double x, double y, double* outX, double* outY,
                                                    int page) override;
    bool convertPointFromDocumentSpaceToDeviceSpaceWithMatrix(const double matrix[6], double x,
                                                              double y, double* outX,
                                                              double* outY) override;
    bool convertPointFromDeviceSpaceToDocumentSpaceWithMatrix(const double matrix[6], double x,
                                                              double y, double* outX,
                                                              double* outY) override;
    void getNavigationMatrixFixed(int32_t matrix[6]) override;

    // The page mode in force after asking for mode (0 and 3 are taken).
    int changePageMode(int mode);

    // Page geometry: size, box and rotation of one page (width and height
    // may be null; 612 x 792 stay after a failure).
    void getPageGeometry(double* width, double* height, int page, double* x0, double* y0,
                         double* x1, double* y1, int* rotation);
    void getPageGeometryShort(double* width, double* height, int page);
    // The same for pages 0..count - 1 in one pass; nothing when an array is
    // null.
    void getAllPagesGeometry(int count, double* widths, double* heights, double* x0s,
                             double* y0s, double* x1s, double* y1s, int* rotations);

    // The scrollable layout: where a page starts, and the page at an offset.
    double getPageOffset(int page);
    int getPageAtOffset(double offset);
    // The half-open range of pages the device rectangle shows.
    void getVisiblePageRange(int x0, int y0, int x1, int y1, int* first, int* end, int page,
                             const lumora::Matrix& navigation);
    void getVisiblePageRangeForCurrentView(int x0, int y0, int x1, int y1, int* first, int* end);
    // Page space of page to device pixels, e and f rounded to whole pixels.
    lumora::Matrix getPageToViewMatrix(int page, int basePage, const lumora::Matrix& navigation);
    lumora::Matrix getPageToViewMatrixForCurrentView(int page);
    // User space of page to device space; upright (when given) gets the
    // scale of the device matrix that undoes the page's rotation.
    lumora::Matrix getPageToDeviceMatrix(int page, int basePage, const lumora::Matrix& navigation,
                                         lumora::Matrix* upright);
    lumora::Matrix getCurrentPageToDeviceMatrix(int page, lumora::Matrix* upright);
    bool convertPointFromDocumentSpaceToDeviceSpaceInternal(double x, double y, double* outX,
                                                            double* outY, int page, int basePage,
                                                            const lumora::Matrix& navigation);
    bool convertPointFromDeviceSpaceToDocumentSpaceInternal(double x, double y, double* outX,
                                                            double* outY, int page, int basePage,
                                                            const lumora::Matrix& navigation);
    // A navigation matrix given in layout space as 16.16 of the page it
    // points at; a near-singular one is refused (page 0, out untouched).
    int setNavigationMatrix(const double matrix[6], lumora::Matrix* out);
    // The same, false (with the warning) when refused.
    bool convertNavigationMatrix(const double matrix[6], lumora::Matrix* out, int* page);

    // The navigation matrix that shows the destination on the current page
    // (nothing in reflow); the caller notifies the client.
    void setMatrixFromDestination(const DestinationView& destination);

    // Paints the device rectangle x0, y0 .. x1, y1 (exclusive) of page at
    // navigation into target; true when an overlay was drawn.
    bool paint(int x0, int y0, int x1, int y1, qb::Bitmap* target, int page,
               const lumora::Matrix& navigation, int flags);

    // The reflow view matrix of m (page mode 2 without the reflow
    // fallback): m without its translation, then up by the reflow scroll,
    // then the navigation and the device matrix.
    lumora::Matrix composeViewMatrix(lumora::Matrix m) const;
    // Where the current page's origin lies in the navigation matrix's
    // space: scale = a, x = -e / a, y = f / a + y (x 0 and y unchanged
    // when a is 0).
    void getPageOrigin(double y, double* x, double* outY, double* scale);
    // The colour of a highlight: kind 2 the single highlight's, kinds 1
    // and 3 entry index of their list; -1 for any other kind or index.
    int getHighlightColor(int kind, int index);
    // Replaces the single highlight by range (the renderer takes over the
    // caller's reference; null clears it), asking the client to redraw the
    // old and the new area. The first argument is not used.
    void setHighlightRange(int, qb::TextRangeInfo* range);
    // Asks the client to redraw each page of range: the union of its boxes
    // there in whole device pixels, one pixel wider on every side.
    void invalidateRange(qb::TextRangeInfo* range);
    // Operators replayed by the page drawings that ended without an error.
    int32_t operatorCount() const { return operatorCount_; }
    // Kept by reflow navigation: the reflow view shows the page itself.
    bool reflowFallback() const { return reflowFallback_; }

    // Replaces the twelve-word view record when it differs; true then.
    bool storeViewRecord(const int32_t record[12]);
    const int32_t* viewRecord() const { return viewRecord_; }

    // Called after the current page (pageChanged) or the screen changed.
    void screenChanged(bool pageChanged);
    // The renderer warning text of operation to the client.
    void reportWarning(const char* operation, int severity);

    PDFDocument* document() const { return document_; }
    qb::RendererClient* client() const { return client_; }
    PDFRenderer* nextRenderer() const { return nextRenderer_; }
    void setNextRenderer(PDFRenderer* next) { nextRenderer_ = next; }
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page) { currentPage_ = page; }
    const lumora::Matrix& navigationMatrix() const { return navigationMatrix_; }
    const lumora::Matrix& deviceMatrix() const { return deviceMatrix_; }
    const lumora::FixedRect& currentPageBox() const { return currentPageBox_; }
    const qb::PageDecoration& decoration() const { return decoration_; }
    double screenWidth() const { return screenWidth_; }
    double screenHeight() const { return screenHeight_; }

private:
    // The page's size in page space (16.16).
    void pageSize(int page, lumora::Fixed* width, lumora::Fixed* height);
    void refreshCurrentPageBox();

    PDFDocument* document_;
    qb::RendererClient* client_;
    PDFRenderer* nextRenderer_ = nullptr;
    int32_t currentPage_ = 0;
    lumora::Matrix navigationMatrix_ = lumora::Matrix::identity();
    lumora::Matrix deviceMatrix_ = lumora::Matrix::identity();
    lumora::FixedRect currentPageBox_{0, 0, 612 << 16, 792 << 16};
    double screenWidth_ = 500.0;
    double screenHeight_ = 500.0;
    int32_t focusedLinkIndex_ = -1;
    uint32_t rangeHighlightColour_ = 0x808080;
    qb::TextRangeInfo* rangeHighlight_ = nullptr;
    int32_t selectedLinkIndex_ = -1;
    int32_t externalAnnotationPlayMode_ = 0;
    bool optionalContentNoticeGiven_ = false;
    int32_t pageMode_ = kSinglePage;
    bool eventOption_ = false;
    bool reflowFallback_ = false;
    lumora::Fixed reflowScroll_ = 0;
    int32_t operatorCount_ = 0;
    qb::PageDecoration decoration_;
    int32_t viewRecord_[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

}  // namespace pdfhost
