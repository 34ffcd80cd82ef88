// The renderer tests' shared pieces: a renderer client that records its
// notices, documents of pages given by their dictionary entries, a ready
// document with one renderer, and pixels in memory.
#pragma once

#include <string>
#include <vector>

#include "docview/engine/store/store_fixture.h"
#include "host/pdf_renderer.h"
#include "host_fixture.h"
#include "silent_clients.h"

namespace rendertest {

using pdfhost::PDFRenderer;

// Renderer callbacks as lines.
class RecordingRendererClient final : public hosttest::SilentRendererClient {
public:
    // One entry for each recorded callback, in call order. Nothing empties it between steps, so a
    // test that compares the whole list clears it first.
    std::vector<std::string> lines;
    void screenChanged(int page) override { lines.push_back("redraw " + std::to_string(page)); }
    void viewChanged() override { lines.push_back("relayout"); }
    // The recorded word is "warning" whatever the text says, so an error code appears as "warning
    // E_...".
    void reportError(const qb::String& t) override { lines.push_back("warning " + hosttest::str(t)); }
    void paintProgress(qb::Bitmap*) override { lines.push_back("progress"); }
    void paintCancelled() override { lines.push_back("cancelled"); }
    void invalidateDeviceRect(int x0, int y0, int x1, int y1) override {
        lines.push_back("invalidate " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) +
                        " " + std::to_string(y1));
    }
    // Each comparison adds 0 or 1. The prefix must stand at the start of the line.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

// Pages given by their dictionary entries (MediaBox, Rotate, ...), each
// with content.
inline std::string pagesFile(const std::vector<std::string>& pages, const std::string& content = "",
                      const std::string& pagesExtra = "", const std::string& resources = "<< >>") {
    storetest::PdfBuilder b;
    std::string kids;
    // Page i is object 3 + 2i and its content 4 + 2i, so two pages give Kids "3 0 R 5 0 R ". The
    // loop below has to append the objects in just that order.
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    // pagesExtra goes into the Pages node, where a page without its own entry, such as MediaBox,
    // inherits it.
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " +
                     pagesExtra + " >>"};
    for (size_t i = 0; i < pages.size(); ++i) {
        b.objects.push_back("<< /Type /Page /Parent 2 0 R " + pages[i] + " /Contents " +
                            std::to_string(4 + 2 * i) + " 0 R /Resources " + resources + " >>");
        b.objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                            "\nendstream");
    }
    return b.build();
}

// A ready document of bytes with one renderer.
struct Fixture {
    // Members are destroyed in reverse order, so the engine scope outlives the document, and both
    // clients outlive the document that was given their addresses.
    hosttest::EngineScope scope;
    hosttest::TempDir dir;
    hosttest::RecordingClient client;
    RecordingRendererClient rendererClient;
    hosttest::OpenedDocument doc{&client};
    PDFRenderer* renderer = nullptr;

    explicit Fixture(const std::string& bytes) {
        hosttest::writeFile(dir.at("in.pdf"), bytes);
        doc.open(dir.at("in.pdf"));
        renderer = static_cast<PDFRenderer*>(doc->createRenderer(&rendererClient));
    }
    ~Fixture() {
        // The renderer goes first, while the document and its client still exist. A test that
        // releases it itself must set the pointer to null, or it would be released twice here.
        if (renderer != nullptr) renderer->release();
    }
};

// Pixels of a layout (or of a null layout with a dither depth).
class MemoryBitmap final : public qb::Bitmap {
public:
    MemoryBitmap(const char* layout, int width, int height, int bytesPerPixel, uint8_t fill)
        : layout_(layout), width_(width), rowBytes_(width * bytesPerPixel),
          bytes(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), fill) {}
    const char* getChannelLayout() override { return layout_; }
    int getOutputDepth(int) override { return depth; }
    // Returns the address of pixel (x0, y0) but the row length of the whole bitmap, so the caller
    // can step down rows from any corner. rowBytes_ / width_ gives back the bytes per pixel.
    uint8_t* lockPixels(int x0, int y0, int, int, int* rowBytes) override {
        *rowBytes = rowBytes_;
        ++locks;
        return bytes.data() + y0 * rowBytes_ + x0 * (rowBytes_ / width_);
    }
    void unlockPixels(uint8_t*) override { ++unlocks; }

    // Returned by getOutputDepth for whatever argument it gets. A test sets it when the layout is
    // null.
    int depth = 0;
    int locks = 0, unlocks = 0;

private:
    const char* layout_;
    int width_, rowBytes_;

public:
    // Must stay declared after rowBytes_: members are initialised in declaration order and the
    // size of this buffer is computed from that field.
    std::vector<uint8_t> bytes;
};

}  // namespace rendertest
