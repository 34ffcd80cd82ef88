// Painting: the page (or, in page mode 3, every page the rectangle crosses
// with its frame and shadow) drawn into the caller's pixels, with the
// keep-going hook that reports progress and lets the client cancel.
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/compositing/group_target.h"
#include "engine/content/page_drawing.h"
#include "engine/content/page_marked_area.h"
#include "engine/docstruct/page_tree.h"
#include "engine/raster/output_dither.h"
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
using lumora::IntRect;
using lumora::Matrix;

namespace Dict = lumora::pdf::Dictionary;

constexpr const char* kHostDomain = "HostPDF";
// keepGoing throws this code and drawingFinished recognises it. Code and domain are compared
// together, so both ends must change together.
constexpr int32_t kCancelled = 2;

// Where the colour channels of one pixel lie in the caller's layout.
struct OutputLayout {
    int32_t pixelBytes = 0;
    // Byte offsets inside a pixel, with -1 for a channel the layout lacks. A gray offset of 0 or
    // more selects the gray path in Canvas and CanvasSink, so colour layouts have to leave it at
    // -1.
    int32_t red = -1, green = -1, blue = -1;  // RGB family
    int32_t gray = -1;                         // gray
};

// The channel orders the raster layer describes: L, RGB, BGR and those with
// one alpha (A) or padding (X) byte before or after the colour.
bool parseLayout(const char* text, OutputLayout* out) {
    // Anything outside this list is refused before out is touched. That guarantees a layout with
    // either gray or all three colour offsets set.
    static const char* const kKnown[] = {"L",    "RGB",  "BGR",  "AL",   "ARGB", "ABGR", "LA",
                                         "RGBA", "BGRA", "XRGB", "XBGR", "RGBX", "BGRX"};
    bool known = false;
    for (const char* k : kKnown) known = known || std::strcmp(k, text) == 0;
    if (!known) return false;
    // One letter stands for one byte, so the length of the text is the pixel size. BGRX gives 4
    // bytes with blue at 0, green at 1 and red at 2; A and X get no offset, so store leaves those
    // bytes alone.
    out->pixelBytes = static_cast<int32_t>(std::strlen(text));
    for (int32_t i = 0; text[i] != 0; ++i) {
        switch (text[i]) {
            case 'R': out->red = i; break;
            case 'G': out->green = i; break;
            case 'B': out->blue = i; break;
            case 'L': out->gray = i; break;
            default: break;
        }
    }
    return true;
}

uint8_t grayOf(int32_t r, int32_t g, int32_t b) {
    // The weights add up to 256, so the shift divides by their sum and 128 rounds. White stays
    // white: 255 * 256 + 128 shifted by 8 is 255.
    return static_cast<uint8_t>((r * 77 + g * 151 + b * 28 + 128) >> 8);
}

// The caller's pixels of the painted rectangle (origin at its top left).
struct Canvas {
    // Borrowed memory: either the locked bitmap or, for a low-depth target, the temporary gray
    // rows in paint. The canvas must not be used after those are gone.
    uint8_t* pixels;
    int32_t rowBytes;
    int32_t width, height;
    OutputLayout layout;

    uint8_t* at(int32_t x, int32_t y) const {
        // Does no bounds check, so callers clip first. The offset is computed as ptrdiff_t because
        // row times rowBytes can exceed 32 bits.
        return pixels + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * layout.pixelBytes;
    }
    void store(uint8_t* p, int32_t r, int32_t g, int32_t b) const {
        // Gray layouts have -1 as their colour offsets, so this branch must return before the
        // colour writes.
        if (layout.gray >= 0) {
            p[layout.gray] = grayOf(r, g, b);
            return;
        }
        p[layout.red] = static_cast<uint8_t>(r);
        p[layout.green] = static_cast<uint8_t>(g);
        p[layout.blue] = static_cast<uint8_t>(b);
    }
    // Fills the pixels of box (clipped to the canvas) with colour 0xRRGGBB.
    void fill(const IntRect& box, uint32_t colour) const {
        const IntRect r = clip(box);
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x)
                store(at(x, y), (colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
    }
    // The result is never inverted, but an empty one can lie off the canvas: 900 to 950 on a
    // canvas 800 wide becomes 900 to 900. Callers must test for emptiness before they form a pixel
    // address from it.
    IntRect clip(const IntRect& box) const {
        IntRect r = box;
        if (r.x0 < 0) r.x0 = 0;
        if (r.y0 < 0) r.y0 = 0;
        if (r.x1 > width) r.x1 = width;
        if (r.y1 > height) r.y1 = height;
        if (r.x1 < r.x0) r.x1 = r.x0;
        if (r.y1 < r.y0) r.y1 = r.y0;
        return r;
    }
};

// Rounds halves up, also below zero: 2.5 gives 3 and -1.5 gives -1. NaN and values beyond the
// limits are dealt with first because the cast would be undefined for them.
int32_t roundedPixel(double v) {
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32767.0) return -32767;
    return static_cast<int32_t>(std::floor(v + 0.5));
}

// The device pixels of a rectangle x0 y0 x1 y1 mapped through m.
IntRect deviceBox(const Matrix& m, double x0, double y0, double x1, double y1) {
    const double k = 1.0 / 65536;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Maps the four corners and keeps the extremes, so rotated and flipped matrices give a proper
    // box too. Edges are rounded one by one: two rectangles with a common edge meet on the same
    // pixel, without gap or overlap.
    for (int i = 0; i < 4; ++i) {
        const double x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
        const double dx = m.a * k * x + m.c * k * y + m.e * k;
        const double dy = m.b * k * x + m.d * k * y + m.f * k;
        if (i == 0 || dx < minX) minX = dx;
        if (i == 0 || dx > maxX) maxX = dx;
        if (i == 0 || dy < minY) minY = dy;
        if (i == 0 || dy > maxY) maxY = dy;
    }
    return IntRect{roundedPixel(minX), roundedPixel(minY), roundedPixel(maxX), roundedPixel(maxY)};
}

// Moves the origin so that device pixel (dx, dy) becomes (0, 0) of the canvas. A translation of
// 100 with dx = 30 becomes 70. Only whole pixels are subtracted, so the fraction of the
// translation is kept.
Matrix shifted(const Matrix& m, int32_t dx, int32_t dy) {
    Matrix r = m;
    // 64 bits hold the full difference; the result is then limited to the 32-bit range instead of
    // wrapping round.
    const int64_t e = static_cast<int64_t>(m.e) - static_cast<int64_t>(dx) * 65536;
    const int64_t f = static_cast<int64_t>(m.f) - static_cast<int64_t>(dy) * 65536;
    r.e = e > INT32_MAX ? INT32_MAX : e < INT32_MIN ? INT32_MIN : static_cast<Fixed>(e);
    r.f = f > INT32_MAX ? INT32_MAX : f < INT32_MIN ? INT32_MIN : static_cast<Fixed>(f);
    return r;
}

double nowMilliseconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec / 1000);
}

// The paint's keep-going hook: progress at most every 500 ms, then the
// document client's answer; false ends the drawing with the quiet host
// error ("HostPDF", 2).
class PaintClient final : public lumora::content::PaintHook {
public:
    PaintClient(PDFDocument* document, PDFRenderer* renderer, qb::Bitmap* target)
        : document_(document), renderer_(renderer), target_(target) {}

    // Called by the engine during a drawing. It returns to let the drawing go on and throws to
    // stop it, so the code it interrupts has to be exception-safe.
    void keepGoing() override {
        const double now = nowMilliseconds();
        // Zero means that no call has come yet. The first call just starts the clock, so a drawing
        // that ends within 500 ms reports no progress.
        if (lastProgress_ == 0) {
            lastProgress_ = now;
        } else if (now - lastProgress_ > 500.0) {
            if (renderer_->client() != nullptr) renderer_->client()->paintProgress(target_);
            lastProgress_ = now;
        }
        // Unlike the progress report, this question is put to the client on each call. Without a
        // document client the drawing goes on.
        qb::DocumentClient* client = document_->client();
        if (client != nullptr && !client->shouldContinuePainting(target_))
            throw lumora::error(kHostDomain, kCancelled, 1, nullptr);
    }

    // A drawing that ended with an error: the cancellation notice, then the
    // report (a quiet error reports nothing).
    void drawingFinished(const lumora::error& e) {
        // The domain is tested for null before strcmp reads it. Errors other than the cancellation
        // skip the notice and go straight to the report below.
        if (e.domain != nullptr && std::strcmp(e.domain, kHostDomain) == 0 && e.code == kCancelled &&
            renderer_->client() != nullptr)
            renderer_->client()->paintCancelled();
        reportEngineError(document_, renderer_->currentPage(), "PDFPaintClient::DrawingFinished", e,
                          kError);
    }

private:
    double lastProgress_ = 0;
    PDFDocument* document_;
    PDFRenderer* renderer_;
    qb::Bitmap* target_;
};

// The rendering handler's events of one paint, to the document's list.
class PaintEvents final : public lumora::content::RenderingEventSink {
public:
    explicit PaintEvents(PDFRenderer* renderer) : renderer_(renderer) {}
    void report(int32_t kind, int32_t code, int32_t detail) override {
        reportRenderingEvent(renderer_->document(), renderer_->currentPage(), kind, code, detail);
    }

private:
    PDFRenderer* renderer_;
};

// Puts the page group over the canvas inside box: premultiplied colour
// over opaque white (the page's backdrop), or over what the canvas holds
// there (a transparent backdrop).
class CanvasSink final : public lumora::content::PageGroupSink {
public:
    // Keeps a reference to the canvas, which therefore has to outlive the sink. The box must
    // already be clipped, because rows are addressed without a further check.
    CanvasSink(const Canvas& canvas, const IntRect& box, bool white)
        : canvas_(canvas), box_(box), white_(white) {}
    void take(lumora::raster::GroupTarget* page) override {
        if (white_) {
            lumora::content::OutputChannels channels;
            channels.bytes = canvas_.layout.pixelBytes;
            channels.red = canvas_.layout.red;
            channels.green = canvas_.layout.green;
            channels.blue = canvas_.layout.blue;
            channels.gray = canvas_.layout.gray;
            // The white backdrop replaces whatever the canvas held, the frame's inner edge
            // included, one row of the box at a time.
            for (int32_t y = box_.y0; y < box_.y1; ++y)
                lumora::content::pageRowOverWhite(page, y, box_.x0, box_.x1, canvas_.at(box_.x0, y), channels);
        } else if (canvas_.layout.gray >= 0) {
            overCanvas<true>(page);
        } else {
            overCanvas<false>(page);
        }
    }

private:
    // The gray choice is a template parameter, so it is settled at compile time and not tested for
    // each pixel.
    template <bool kGray>
    void overCanvas(lumora::raster::GroupTarget* page) {
        // Plane 2 is read as premultiplied colour and plane 1 as its alpha. Without plane 1 the
        // group counts as opaque.
        const lumora::raster::PlaneDescriptor* c = page->writePlanes[2];
        const lumora::raster::PlaneDescriptor* a = page->writePlanes[1];
        const int32_t step = c->layout->componentStep;
        const int32_t pixel = c->layout->pixelStep;
        // With no alpha plane the step is 0, so the alpha pointer stays on the single kOpaque byte
        // for the whole row.
        const int32_t alphaStep = a != nullptr ? a->layout->pixelStep : 0;
        const int32_t bytes = canvas_.layout.pixelBytes;
        const int32_t r = canvas_.layout.red, g = canvas_.layout.green, b = canvas_.layout.blue;
        const int32_t k = canvas_.layout.gray;
        static const uint8_t kOpaque = 255;
        // A group cleared on demand is transparent outside its cleared
        // area: the canvas stays as it is there.
        lumora::IntRect area = box_;
        if (page->clearsOnDemand()) lumora::IntRect::intersect(&area, area, page->clearedArea());
        if (area.isEmpty()) return;
        for (int32_t y = area.y0; y < area.y1; ++y) {
            const uint8_t* p = c->pixel(area.x0, y);
            const uint8_t* alpha = a != nullptr ? a->pixel(area.x0, y) : &kOpaque;
            uint8_t* out = canvas_.at(area.x0, y);
            for (int32_t x = area.x0; x < area.x1; ++x, p += pixel, alpha += alphaStep, out += bytes) {
                const int32_t cover = *alpha;
                // Fully transparent: the canvas pixel stays exactly as it was, with no rounding.
                if (cover == 0) continue;
                int32_t v0 = p[0], v1 = p[step], v2 = p[2 * step];
                // Premultiplied colour is added to the part of the canvas that shows through. With
                // cover 128, colour 100 and canvas 200, the canvas adds (127 * 200 + 127) / 255 =
                // 100, giving 200. At full cover the canvas need not be read.
                if (cover != 255) {
                    int32_t u0, u1, u2;
                    if (kGray) {
                        // A gray canvas takes part as equal red, green and blue; the blended
                        // colour is turned back into gray when stored.
                        u0 = u1 = u2 = out[k];
                    } else {
                        u0 = out[r];
                        u1 = out[g];
                        u2 = out[b];
                    }
                    u0 = ((255 - cover) * u0 + 127) / 255;
                    u1 = ((255 - cover) * u1 + 127) / 255;
                    u2 = ((255 - cover) * u2 + 127) / 255;
                    // Rounding, or a colour larger than its alpha allows, can take the sum past
                    // 255. Without the limit the byte would wrap to a dark value.
                    v0 = v0 + u0 > 255 ? 255 : v0 + u0;
                    v1 = v1 + u1 > 255 ? 255 : v1 + u1;
                    v2 = v2 + u2 > 255 ? 255 : v2 + u2;
                }
                if (kGray) {
                    out[k] = grayOf(v0, v1, v2);
                } else {
                    out[r] = static_cast<uint8_t>(v0);
                    out[g] = static_cast<uint8_t>(v1);
                    out[b] = static_cast<uint8_t>(v2);
                }
            }
        }
    }

    const Canvas& canvas_;
    IntRect box_;
    bool white_;
};

// Whether the default optional-content configuration hides some group.
bool hasOffGroups(lumora::pdf::Document* engine) {
    // Follows OCProperties, D and OFF down from the catalog. A missing step means nothing is
    // hidden. A non-empty OFF array is enough; whether a page uses the groups is not checked.
    lumora::pdf::Optional<lumora::pdf::DictionaryHandle> oc =
        Dict::getOptionalDictionary(engine->getCatalog(), "OCProperties");
    if (!oc.engaged()) return false;
    lumora::pdf::Optional<lumora::pdf::DictionaryHandle> d = Dict::getOptionalDictionary(*oc, "D");
    if (!d.engaged()) return false;
    lumora::pdf::Optional<lumora::pdf::ArrayHandle> off = Dict::getOptionalArray(*d, "OFF");
    return off.engaged() && lumora::pdf::Array::count(*off) > 0;
}

}  // namespace

void reportRenderingEvent(PDFDocument* doc, int32_t page, int32_t a, int32_t b, int32_t c) {
    // Events of kind 1 are dropped here and do not reach the document's list.
    if (a == 1) return;
    // Room enough for three 32-bit numbers: at most 11 characters each, two separators of 2 and
    // the final zero make 38.
    char text[48];
    std::snprintf(text, sizeof text, "%d, %d, %d", static_cast<int>(a), static_cast<int>(b),
                  static_cast<int>(c));
    // Just the combination 0, 3, 0 is reported under the M_ name; all others get the E_ name.
    reportDocumentError(doc, page, a == 0 && b == 3 && c == 0 ? "M_PDF_L3_RENDERING_EVENT" : "E_PDF_L3_RENDERING_EVENT",
                        text);
}

bool PDFRenderer::paint(int x0, int y0, int x1, int y1, qb::Bitmap* target, int page,
                        const Matrix& navigation, int flags) {
    if (!optionalContentNoticeGiven_) {
        // Set before the check runs, so the check is made once per renderer even if it throws.
        optionalContentNoticeGiven_ = true;
        hostRun(document_, page, "PDFRenderer::paint", kError, [&] {
            lumora::pdf::Document* engine = document_->engineDocument();
            if (engine != nullptr && hasOffGroups(engine))
                reportDocumentError(document_, page, "M_PDF_UNSUPOORTED_FEATURES_DETECTED",
                                    "lumora_runtime 5");
        });
    }
    // Subtracted in 64 bits, since corners far apart could overflow int before the size test below
    // sees them.
    const int64_t width = static_cast<int64_t>(x1) - x0, height = static_cast<int64_t>(y1) - y0;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || target == nullptr) {
        reportWarning("PDFRenderer::paint", kWarning);
        return false;
    }
    const char* layoutText = target->getChannelLayout();
    int rowBytes = 0;
    // From here on the pixels are locked. Later failures clear ok instead of returning, so that
    // control still reaches unlockPixels at the end.
    uint8_t* pixels = target->lockPixels(x0, y0, x1, y1, &rowBytes);
    if (pixels == nullptr) {
        reportWarning("PDFRenderer::paint", kWarning);
        return false;
    }
    Canvas canvas{pixels, rowBytes, static_cast<int32_t>(width), static_cast<int32_t>(height), {}};
    std::vector<uint8_t> lowDepth;
    bool ok = true;
    if (layoutText == nullptr) {
        // A low-depth target: gray rows here, dithered into its pixels at the end.
        lowDepth.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
        // The canvas is turned to the temporary rows, one gray byte per pixel without padding,
        // already filled with white. The locked pixels are not written until the dithered copy at
        // the end.
        canvas.pixels = lowDepth.data();
        canvas.rowBytes = canvas.width;
        canvas.layout.pixelBytes = 1;
        canvas.layout.gray = 0;
    } else if (!parseLayout(layoutText, &canvas.layout) || rowBytes < canvas.width * canvas.layout.pixelBytes) {
        reportWarning("PDFRenderer::paint", kWarning);
        // Not a return, because the lock is still held; ok makes both the drawing and the
        // dithering step do nothing.
        ok = false;
    }
    hostRun(document_, page, "PDFRenderer::paint", kError, [&] {
        if (!ok) return;
        int first = page, end = page + 1;
        // The rectangle can cross several pages in page mode 3. In the other modes the range stays
        // at the one page asked for.
        if (pageMode_ == kScrollable) getVisiblePageRange(x0, y0, x1, y1, &first, &end, page, navigation);
        PaintClient client(document_, this, target);
        PaintEvents events(this);
        lumora::pdf::Document* engine = document_->engineDocument();
        const int count = document_->getIntPageCount();
        // The range is cut to the document, so a page number outside it paints nothing.
        if (first < 0) first = 0;
        if (end > count) end = count;
        for (int p = first; p < end; ++p) {
            if ((flags & (kPaintPage | kPaintAnnotations)) == 0) break;
            Fixed pw = 0, ph = 0;
            pageSize(p, &pw, &ph);
            const double w = fromFixed(pw), h = fromFixed(ph);
            if (pageMode_ == kScrollable && (flags & kPaintPage) != 0) {
                // Maps the page's layout rectangle, with its top left at 0, 0, to canvas pixels.
                // The frame and shadow use this matrix, while the content below needs the
                // page-to-device one.
                const Matrix v = shifted(getPageToViewMatrix(p, page, navigation), x0, y0);
                const double t = decoration_.frameWidth[0], o = decoration_.frameWidth[1],
                             s = decoration_.frameWidth[2];
                if (s > 0) {
                    // The shadow is an L of two strips, drawn first so that frame and page lie
                    // over it. With t = 1, o = 4, s = 3 and a 600 by 800 page, the lower strip
                    // runs from (3, 800) to (604, 804) and the right one from (600, 3) to (604,
                    // 804).
                    canvas.fill(deviceBox(v, o - t, h, w + t + s, h + t + s), decoration_.extra);
                    canvas.fill(deviceBox(v, w, o - t, w + t + s, h + t + s), decoration_.extra);
                }
                if (t > 0) {
                    // Each side reaches t outside the page and t / 2 inside. Top and left use the
                    // first colour, bottom and right the second. The later sides win at shared
                    // corners, so this order shows.
                    canvas.fill(deviceBox(v, 0, -t, w + t, t / 2), decoration_.frameColour[0]);
                    canvas.fill(deviceBox(v, -t, -t, t / 2, h + t), decoration_.frameColour[0]);
                    canvas.fill(deviceBox(v, 0, h - t / 2, w + t, h + t), decoration_.frameColour[1]);
                    canvas.fill(deviceBox(v, w - t / 2, 0, w + t, h + t), decoration_.frameColour[1]);
                }
            }
            if ((flags & kPaintPage) == 0) continue;
            const Matrix m = shifted(getPageToDeviceMatrix(p, page, navigation, nullptr), x0, y0);
            const FixedRect box = document_->getPageCropBox(p);
            // The crop box as it lands on the canvas. It limits both the drawing and the sink,
            // which keeps the page off its neighbours and off memory outside the canvas.
            const IntRect onCanvas = canvas.clip(deviceBox(m, fromFixed(box.x0), fromFixed(box.y0),
                                                           fromFixed(box.x1), fromFixed(box.y1)));
            if (onCanvas.x1 <= onCanvas.x0 || onCanvas.y1 <= onCanvas.y0) continue;
            lumora::content::PageDrawing drawing;
            drawing.page = lumora::docstruct::PageTree::pageObject(engine, p);
            drawing.matrix = m;
            drawing.width = canvas.width;
            drawing.height = canvas.height;
            // Clip, matrix and size all count from the canvas's top left, thanks to the shift
            // above.
            drawing.clip = onCanvas;
            lumora::content::DocumentRenderContext* shared = document_->renderContext();
            // Parsed contents and fonts come from the document's context, so the pages of this
            // loop share them.
            drawing.cache = shared->contents;
            drawing.fonts = shared->fonts;
            drawing.hook = &client;
            drawing.sink = &events;
            drawing.operatorCount = &operatorCount_;
            CanvasSink sink(canvas, onCanvas, (externalAnnotationPlayMode_ & kTransparentBackdrop) == 0);
            try {
                // Caught page by page, inside the loop, so an error in one page does not keep the
                // following pages from being drawn.
                lumora::content::drawPage(&lumora::AppContext::instance(), drawing, &sink);
            } catch (const lumora::error& e) {
                client.drawingFinished(e);
            } catch (...) {
                // Any other exception is given the form of an engine error, so it goes through the
                // same report.
                client.drawingFinished(lumora::error(lumora::kRuntimeDomain, lumora::kErrEnvironment, 0, nullptr));
            }
        }
    });
    if (ok && layoutText == nullptr) {
        lumora::color::applyOutputDither(lowDepth.data(), x0, y0, canvas.width, canvas.height, canvas.width,
                                         target->getDitherOption(0), target->getOutputDepth(0));
        // Copied row by row, because the target's rows may be farther apart than the tightly
        // packed temporary ones.
        for (int32_t y = 0; y < canvas.height; ++y)
            std::memcpy(pixels + static_cast<ptrdiff_t>(y) * rowBytes,
                        lowDepth.data() + static_cast<size_t>(y) * static_cast<size_t>(canvas.width),
                        static_cast<size_t>(canvas.width));
    }
    target->unlockPixels(pixels);
    return false;
}

}  // namespace pdfhost
