/*
 * Runs a renderer on small PDF files built in memory and checks page geometry, the scrolling
 * layout, matrices, painting into different pixel formats, cancellation and error reporting. Most
 * tests use Fixture, which writes the bytes to a temporary file, opens it and creates the
 * renderer; two open the document by hand because they need their own client or release order.
 * Pixels are read from a MemoryBitmap whose fill value shows which bytes were left alone, and
 * notices from the recorded lines. Matrices, page mode and recorded lines persist within a test,
 * so the order of its steps matters. Fixed values have 16 fraction bits, so 1.0 is 65536.
 */
#include "docview/engine/store/store_fixture.h"
#include "host/pdf_renderer.h"
#include "host_fixture.h"
#include "silent_clients.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace {

using pdfhost::PDFRenderer;
using rendertest::Fixture;
using rendertest::MemoryBitmap;
using rendertest::RecordingRendererClient;
using rendertest::pagesFile;

// 1/131072 is half of the smallest fixed step and becomes 0 for both signs, which rules out
// rounding away from zero and rounding down. 40000 * 65536 is above INT32_MAX, so it sticks at the
// limit. NaN has no nearest value and gives 0.
TEST(RendererTest, ToFixedTruncatesAndSaturates) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{1.5, 0x18000},
                 {-1.5, -0x18000},
                 {1.0 / 131072.0, 0},
                 {-1.0 / 131072.0, 0},
                 {40000.0, INT32_MAX},
                 {-40000.0, INT32_MIN},
                 {1e300, INT32_MAX},
                 {std::numeric_limits<double>::infinity(), INT32_MAX},
                 {-std::numeric_limits<double>::infinity(), INT32_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(pdfhost::toFixed(c.in), c.out) << c.in;
}

TEST(RendererTest, OnlyAReadyDocumentGivesRenderersNewestFirst) {
    Fixture f(pagesFile({"/MediaBox [0 0 300 400]"}));
    ASSERT_NE(f.renderer, nullptr);
    hosttest::RecordingClient client;
    RecordingRendererClient rc;
    // This document has no URL set, so it never became ready, and it hands out null instead of a
    // renderer.
    hosttest::OpenedDocument notReady(&client);
    EXPECT_EQ(notReady->createRenderer(&rc), nullptr);
    EXPECT_EQ(f.renderer->getPageMode(), 0);
    EXPECT_EQ(f.renderer->currentPage(), 0);
    EXPECT_EQ(f.renderer->screenWidth(), 500.0);
    EXPECT_EQ(f.renderer->currentPageBox().x1, 300 << 16);
    EXPECT_EQ(std::memcmp(&f.renderer->navigationMatrix(), "\0\0\1\0\0\0\0\0\0\0\0\0\0\0\1\0", 16), 0);
    // A new renderer goes to the head of the document's list, with the older one behind it.
    // Releasing the new one takes it off the list, and the older one is first again.
    qb::Renderer* second = f.doc->createRenderer(&f.rendererClient);
    EXPECT_EQ(f.doc->firstRenderer(), second);
    EXPECT_EQ(f.doc->firstRenderer()->nextRenderer(), f.renderer);
    second->release();
    EXPECT_EQ(f.doc->firstRenderer(), f.renderer);
    // With a single page, page 0 is both the first and the last.
    EXPECT_TRUE(f.renderer->isFirstPage());
    EXPECT_TRUE(f.renderer->isLastPage());
}

TEST(RendererTest, ReleasedDocumentLivesUntilItsLastRenderer) {
    hosttest::EngineScope scope;
    hosttest::TempDir dir;
    hosttest::RecordingClient client;
    RecordingRendererClient rc;
    hosttest::writeFile(dir.at("in.pdf"), pagesFile({"", ""}));
    pdfhost::registerPDFDocumentProvider();
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    client.doc = doc;
    doc->setURL(qb::String(("file://" + dir.at("in.pdf")).c_str()));
    qb::Renderer* r = doc->createRenderer(&rc);
    ASSERT_NE(r, nullptr);
    // Gives up the test's own reference while the renderer is still alive. doc must not be used
    // after this line; the renderer keeps the document going until its own release below.
    doc->release();
    EXPECT_FALSE(r->isLastPage());  // the document still answers its two pages
    r->release();
}

TEST(RendererTest, PageGeometryFollowsRotationAndInheritance) {
    // Covers a page's own box with a turn, an inherited box with a negative turn, a CropBox
    // smaller than the inherited box, and a turn beyond 360. -90 is reported as 270 and 450 as 90.
    Fixture f(pagesFile({"/MediaBox [0 0 612 792] /Rotate 90", "/Rotate -90", "/CropBox [10 20 110 220]",
                         "/MediaBox [0 0 100 50] /Rotate 450"},
                        "", "/MediaBox [0 0 200 300]"));
    struct Case {
        int page;
        double w, h, x0, y0, x1, y1;
        int rotation;
    } cases[] = {{0, 792, 612, 0, 0, 612, 792, 90},
                 {1, 300, 200, 0, 0, 200, 300, 270},
                 {2, 100, 200, 10, 20, 110, 220, 0},
                 {3, 50, 100, 0, 0, 100, 50, 90}};
    // Width and height are those of the turned page, while the box keeps its unturned coordinates:
    // page 1 has the box 0 0 200 300 and the size 300 x 200.
    for (const Case& c : cases) {
        double w = 0, h = 0, x0 = -1, y0 = -1, x1 = -1, y1 = -1;
        int r = -1;
        f.renderer->getPageGeometry(&w, &h, c.page, &x0, &y0, &x1, &y1, &r);
        EXPECT_EQ(w, c.w) << c.page;
        EXPECT_EQ(h, c.h) << c.page;
        EXPECT_EQ(x0, c.x0) << c.page;
        EXPECT_EQ(y0, c.y0) << c.page;
        EXPECT_EQ(x1, c.x1) << c.page;
        EXPECT_EQ(y1, c.y1) << c.page;
        EXPECT_EQ(r, c.rotation) << c.page;
    }
    // One slot for each of the four pages. The call for all pages has to agree with the calls for
    // single pages above.
    std::vector<double> ws(4), hs(4), x0s(4), y0s(4), x1s(4), y1s(4);
    std::vector<int> rs(4);
    f.renderer->getAllPagesGeometry(4, ws.data(), hs.data(), x0s.data(), y0s.data(), x1s.data(), y1s.data(),
                                    rs.data());
    for (const Case& c : cases) {
        EXPECT_EQ(ws[c.page], c.w);
        EXPECT_EQ(hs[c.page], c.h);
        EXPECT_EQ(rs[c.page], c.rotation);
    }
    // Rotate 90 maps user (0, 0) to page (0, 0) and (612, 792) to (792, 612).
    lumora::Matrix m = f.doc->getPageBoxAndRotation(0, 0, false, nullptr);
    lumora::Fixed x = 612 << 16, y = 792 << 16;
    // The matrix is applied to x and y in place, so both have to be set again before the next
    // point.
    lumora::Matrix::transformInPlace(m, &x, &y);
    EXPECT_EQ(x, 792 << 16);
    EXPECT_EQ(y, 612 << 16);
    x = y = 0;
    lumora::Matrix::transformInPlace(m, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // In reflow without fallback the rotation is not read.
    int32_t rotation = -1;
    m = f.doc->getPageBoxAndRotation(0, 2, false, &rotation);
    EXPECT_EQ(rotation, 0);
    // Page 0 has Rotate 90, and with that quarter turn a would be 0. The value 1.0 shows that the
    // turn was left out of the matrix, not just out of the reported angle.
    EXPECT_EQ(m.a, 0x10000);
}

// The page box reader takes only whole multiples of 90: a real and an
// integer such as 45 are both malformed, so the page keeps the Letter size
// and paints nothing.
TEST(RendererTest, MalformedRotateIsReportedAndLeavesLetterSize) {
    for (const char* rotate : {"/Rotate 1.5", "/Rotate 45"}) {
        // The content would blacken the whole 200 x 100 box, so any painting would show in the
        // target.
        Fixture f(pagesFile({std::string("/MediaBox [0 0 200 100] ") + rotate}, "0 g 0 0 200 100 re f"));
        double w = 0, h = 0, x0 = -1, y0 = -1, x1 = -1, y1 = -1;
        int r = -1;
        f.renderer->getPageGeometry(&w, &h, 0, &x0, &y0, &x1, &y1, &r);
        EXPECT_EQ(w, 612.0) << rotate;
        EXPECT_EQ(h, 792.0) << rotate;
        // Only the size falls back to 612 x 792. The box and the rotation keep the -1 they were
        // given, so a caller has to initialise them.
        EXPECT_EQ(x1, -1.0) << rotate;
        EXPECT_EQ(r, -1) << rotate;
        EXPECT_NE(f.client.joined().find("listChanged"), std::string::npos) << f.client.joined();
        MemoryBitmap target("RGB", 4, 4, 3, 9);
        const double m[6] = {1, 0, 0, 1, 0, 0};
        const int rect[4] = {0, 0, 4, 4};
        f.renderer->paintPage(m, rect, &target, 0, 1);
        // 4 x 4 pixels of 3 bytes, still holding the fill value.
        EXPECT_EQ(target.bytes, std::vector<uint8_t>(48, 9)) << rotate;
    }
}

TEST(RendererTest, ScrollableLayoutStacksPagesWithTheGap) {
    // The first two pages name no box and get 612 x 792; the third is wider and much lower. The
    // content width is thus set by the last page and the height by the sum.
    Fixture f(pagesFile({"", "", "/MediaBox [0 0 700 100]"}));
    double w = 0, h = 0;
    EXPECT_EQ(f.renderer->getPageOffset(1), 0.0);  // page mode 0
    // Mode 1 is not taken up: the call returns the mode in force, 0. Neither this nor asking for
    // the current mode sends a notice.
    EXPECT_EQ(f.renderer->changePageMode(1), 0);
    EXPECT_EQ(f.renderer->changePageMode(0), 0);
    EXPECT_TRUE(f.rendererClient.lines.empty());
    EXPECT_EQ(f.renderer->changePageMode(3), 3);
    EXPECT_EQ(f.rendererClient.lines, (std::vector<std::string>{"relayout", "redraw 0"}));
    EXPECT_EQ(f.renderer->getPageOffset(0), 0.0);
    // 792 of page height plus a gap of 8. The third page starts at 2 * 800 = 1600, and the total
    // is 1600 + 100 = 1700, as no gap follows the last page.
    EXPECT_EQ(f.renderer->getPageOffset(1), 800.0);
    EXPECT_EQ(f.renderer->getPageOffset(2), 1600.0);
    f.renderer->getContentSize(&w, &h, nullptr);
    EXPECT_EQ(w, 700.0);
    EXPECT_EQ(h, 1700.0);
    struct Case {
        double offset;
        int page;
    } cases[] = {{-50, 0}, {0, 0}, {799.9, 0}, {800, 1}, {1599, 1}, {1600, 2}, {1e9, 2}};
    // The gap belongs to the page above it: 799.9 is still page 0 and 800 is page 1. Offsets
    // before the start or past the end give the first or last page.
    for (const Case& c : cases) EXPECT_EQ(f.renderer->getPageAtOffset(c.offset), c.page) << c.offset;
    int first = -1, end = -1;
    const lumora::Matrix identity = lumora::Matrix::identity();
    // The rectangle spans y 700 to 900, which touches pages 0 and 1. The end of the range is one
    // past the last visible page.
    f.renderer->getVisiblePageRange(0, 700, 100, 900, &first, &end, 0, identity);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 2);
    // The navigation matrix in layout space points at the page at the top
    // of the screen and comes back unchanged.
    const double layout[6] = {1, 0, 0, 1, 0, -900};
    lumora::Matrix n;
    // Returns the page, 1, and stores the matrix relative to that page: it starts at 800, so -900
    // becomes -900 + 800 = -100.
    EXPECT_EQ(f.renderer->setNavigationMatrix(layout, &n), 1);
    EXPECT_EQ(n.f, -100 * 65536);
    f.renderer->setViewMatrix(layout);
    EXPECT_EQ(f.renderer->currentPage(), 1);
    double back[6];
    // The getter adds the offset of the current page again, so the caller gets the layout value
    // -900 although the renderer works with the page and a remainder.
    f.renderer->getNavigationMatrix(back);
    EXPECT_EQ(back[5], -900.0);
    f.renderer->changePageMode(0);
    // In mode 0 the rectangle does not matter: the range is just the page passed in, here 1 up to
    // 2.
    f.renderer->getVisiblePageRange(0, -5000, 100, 5000, &first, &end, 1, identity);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 2);
}

TEST(RendererTest, DocumentWithoutPagesHasAnEmptyLayout) {
    storetest::PdfBuilder b;
    // An empty Kids array still makes a ready document with a renderer, so the layout code has to
    // cope with a count of 0.
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
    Fixture f(b.build());
    ASSERT_NE(f.renderer, nullptr);
    f.renderer->changePageMode(3);
    double w = -1, h = -1;
    f.renderer->getContentSize(&w, &h, nullptr);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    // The answer is 0 even though there is no page 0, so the result alone does not prove that the
    // page exists.
    EXPECT_EQ(f.renderer->getPageAtOffset(100), 0);
    MemoryBitmap target("RGB", 10, 10, 3, 7);
    const int rect[4] = {0, 0, 10, 10};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    // Painting reports false and leaves the target's 10 * 10 * 3 bytes as they were.
    EXPECT_FALSE(f.renderer->paintPage(m, rect, &target, 0, 1));
    EXPECT_EQ(target.bytes, std::vector<uint8_t>(300, 7));
}

TEST(RendererTest, NearSingularMatricesAreRefused) {
    Fixture f(pagesFile({""}));
    lumora::Matrix n = lumora::Matrix::identity();
    const double tiny[6] = {1e-11, 0, 0, 1e-10, 5, 5};  // determinant 1e-21
    // A refused matrix returns 0 and leaves the output alone, so n is still the identity it was
    // set to. The warning names the method that refused.
    EXPECT_EQ(f.renderer->setNavigationMatrix(tiny, &n), 0);
    EXPECT_EQ(n.a, 0x10000);
    EXPECT_EQ(f.rendererClient.count("warning E_PDF_INTERNAL_ERROR"), 1) << f.rendererClient.lines[0];
    EXPECT_NE(f.rendererClient.lines[0].find("PDFRenderer::setNavigationMatrix"), std::string::npos);
    // Huge values saturate instead of wrapping.
    const double huge[6] = {1e12, 0, 0, 1e12, -1e12, 1e12};
    // 1e12 is far beyond the 16.16 range. The entries stop at the largest or smallest value, so
    // their signs are kept.
    f.renderer->setNavigationMatrix(huge, &n);
    EXPECT_EQ(n.a, INT32_MAX);
    EXPECT_EQ(n.e, INT32_MIN);
    // A singular device matrix: no conversion back, outputs untouched.
    const double singular[6] = {1, 1, 1, 1, 0, 0};
    // The determinant is 1 * 1 - 1 * 1 = 0, so there is no inverse to go back with.
    f.renderer->setDeviceMatrix(singular);
    double x = 42, y = 43;
    EXPECT_FALSE(f.renderer->convertPointFromDeviceSpaceToDocumentSpace(10, 10, &x, &y, 0));
    EXPECT_EQ(x, 42);
    EXPECT_EQ(y, 43);
}

TEST(RendererTest, PointConversionsRoundTrip) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100] /Rotate 90"}));
    const double device[6] = {2, 0, 0, 2, 10, 20};
    f.renderer->setDeviceMatrix(device);
    double x = 0, y = 0;
    // The quarter turn swaps the coordinates, (200, 100) to (100, 200). The device matrix then
    // doubles them and adds 10 and 20, giving (210, 420).
    ASSERT_TRUE(f.renderer->convertPointFromDocumentSpaceToDeviceSpace(200, 100, &x, &y, 0));
    EXPECT_EQ(x, 100 * 2 + 10.0);
    EXPECT_EQ(y, 200 * 2 + 20.0);
    double bx = 0, by = 0;
    ASSERT_TRUE(f.renderer->convertPointFromDeviceSpaceToDocumentSpace(x, y, &bx, &by, 0));
    // The way back goes through fixed point values, so a small tolerance is allowed instead of
    // exact equality.
    EXPECT_NEAR(bx, 200, 1e-3);
    EXPECT_NEAR(by, 100, 1e-3);
}

TEST(RendererTest, EmptyRectangleOrMissingPixelsPaintNothing) {
    Fixture f(pagesFile({""}, "0 0 1 rg 0 0 612 792 re f"));
    MemoryBitmap target("RGB", 4, 4, 3, 9);
    const double m[6] = {1, 0, 0, 1, 0, 0};
    // Left and right are both 2, so the rectangle has height but no width.
    const int empty[4] = {2, 0, 2, 4};
    EXPECT_FALSE(f.renderer->paintPage(m, empty, &target, 0, 1));
    EXPECT_EQ(f.rendererClient.count("warning W_PDF_INTERNAL_ERROR"), 1);
    // The rectangle is checked before the pixels are asked for, so an empty one never locks the
    // bitmap.
    EXPECT_EQ(target.locks, 0);
    MemoryBitmap unknown("QRGB", 4, 4, 4, 9);
    const int rect[4] = {0, 0, 4, 4};
    f.renderer->paintPage(m, rect, &unknown, 0, 1);
    EXPECT_EQ(f.rendererClient.count("warning W_PDF_INTERNAL_ERROR"), 2);
    // With an unknown layout nothing is written, but the pixels are still unlocked once. A lock
    // has to be paired with an unlock on the failing path too.
    EXPECT_EQ(unknown.unlocks, 1);
    EXPECT_EQ(unknown.bytes, std::vector<uint8_t>(64, 9));
}

TEST(RendererTest, LowDepthTargetGetsDitheredGray) {
    // Black, 50% gray and white bands.
    Fixture f(pagesFile({"/MediaBox [0 0 30 12]"}, "0 g 0 0 10 12 re f 0.5 g 10 0 10 12 re f"));
    // The null layout makes the renderer go by the output depth. The fill of 77 is neither black
    // nor white, so an unwritten pixel in the gray band would be counted as other.
    MemoryBitmap target(nullptr, 30, 12, 1, 77);
    target.depth = 1;
    const int rect[4] = {0, 0, 30, 12};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    f.renderer->paintPage(m, rect, &target, 0, 1);
    int black = 0, white = 0, other = 0;
    // The gray band is 10 x 12 = 120 pixels. Each must be pure black or white, and more than 30 of
    // either shows a mixture without fixing the dither pattern.
    for (int y = 0; y < 12; ++y)
        for (int x = 10; x < 20; ++x) {
            const uint8_t v = target.bytes[static_cast<size_t>(y * 30 + x)];
            black += v == 0;
            white += v == 255;
            other += v != 0 && v != 255;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(black, 30);
    EXPECT_GT(white, 30);
    // The solid bands at both ends stay solid: pixel 0 is in the black one and pixel 29 in the
    // white one.
    EXPECT_EQ(target.bytes[0], 0);
    EXPECT_EQ(target.bytes[29], 255);
}

// Every channel order: a red pixel, a blue one at half opacity over the
// white page, and seven blank ones (written four at a time where they can
// be) land in their channels; alpha and padding bytes keep what the target
// had.
TEST(RendererTest, EachChannelLayoutGetsItsChannels) {
    constexpr int kWidth = 9;
    Fixture f(pagesFile({"/MediaBox [0 0 9 1]"},
                        "1 0 0 rg 0 0 1 1 re f /H gs 0 0 1 rg 1 0 1 1 re f",
                        "", "<< /ExtGState << /H << /ca 0.5 >> >> >>"));
    // Half opacity blue over white leaves about half of 255 in red and green and full blue, hence
    // 127, 127, 255.
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {127, 127, 255}, white[3] = {255, 255, 255};
    const uint8_t* expected[kWidth] = {red, blue, white, white, white, white, white, white, white};
    for (const char* layout : {"L", "RGB", "BGR", "AL", "ARGB", "ABGR", "LA", "RGBA", "BGRA", "XRGB", "XBGR",
                               "RGBX", "BGRX"}) {
        // Each letter of the layout stands for one byte, so its length is the pixel size.
        const int bytes = static_cast<int>(std::strlen(layout));
        MemoryBitmap target(layout, kWidth, 1, bytes, 0x5A);
        const double m[6] = {1, 0, 0, 1, 0, 0};
        const int rect[4] = {0, 0, kWidth, 1};
        f.renderer->paintPage(m, rect, &target, 0, 1);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* rgb = expected[x];
            // The weights add up to 256, so the shift by 8 divides them out and 128 rounds. White
            // stays 255, and red gives (255 * 77 + 128) >> 8 = 77.
            const int gray = (rgb[0] * 77 + rgb[1] * 151 + rgb[2] * 28 + 128) >> 8;
            for (int i = 0; i < bytes; ++i) {
                const uint8_t got = target.bytes[static_cast<size_t>(x * bytes + i)];
                int want = 0x5A;
                switch (layout[i]) {
                    case 'R': want = rgb[0]; break;
                    case 'G': want = rgb[1]; break;
                    case 'B': want = rgb[2]; break;
                    case 'L': want = gray; break;
                    default: break;
                }
                // Bytes expected to stay untouched must match exactly. Written channels may differ
                // by 1 because of rounding in the blend.
                EXPECT_NEAR(got, want, want == 0x5A ? 0 : 1) << layout << " pixel " << x << " byte " << i;
            }
        }
    }
}

// With the transparent-backdrop mode the page is composited over what the
// target already holds: an opaque red pixel replaces it, a blue one at half
// opacity is blended with it, and blank pixels, padding and alpha bytes keep
// their bytes, in colour and in gray layouts.
TEST(RendererTest, TransparentBackdropBlendsThePageOverTheTarget) {
    constexpr int kWidth = 9;
    constexpr uint8_t kFill = 0x5A;
    Fixture f(pagesFile({"/MediaBox [0 0 9 1]"},
                        "1 0 0 rg 0 0 1 1 re f /H gs 0 0 1 rg 1 0 1 1 re f",
                        "", "<< /ExtGState << /H << /ca 0.5 >> >> >>"));
    // Must be set before painting. In the mode the test above uses, the blank pixels would come
    // out white.
    f.renderer->setExternalAnnotationMode(pdfhost::kTransparentBackdrop);
    // Half-opacity blue over the fill: 128 of blue plus 127/255 of the fill.
    const int under = (127 * kFill + 127) / 255;
    const int red[3] = {255, 0, 0}, blue[3] = {under, under, 128 + under};
    for (const char* layout : {"RGB", "BGRA", "XRGB", "L", "LA"}) {
        const int bytes = static_cast<int>(std::strlen(layout));
        MemoryBitmap target(layout, kWidth, 1, bytes, kFill);
        const double m[6] = {1, 0, 0, 1, 0, 0};
        const int rect[4] = {0, 0, kWidth, 1};
        f.renderer->paintPage(m, rect, &target, 0, 1);
        for (int x = 0; x < kWidth; ++x) {
            // Null marks the blank pixels from x = 2 on, for which the fill value is expected in
            // each byte.
            const int* rgb = x == 0 ? red : x == 1 ? blue : nullptr;
            for (int i = 0; i < bytes; ++i) {
                const uint8_t got = target.bytes[static_cast<size_t>(x * bytes + i)];
                int want = kFill;
                if (rgb != nullptr) {
                    switch (layout[i]) {
                        case 'R': want = rgb[0]; break;
                        case 'G': want = rgb[1]; break;
                        case 'B': want = rgb[2]; break;
                        case 'L': want = (rgb[0] * 77 + rgb[1] * 151 + rgb[2] * 28 + 128) >> 8; break;
                        default: break;
                    }
                }
                EXPECT_NEAR(got, want, want == kFill ? 0 : 1) << layout << " pixel " << x << " byte " << i;
            }
        }
    }
}

// Answers false to the keep-going question after a number of calls.
class CancellingClient final : public qb::DocumentClient {
public:
    // Everything that is recorded goes on to the inner client, which is not owned and has to
    // outlive this one.
    explicit CancellingClient(hosttest::RecordingClient* inner) : inner_(inner) {}
    int after = 0;
    int asked = 0;
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int mode) override { return inner_->openStream(url, mode); }
    // Counts the call first and then compares the old count. With after = 2 the answers are true,
    // true, false, and asked ends at 3. It turns false without any other signal, so the count
    // shows when painting stopped.
    bool shouldContinuePainting(qb::Bitmap*) override { return asked++ < after; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int s, int f) override { inner_->documentStatusChanged(s, f); }
    void reportError(const qb::String& t) override { inner_->reportError(t); }
    void documentErrorListChanged() override { inner_->documentErrorListChanged(); }
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override { return 0; }

private:
    hosttest::RecordingClient* inner_;
};

TEST(RendererTest, CancelledPaintTellsTheClientOnceWithoutErrorText) {
    hosttest::EngineScope scope;
    hosttest::TempDir dir;
    hosttest::RecordingClient record;
    CancellingClient client(&record);
    client.after = 2;
    RecordingRendererClient rc;
    hosttest::writeFile(dir.at("in.pdf"), pagesFile({"/MediaBox [0 0 40 10]"},
                                                    "1 0 0 rg 0 0 10 10 re f 0 1 0 rg 10 0 10 10 re f "
                                                    "0 0 1 rg 20 0 10 10 re f 0 g 30 0 10 10 re f"));
    pdfhost::registerPDFDocumentProvider();
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    // The document was created with the cancelling client, so the recording one behind it is told
    // about the document separately, before the URL starts the loading.
    record.doc = doc;
    doc->setURL(qb::String(("file://" + dir.at("in.pdf")).c_str()));
    qb::Renderer* r = doc->createRenderer(&rc);
    ASSERT_NE(r, nullptr);
    MemoryBitmap target("RGB", 40, 10, 3, 0);
    const int rect[4] = {0, 0, 40, 10};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    r->paintPage(m, rect, &target, 0, 1);
    EXPECT_EQ(rc.count("cancelled"), 1);
    EXPECT_EQ(record.lines.size(), 2u) << record.joined();  // openStream and status only
    EXPECT_EQ(client.asked, 3);
    // The drawing was cut short, so even the operators already replayed are not counted.
    EXPECT_EQ(static_cast<PDFRenderer*>(r)->operatorCount(), 0);
    // The hook is asked after each fill: the third answer (false) comes
    // after the blue square, so the black one is never drawn.
    EXPECT_EQ(target.bytes[5 * 3], 255);
    // Red and green are read at x = 5 and 15 in the middle of their squares; blue follows at 25.
    EXPECT_EQ(target.bytes[5 * 3 + 1], 0);
    EXPECT_EQ(target.bytes[15 * 3 + 1], 255);
    EXPECT_EQ(target.bytes[15 * 3], 0);
    EXPECT_EQ(target.bytes[25 * 3 + 2], 255);
    EXPECT_EQ(target.bytes[25 * 3], 0);
    // The target began as 0, so white here means that the unfinished picture, background included,
    // was still copied out after the cancel.
    EXPECT_EQ(target.bytes[35 * 3], 255);
    EXPECT_EQ(target.bytes[35 * 3 + 1], 255);
    r->release();
    doc->release();
}

TEST(RendererTest, OffGroupsAreNoticedOnTheFirstPaintOnly) {
    storetest::PdfBuilder b;
    const std::string content = "/OC /h BDC 0 g 0 0 10 10 re f EMC";
    // The content marks its square with /h, the page's Properties lead from there to object 5, and
    // the catalog lists that group as OFF. All three have to agree for the square to be hidden.
    b.objects = {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
                 "/Resources << /Properties << /h 5 0 R >> >> >>",
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                 "<< /Type /OCG /Name (hidden) >>"};
    Fixture f(b.build());
    MemoryBitmap target("RGB", 10, 10, 3, 0);
    const int rect[4] = {0, 0, 10, 10};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    f.renderer->paintPage(m, rect, &target, 0, 1);
    // The second paint is the point of the test: the group is still off, yet no second notice may
    // be added.
    f.renderer->paintPage(m, rect, &target, 0, 1);
    // The target started black, so white throughout proves both that the page was painted and that
    // the black square was left out.
    EXPECT_EQ(target.bytes, std::vector<uint8_t>(300, 255));  // hidden content
    qb::ErrorList* list = f.doc->getErrorList();
    int notices = 0;
    // The entry has to begin with exactly this text, spelled as it is here. Other entries in the
    // list are not counted.
    for (uint32_t i = 0; i < list->getCount(); ++i)
        notices += hosttest::str(list->getError(i)).find("M_PDF_UNSUPOORTED_FEATURES_DETECTED") == 0;
    list->release();
    EXPECT_EQ(notices, 1);
}

}  // namespace

namespace {

TEST(RendererTest, MarkedAreaIsWhereTheCurrentPageHasMarks) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}, "0 g 10 20 30 40 re f"));
    double area[4] = {-1, -1, -1, -1};
    // The rectangle covers x 10 to 40 and y 20 to 60 from the bottom. Measured from the top of a
    // page 100 high, y runs from 100 - 60 = 40 to 100 - 20 = 80. The array holds left, top, right,
    // bottom.
    f.renderer->getMarkedArea(area);
    EXPECT_NEAR(area[0], 10, 0.01);
    EXPECT_NEAR(area[1], 40, 0.01);
    EXPECT_NEAR(area[2], 40, 0.01);
    EXPECT_NEAR(area[3], 80, 0.01);
    f.renderer->changePageMode(3);
    // In page mode 3 the marks are not looked at and the result reaches to the full 200 x 100
    // page.
    f.renderer->getMarkedArea(area);
    EXPECT_EQ(area[0], 0.0);
    EXPECT_EQ(area[2], 200.0);
    EXPECT_EQ(area[3], 100.0);
}

// Text counts with the document's fonts; marks outside the page box do
// not; the page matrix turns the area with the page.
TEST(RendererTest, MarkedAreaCoversTextInsideTheBoxOfATurnedPage) {
    // The black square at 300, 300 lies outside the 200 x 100 box. If it were counted, the limits
    // below would be exceeded.
    Fixture f(pagesFile({"/MediaBox [0 0 200 100] /Rotate 90"},
                        "BT /F1 20 Tf 100 50 Td (HH) Tj ET 0 g 300 300 50 50 re f",
                        "", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    double area[4] = {-1, -1, -1, -1};
    // The second call has to give the same area as the first, so nothing left over from one call
    // may change the next.
    for (int twice = 0; twice < 2; ++twice) {
        f.renderer->getMarkedArea(area);
        // User x 100..~129 and y ~45..~65 (the font box) become page x ~45..~65, y ~100..~129.
        EXPECT_GT(area[0], 40.0) << area[0] << " " << area[1] << " " << area[2] << " " << area[3];
        EXPECT_LT(area[2], 75.0);
        EXPECT_GT(area[1], 90.0);
        EXPECT_LT(area[3], 140.0);
        // Minimum sizes, so that an empty or collapsed area inside the limits does not pass.
        EXPECT_GT(area[2] - area[0], 5.0);
        EXPECT_GT(area[3] - area[1], 20.0);
    }
}

TEST(RendererTest, ViewRecordIsReplacedOnlyWhenItDiffers) {
    Fixture f(pagesFile({""}));
    int32_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(f.renderer->storeViewRecord(record));
    // Same contents, so nothing is replaced and the call says false.
    EXPECT_FALSE(f.renderer->storeViewRecord(record));
    // Changes only the last of the twelve entries. The renderer must hold its own copy: if it kept
    // the caller's pointer, it would compare the array with itself and find no difference.
    record[11] = 0;
    EXPECT_TRUE(f.renderer->storeViewRecord(record));
    EXPECT_EQ(f.renderer->viewRecord()[0], 1);
    EXPECT_EQ(f.renderer->viewRecord()[11], 0);
}

}  // namespace

namespace {

TEST(RendererTest, DestinationsSetTheNavigationMatrix) {
    Fixture f(pagesFile({"/MediaBox [0 0 600 800]"}));
    // The screen is square and the 600 x 800 page is not, so fitting the width (300 / 600 = 0.5)
    // and fitting the height (300 / 800 = 0.375) give different scales.
    f.renderer->setScreenSize(300, 300);
    auto fixed = [](double v) { return pdfhost::toFixed(v); };
    struct Case {
        const char* name;
        pdfhost::DestinationView d;
        double s, tx, ty;
    } cases[] = {
        // Twice as tall as the screen's aspect: centred horizontally.
        {"Fit", {pdfhost::kDestinationFit}, 0.375, 37.5, 0},
        {"FitH", {pdfhost::kDestinationFitH, pdfhost::kNullValue, pdfhost::kNullValue, pdfhost::kNullValue,
                  fixed(700)},
         0.5, 0, -50},
        {"FitV", {pdfhost::kDestinationFitV, fixed(100)}, 0.375, 0, 0},  // tx clamps into [0, 75]
        // Tall and wide rectangles both put their top edge at the top.
        {"FitR tall", {pdfhost::kDestinationFitR, fixed(100), fixed(100), fixed(200), fixed(500)}, 0.75, -75, -225},
        {"FitR wide", {pdfhost::kDestinationFitR, fixed(0), fixed(700), fixed(600), fixed(750)}, 0.5, 0, -25},
        {"XYZ", {pdfhost::kDestinationXYZ, fixed(100), pdfhost::kNullValue, pdfhost::kNullValue, fixed(600),
                 fixed(2)},
         2, -200, -400},
    };
    for (const Case& c : cases) {
        // For Fit the page is 600 * 0.375 = 225 wide and the spare 75 is halved to 37.5. FitH puts
        // y = 700, which is 100 below the top, at the screen's top: -100 * 0.5 = -50. XYZ at zoom
        // 2 gives -100 * 2 = -200 and -(800 - 600) * 2 = -400.
        f.renderer->setMatrixFromDestination(c.d);
        const lumora::Matrix& m = f.renderer->navigationMatrix();
        // Scale and translation come back from fixed point, so they are compared with a small
        // tolerance.
        EXPECT_NEAR(pdfhost::fromFixed(m.a), c.s, 1e-4) << c.name;
        EXPECT_NEAR(pdfhost::fromFixed(m.e), c.tx, 1e-3) << c.name;
        EXPECT_NEAR(pdfhost::fromFixed(m.f), c.ty, 1e-3) << c.name;
    }
    // Unspecified zoom keeps the zoom in force.
    pdfhost::DestinationView keep{pdfhost::kDestinationXYZ, fixed(0), pdfhost::kNullValue, pdfhost::kNullValue,
                                  fixed(800), pdfhost::kNullValue, 1};
    // Depends on the table above ending with the XYZ case: its zoom of 2 is the one still in
    // force.
    f.renderer->setMatrixFromDestination(keep);
    EXPECT_NEAR(pdfhost::fromFixed(f.renderer->navigationMatrix().a), 2.0, 1e-4);
}

}  // namespace

namespace {

// Copies the texts out, because the list is released before returning. Each getErrorList call here
// is matched by one release.
std::vector<std::string> errorEntries(pdfhost::PDFDocument* doc) {
    std::vector<std::string> out;
    qb::ErrorList* list = doc->getErrorList();
    for (uint32_t i = 0; i < list->getCount(); ++i) out.push_back(hosttest::str(list->getError(i)));
    list->release();
    return out;
}

TEST(RendererTest, PageOriginAndHighlightColours) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}));
    f.renderer->setCurrentPage(0);
    const double view[6] = {2, 0, 0, 2, -30, 50};
    f.renderer->setViewMatrix(view);
    double x = 0, y = 0, scale = 0;
    // With scale 2 the translation is divided out: x is 30 / 2 = 15 and y is 50 / 2 = 25, to which
    // the 7 passed in is added unscaled.
    f.renderer->getPageOrigin(7, &x, &y, &scale);
    EXPECT_EQ(scale, 2.0);
    EXPECT_EQ(x, 15.0);
    EXPECT_EQ(y, 25.0 + 7);
    f.renderer->setHighlightColor(2, 0, 0x123456);
    struct Case {
        int kind, index, colour;
    } cases[] = {{2, 0, 0x123456}, {1, 0, -1}, {3, 0, -1}, {0, 0, -1}, {4, 0, -1}, {1, -1, -1}};
    // Only kind 2 with index 0 has a colour after the call above. Other kinds, and a negative
    // index, answer -1 and not a default colour.
    for (const Case& c : cases) EXPECT_EQ(f.renderer->getHighlightColor(c.kind, c.index), c.colour) << c.kind;
}

// Reflow view matrix: translation of m dropped, then up by the scroll, then
// navigation and device matrix.
TEST(RendererTest, ReflowViewMatrixDropsTheTranslationFirst) {
    Fixture f(pagesFile({"/MediaBox [0 0 200 100]"}));
    const double device[6] = {1, 0, 0, -1, 0, 100};
    f.renderer->setDeviceMatrix(device);
    const double view[6] = {2, 0, 0, 2, 10, 0};
    f.renderer->setViewMatrix(view);
    // If the 99 were kept, x would become 3 + 99 = 102 and then 102 * 2 + 10 = 214 instead of 16,
    // so the check below would show it.
    const lumora::Matrix m = f.renderer->composeViewMatrix(lumora::Matrix{3 << 16, 0, 0, 3 << 16, 99 << 16, 99 << 16});
    lumora::Fixed px = 1 << 16, py = 1 << 16;
    lumora::Matrix::transformInPlace(m, &px, &py);
    // (1, 1) -> (3, 3) -> navigation (16, 6) -> device (16, 94).
    EXPECT_EQ(px, 16 << 16);
    EXPECT_EQ(py, 94 << 16);
}

// Operators replayed by successful drawings add up (a cancelled drawing
// adds nothing: CancelledPaintTellsTheClientOnceWithoutErrorText).
TEST(RendererTest, OperatorCountGrowsOnlyWithFinishedDrawings) {
    const std::string page = pagesFile({"/MediaBox [0 0 40 10]"},
                                       "1 0 0 rg 0 0 10 10 re f 0 1 0 rg 10 0 10 10 re f "
                                       "0 0 1 rg 20 0 10 10 re f 0 g 30 0 10 10 re f");
    const int rect[4] = {0, 0, 40, 10};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    Fixture f(page);
    MemoryBitmap target("RGB", 40, 10, 3, 0);
    f.renderer->paintPage(m, rect, &target, 0, 1);
    const int32_t once = f.renderer->operatorCount();
    // The content has twelve operators: a colour, a rectangle and a fill for each of four squares.
    // The test asks for at least 8 and does not fix the exact count.
    EXPECT_GE(once, 8);
    f.renderer->paintPage(m, rect, &target, 0, 1);
    // The same page replayed again adds the same number, so the count is a running total and not
    // that of the last paint.
    EXPECT_EQ(f.renderer->operatorCount(), 2 * once);
}

TEST(RendererTest, RenderingEventsGoToTheErrorList) {
    Fixture f(pagesFile({"/MediaBox [0 0 10 10]"}));
    struct Case {
        int a, b, c;
        const char* entry;  // null: nothing listed
    } cases[] = {{1, 4, 1, nullptr},
                 {1, 0, 0, nullptr},
                 {0, 3, 0, "M_PDF_L3_RENDERING_EVENT"},
                 {0, 3, 3, "E_PDF_L3_RENDERING_EVENT"},
                 {0, 1, 2, "E_PDF_L3_RENDERING_EVENT"},
                 {2, 3, 0, "E_PDF_L3_RENDERING_EVENT"}};
    // Of these cases, those with a = 1 are not listed. With a = 0 and c = 0 the entry is a message
    // (M_), and a nonzero c or a = 2 makes it an error (E_).
    for (const Case& c : cases) {
        // Entries of earlier cases stay in the list, so an unlisted event is recognised by the
        // count not changing.
        const size_t before = errorEntries(f.doc.get()).size();
        pdfhost::reportRenderingEvent(f.doc.get(), 0, c.a, c.b, c.c);
        const std::vector<std::string> after = errorEntries(f.doc.get());
        if (c.entry == nullptr) {
            EXPECT_EQ(after.size(), before) << c.a << c.b << c.c;
            continue;
        }
        const std::string text = std::to_string(c.a) + ", " + std::to_string(c.b) + ", " + std::to_string(c.c);
        bool found = false;
        // The code must open the entry, and the three numbers must appear in it as "a, b, c".
        // Looking through the whole list avoids relying on where new entries are placed.
        for (const std::string& e : after) found = found || (e.find(c.entry) == 0 && e.find(text) != std::string::npos);
        EXPECT_TRUE(found) << c.entry << " " << text;
    }
}

// A paint hands the handler's events on: a shading without a painter is an
// error event; a blend mode (kind 1) is not listed.
TEST(RendererTest, PaintReportsItsRenderingEvents) {
    // Pattern is not allowed as the colour space of a shading, which is why this one cannot be
    // painted. The Multiply state is set first and used by the fill, so both kinds of event occur
    // in one paint.
    Fixture f(pagesFile({"/MediaBox [0 0 10 10]"}, "/G gs 0 g 0 0 5 5 re f /Sh sh", "",
                        "<< /ExtGState << /G << /BM /Multiply >> >> /Shading << /Sh << /ShadingType 2 /Coords [0 0 10 0] "
                        "/ColorSpace /Pattern >> >> >>"));
    MemoryBitmap target("RGB", 10, 10, 3, 0);
    const int rect[4] = {0, 0, 10, 10};
    const double m[6] = {1, 0, 0, 1, 0, 0};
    f.renderer->paintPage(m, rect, &target, 0, 1);
    const std::vector<std::string> entries = errorEntries(f.doc.get());
    // Exactly one entry shows that the blend mode added none. The ASSERT also protects the reads
    // of entries[0] below.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].find("E_PDF_L3_RENDERING_EVENT "), 0u) << entries[0];
    // The entry names page 0 and then the three event numbers 0, 3, 3, in the same form as in the
    // test above.
    EXPECT_NE(entries[0].find("Page 0 0, 3, 3"), std::string::npos) << entries[0];
}

}  // namespace
