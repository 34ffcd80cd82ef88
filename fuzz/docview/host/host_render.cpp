// Fuzz target over the host renderer: the file (after the first byte) is
// opened from memory, a renderer made, and every page (up to 16) painted at
// 64 x 64 pixels in page modes 0 and 3, with the geometry and layout
// queries around it. The first byte picks the pixel layout (a null layout
// gets the dithered gray copy) and the paint flags.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/host_interfaces.h"
#include "base/platform/stream.h"
#include "docview/host/silent_clients.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace {

// Opens the input through a client that serves it from memory, then paints its pages into one
// small bitmap that is reused throughout. The client, the renderer client and the bitmap are
// locals that the document or renderer calls back into, so the renderer is released first, then
// the document, while all of them still exist.
class Client final : public qb::DocumentClient {
public:
    Client(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String&, int) override {
        return qbio::MemoryStream::create(qb::String("application/pdf"),
                                          qb::Data(data_, static_cast<uint32_t>(size_)), nullptr,
                                          nullptr);
    }
    // Limits the painting work of a whole input, not of one page: the 20000th call and those after
    // it answer false, as the count is never reset.
    bool shouldContinuePainting(qb::Bitmap*) override { return ++asked_ < 20000; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int, int) override {}
    void reportError(const qb::String&) override {}
    void documentErrorListChanged() override {}
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override {
        doc->setDocumentPassword(qb::String());
        return 0;
    }
    qb::Document* doc = nullptr;

private:
    const uint8_t* data_;
    size_t size_;
    long asked_ = 0;
};

class Target final : public qb::Bitmap {
public:
    // Room for 4 bytes per pixel, the largest entry of kBytes, so every layout fits: 16384 bytes,
    // of which a 3-byte layout uses 12288.
    explicit Target(const char* layout, int bytes) : layout_(layout), bytes_(bytes), pixels(64 * 64 * 4, 0) {}
    const char* getChannelLayout() override { return layout_; }
    int getOutputDepth(int) override { return 2; }
    // The requested rectangle is ignored: the caller gets the start of the whole buffer, with rows
    // of 64 pixels.
    uint8_t* lockPixels(int, int, int, int, int* rowBytes) override {
        *rowBytes = 64 * bytes_;
        return pixels.data();
    }
    void unlockPixels(uint8_t*) override {}

private:
    const char* layout_;
    int bytes_;

public:
    std::vector<uint8_t> pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    if (!scope.entered()) return 0;
    pdfhost::registerPDFDocumentProvider();
    Client client(data + 1, size - 1);
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    if (doc == nullptr) return 0;
    // Must be set before anything can ask for a password, since requestPassword uses it.
    client.doc = doc;
    doc->setURL(qb::String("file:///fuzz.pdf"));
    hosttest::SilentRendererClient rendererClient;
    qb::Renderer* r = doc->createRenderer(&rendererClient);
    if (r != nullptr) {
        // The same object under its concrete type, needed for the page mode, geometry and offset
        // calls; it is released once, through r.
        auto* renderer = static_cast<pdfhost::PDFRenderer*>(r);
        static const char* const kLayouts[] = {"RGB", "BGRA", "XRGB", "L", nullptr};
        // Runs parallel to kLayouts: bytes per pixel for the same index.
        static const int kBytes[] = {3, 4, 4, 1, 1};
        const int pick = data[0] % 5;
        // Bit 0 is always set, and bits 4 to 6 of the byte become bits 1 to 3. For 0x35, pick is
        // 53 % 5 = 3, "L", and flags is 1 | 6 = 7.
        const int flags = 1 | ((data[0] >> 3) & 0x0E);
        Target target(kLayouts[pick], kBytes[pick]);
        const int count = static_cast<int>(doc->getPageCount());
        for (int mode : {0, 3}) {
            renderer->setPageMode(mode);
            double cw = 0, ch = 0;
            r->getContentSize(&cw, &ch, nullptr);
            double area[4];
            r->getMarkedArea(area);
            for (int p = 0; p < count && p < 16; ++p) {
                double w = 0, h = 0;
                renderer->getPageGeometryShort(&w, &h, p);
                const double longest = w > h ? w : h;
                // Fits the longer side to 64 pixels; an empty page gets scale 1 instead of a
                // division by zero.
                const double s = longest > 0 ? 64.0 / longest : 1.0;
                // The last term brings the page's offset to row 0: a 480 x 640 page at offset 650
                // has scale 0.1 and a shift of -65.
                const double matrix[6] = {s, 0, 0, s, 0, -renderer->getPageOffset(p) * s};
                const int rect[4] = {0, 0, 64, 64};
                r->paintPage(matrix, rect, &target, p, flags);
                double x = 0, y = 0;
                r->convertPointFromDeviceSpaceToDocumentSpace(32, 32, &x, &y, p);
            }
        }
        r->release();
    }
    doc->release();
    return 0;
}
