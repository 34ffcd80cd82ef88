// Range objects: the link range's screen tests, box and locations, the
// point test over a range, the reflow count of a box path; outline items.
#include "host/range_info.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/app_context.h"
#include "host/location.h"
#include "host/support_routines.h"
#include "host/toc_item.h"
#include "renderer_fixture.h"

namespace {

using pdfhost::PDFLinkRangeInfo;
using rendertest::Fixture;
using rendertest::pagesFile;

lumora::FixedRect rectOf(int x0, int y0, int x1, int y1) {
    return lumora::FixedRect{x0 << 16, y0 << 16, x1 << 16, y1 << 16};
}

TEST(LinkRangeInfo, ScreenTestsCompareItsPageWithTheCurrentOne) {
    Fixture f(pagesFile(std::vector<std::string>(8, "/MediaBox [0 0 100 100]")));
    f.renderer->setCurrentPage(5);
    struct Case {
        int page;
        bool before, after;
    } cases[] = {{3, true, false}, {5, false, false}, {7, false, true}};
    for (const Case& c : cases) {
        PDFLinkRangeInfo* r = PDFLinkRangeInfo::create(f.renderer, c.page, rectOf(0, 0, 1, 1));
        EXPECT_EQ(r->startsBeforeThisScreen(), c.before) << c.page;
        EXPECT_EQ(r->endsBeforeThisScreen(), c.before) << c.page;
        EXPECT_EQ(r->startsAfterThisScreen(), c.after) << c.page;
        EXPECT_EQ(r->endsAfterThisScreen(), c.after) << c.page;
        EXPECT_EQ(r->getCurrentPageBoxCount(), 1);
        EXPECT_EQ(r->getBoxCount(c.page + 1), 1);
        EXPECT_EQ(r->getFirstPage(), c.page);
        EXPECT_EQ(r->getLastPage(), c.page);
        for (qb::Location* l : {r->getBeginning(), r->getEnd()}) {
            auto* at = static_cast<pdfhost::PDFLocation*>(l);
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(at->kind(), pdfhost::kPageStart);
            EXPECT_EQ(at->page(), c.page);
            EXPECT_EQ(at->position(), -1);
            l->release();
        }
        r->release();
    }
}

// With a matrix the box stays in page space and the matrix maps it; without
// one the box comes back through the current view's page-to-device matrix.
TEST(LinkRangeInfo, BoxInPageSpaceOrThroughTheView) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}));
    const double device[6] = {1, 0, 0, -1, 0, 100};
    f.renderer->setDeviceMatrix(device);
    const double view[6] = {2, 0, 0, 2, 10, 0};
    f.renderer->setViewMatrix(view);
    PDFLinkRangeInfo* r = PDFLinkRangeInfo::create(f.renderer, 0, rectOf(10, 20, 30, 40));
    double x0 = -1, y0 = -1, x1 = -1, y1 = -1, m[6] = {0, 0, 0, 0, 0, 0};
    r->getBox(0, 0, &x0, &y0, &x1, &y1, m);
    EXPECT_EQ(std::vector<double>({x0, y0, x1, y1}), std::vector<double>({10, 20, 30, 40}));
    // Page space (y up, 100 high) -> navigation -> device (y down).
    const lumora::Matrix expected = f.renderer->getCurrentPageToDeviceMatrix(0, nullptr);
    EXPECT_EQ(m[0], pdfhost::fromFixed(expected.a));
    EXPECT_EQ(m[3], pdfhost::fromFixed(expected.d));
    EXPECT_EQ(m[5], pdfhost::fromFixed(expected.f));
    r->getCurrentPageBox(0, &x0, &y0, &x1, &y1, nullptr);
    const double k = 1.0 / 65536;
    const double ax = expected.a * k * 10 + expected.e * k, bx = expected.a * k * 30 + expected.e * k;
    const double ay = expected.d * k * 20 + expected.f * k, by = expected.d * k * 40 + expected.f * k;
    EXPECT_EQ(x0, std::min(ax, bx));
    EXPECT_EQ(x1, std::max(ax, bx));
    EXPECT_EQ(y0, std::min(ay, by));
    EXPECT_EQ(y1, std::max(ay, by));
    EXPECT_LT(y0, y1);
    double vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
    const int32_t ignored[6] = {0, 0, 0, 0, 0, 0};
    r->getBoxForView(0, 0, &vx0, &vy0, &vx1, &vy1, 3, ignored, nullptr);
    EXPECT_EQ(std::vector<double>({vx0, vy0, vx1, vy1}), std::vector<double>({x0, y0, x1, y1}));
    r->release();
}

TEST(LinkRangeInfo, PointTestIncludesTheBorders) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}));
    PDFLinkRangeInfo* r = PDFLinkRangeInfo::create(f.renderer, 0, rectOf(10, 20, 30, 40));
    struct Case {
        double x, y;
        bool in;
    } cases[] = {{10, 20, true}, {30, 40, true}, {20, 30, true}, {9.99, 30, false}, {20, 40.01, false}};
    for (const Case& c : cases) EXPECT_EQ(pdfhost::rangeContainsPoint(r, 0, c.x, c.y), c.in) << c.x << "," << c.y;
    EXPECT_FALSE(pdfhost::rangeContainsPoint(nullptr, 0, 20, 30));
    r->release();
    // A rectangle written right to left in the file still holds its points.
    PDFLinkRangeInfo* reversed = PDFLinkRangeInfo::create(f.renderer, 0, rectOf(30, 40, 10, 20));
    EXPECT_TRUE(pdfhost::rangeContainsPoint(reversed, 0, 20, 30));
    reversed->release();
}

// Boxes given by their lowest and highest y (whole units).
void addBox(lumora::HeapPathPointList* path, int low, int high) {
    path->appendPoint(0, low * 65536, lumora::kPointMove);
    path->appendPoint(10 << 16, low * 65536, lumora::kPointLine);
    path->appendPoint(10 << 16, high * 65536, lumora::kPointLine);
    path->appendPoint(0, 0, lumora::kPointClose);
}

// The single highlight: set, recoloured, replaced and cleared, each time
// with a redraw of the area it covers (one pixel wider); the renderer
// releases the one it holds at its end.
TEST(RangeHighlight, SetReplaceAndClearAskForRedraws) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}));
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    const uint32_t before = heap.inUse;
    PDFLinkRangeInfo* first = PDFLinkRangeInfo::create(f.renderer, 0, rectOf(10, 20, 30, 40));
    f.renderer->setHighlightRange(0, first);
    EXPECT_EQ(f.renderer->getHighlightCount(2), 1);
    EXPECT_EQ(f.renderer->getHighlightRangeInfo(2, 0), first);
    EXPECT_EQ(f.renderer->getHighlightRangeInfo(1, 0), nullptr);
    f.renderer->setHighlightColor(2, 0, 0xFF0000);
    // Device y runs down the 100-unit page: 20..40 is 60..80.
    EXPECT_EQ(f.rendererClient.lines,
              (std::vector<std::string>{"invalidate 9 59 31 81", "invalidate 9 59 31 81"}));
    f.rendererClient.lines.clear();
    f.renderer->setHighlightRange(0, PDFLinkRangeInfo::create(f.renderer, 0, rectOf(50, 50, 60, 60)));
    EXPECT_EQ(f.rendererClient.lines,
              (std::vector<std::string>{"invalidate 9 59 31 81", "invalidate 49 39 61 51"}));
    f.rendererClient.lines.clear();
    f.renderer->setHighlightRange(0, nullptr);
    EXPECT_EQ(f.rendererClient.lines, (std::vector<std::string>{"invalidate 49 39 61 51"}));
    EXPECT_EQ(f.renderer->getHighlightCount(2), 0);
    EXPECT_EQ(heap.inUse, before);
    // An empty box asks for nothing; the renderer's end releases the range.
    f.rendererClient.lines.clear();
    f.renderer->setHighlightRange(0, PDFLinkRangeInfo::create(f.renderer, 0, rectOf(0, 0, 0, 0)));
    EXPECT_TRUE(f.rendererClient.lines.empty());
    const uint32_t rendererBytes = lumora::Heap::blockSize(f.renderer);
    f.renderer->release();
    f.renderer = nullptr;
    EXPECT_EQ(heap.inUse + rendererBytes, before);
}

TEST(CountScreenBoxes, ReflowCountsWhatTheScreenShows) {
    hosttest::EngineScope scope;
    lumora::HeapPathPointList path(&lumora::AppContext::instance(), 16);
    // Screen: offset 100, height 50, so y from -150 to -100 shows.
    addBox(&path, -20, 5);     // reaches above 0: passed over
    addBox(&path, -130, -120); // inside
    addBox(&path, -110, -90);  // crosses the top: counts, upper
    addBox(&path, -160, -140); // crosses the bottom: counts, lower
    addBox(&path, -99, -95);   // above the screen only: upper
    const pdfhost::ScreenWindow reflow{2, false, 100 << 16, 50 << 16};
    bool upper = false, lower = false;
    EXPECT_EQ(pdfhost::countScreenBoxes(path, reflow, &upper, &lower), 3);
    EXPECT_TRUE(upper);
    EXPECT_TRUE(lower);
    // Outside reflow, or with the fallback, every box counts and the flags
    // keep their values.
    for (const pdfhost::ScreenWindow& w : {pdfhost::ScreenWindow{0, false, 100 << 16, 50 << 16},
                                           pdfhost::ScreenWindow{2, true, 100 << 16, 50 << 16}}) {
        bool u = true, l = false;
        EXPECT_EQ(pdfhost::countScreenBoxes(path, w, &u, &l), 5);
        EXPECT_TRUE(u);
        EXPECT_FALSE(l);
    }
    lumora::HeapPathPointList empty(&lumora::AppContext::instance(), 16);
    upper = lower = true;
    EXPECT_EQ(pdfhost::countScreenBoxes(empty, reflow, &upper, &lower), 0);
    EXPECT_FALSE(upper);
    EXPECT_FALSE(lower);
}

TEST(TOCItem, TitleAndHandlesGoWithRelease) {
    Fixture f(pagesFile({"/MediaBox [0 0 10 10]"}));
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    const uint32_t before = heap.inUse;
    lumora::pdf::ObjectHandle catalog = f.doc->engineDocument()->getCatalog();
    const int32_t count = catalog.body != nullptr ? catalog.body->refCount : 0;
    pdfhost::PDFTOCItem* item = pdfhost::PDFTOCItem::create(
        f.doc.get(), "Chapter \xC3\xA9", catalog, lumora::pdf::Optional<lumora::pdf::DictionaryHandle>());
    EXPECT_GT(heap.inUse, before);
    EXPECT_EQ(hosttest::str(item->getTitle()), "Chapter \xC3\xA9");
    EXPECT_EQ(item->getChildCount(), 0);
    EXPECT_EQ(item->getChild(0), nullptr);
    EXPECT_EQ(item->getLocation(), nullptr);
    item->release();
    EXPECT_EQ(heap.inUse, before);
    if (catalog.body != nullptr) {
        EXPECT_EQ(catalog.body->refCount, count);
    }
}

TEST(SupportRoutines, PrefixedString) {
    EXPECT_EQ(hosttest::str(pdfhost::prefixedString("Info.", qb::String("Title"))), "Info.Title");
    EXPECT_EQ(hosttest::str(pdfhost::prefixedString("Info.", qb::String())), "Info.");
    EXPECT_EQ(hosttest::str(pdfhost::prefixedString("", qb::String("a\0b", 3))), std::string("a\0b", 3));
}

}  // namespace
