// hostdrive: opens a PDF file through the host document the way the viewer
// does and prints what the document tells its client, one line per
// callback.
//
//   hostdrive [--password PW]... open FILE   passwords in order, then cancel
//   hostdrive pages FILE                     count, then index, label and
//                                            the position of the label
//   hostdrive bookmark FILE TEXT             the location of a bookmark
//   hostdrive geometry FILE                  size, box, rotation and the
//                                            page mode 3 offset of each page
//   hostdrive [--password PW] paint FILE PAGE DPI OUT.ppm [--layout BGRA|XRGB|RGB|L]
//             [--mode 0|3] [--rect X0,Y0,X1,Y1] [--flags N] [--cancel-after N]
//                                            paints page PAGE (from 1) at DPI
//                                            into a target of that layout and
//                                            writes its colour as binary PPM;
//                                            the renderer's callbacks go to
//                                            standard error (paintProgress
//                                            with milliseconds since start). The target starts
//                                            with colour 200 and alpha, padding
//                                            and row-end bytes 0x5A, which must
//                                            stay (else exit 3).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/file_ops.h"
#include "base/platform/host_interfaces.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: hostdrive [--password PW]... open FILE\n"
                 "       hostdrive pages FILE\n"
                 "       hostdrive bookmark FILE TEXT\n"
                 "       hostdrive geometry FILE\n"
                 "       hostdrive [--password PW] paint FILE PAGE DPI OUT.ppm [--layout BGRA|XRGB|RGB|L]\n"
                 "                 [--mode 0|3] [--rect X0,Y0,X1,Y1] [--flags N] [--cancel-after N]\n");
    return 2;
}

std::string text(const qb::String& s) { return std::string(s.bytes() != nullptr ? s.bytes() : "", s.length()); }

class Client final : public qb::DocumentClient {
public:
    Client(std::vector<std::string> passwords, bool quiet, FILE* out = stdout)
        : passwords_(std::move(passwords)), quiet_(quiet), out_(out) {}
    void attach(qb::Document* doc) { doc_ = doc; }

    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int mode) override {
        say("openStream " + std::to_string(mode));
        std::string u = text(url);
        if (u.compare(0, 7, "file://") != 0) return nullptr;
        return qbio::FileStream::open(u.c_str() + 7, nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override {
        if (cancelAfter_ < 0) return true;
        if (asked_++ < cancelAfter_) return true;
        return false;
    }
    void cancelAfter(long n) { cancelAfter_ = n; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int status, int flag) override {
        say("status " + std::to_string(status) + " " + std::to_string(flag));
    }
    void reportError(const qb::String& t) override { say("error " + text(t)); }
    void documentErrorListChanged() override {
        qb::ErrorList* list = doc_->getErrorList();
        for (uint32_t i = 0; i < list->getCount(); ++i) {
            std::string entry = text(list->getError(i));
            if (listed_.insert(entry).second) say("listed " + entry);
        }
        list->release();
    }
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override {
        say("password");
        if (next_ < passwords_.size()) {
            doc_->setDocumentPassword(qb::String(passwords_[next_++].c_str()));
        } else {
            say("cancel");
            doc_->setDocumentPassword(qb::String());
        }
        return 0;
    }

private:
    void say(const std::string& line) {
        if (!quiet_) std::fprintf(out_, "%s\n", line.c_str());
    }

    qb::Document* doc_ = nullptr;
    std::vector<std::string> passwords_;
    size_t next_ = 0;
    long cancelAfter_ = -1;
    long asked_ = 0;
    bool quiet_;
    FILE* out_;
    std::set<std::string> listed_;
};

// The renderer's callbacks, one line each on standard error.
class RendererClient final : public qb::RendererClient {
public:
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    double getResolution() override { return 72.0; }
    void invalidateDeviceRect(int, int, int, int) override {}
    void handleURL(const qb::String&, const qb::String&, int) override {}
    void eventProcessed(const qb::InputEvent*) override {}
    void screenChanged(int page) override { std::fprintf(stderr, "redraw %d\n", page); }
    void viewChanged() override { std::fprintf(stderr, "relayout\n"); }
    void selectionChanged() override {}
    void reportError(const qb::String& t) override {
        std::fprintf(stderr, "warning %s\n", text(t).c_str());
    }
    void reservedRendererNotice() override {}
    // With the milliseconds since the client was made.
    void paintProgress(qb::Bitmap*) override {
        std::fprintf(stderr, "paintProgress %.0f\n", (now() - start_) * 1000.0);
    }
    void paintCancelled() override { std::fprintf(stderr, "paintCancelled\n"); }

private:
    static double now() {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    double start_ = now();
};

// The paint target: rows of the layout with four spare bytes each.
class Target final : public qb::Bitmap {
public:
    Target(const std::string& layout, int width, int height)
        : layout_(layout), width_(width), height_(height) {
        pixelBytes_ = static_cast<int>(layout.size());
        rowBytes_ = width * pixelBytes_ + 4;
        bytes_.assign(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), kSpare);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < pixelBytes_; ++k)
                    if (isColour(k)) *at(x, y, k) = kInitial;
    }
    const char* getChannelLayout() override { return layout_.c_str(); }
    uint8_t* lockPixels(int x0, int y0, int x1, int y1, int* rowBytes) override {
        if (x0 < 0 || y0 < 0 || x1 > width_ || y1 > height_) return nullptr;
        *rowBytes = rowBytes_;
        return at(x0, y0, 0);
    }
    void unlockPixels(uint8_t*) override {}

    // Bytes that are not colour and no longer hold the spare value.
    long touchedSpareBytes() const {
        long n = 0;
        for (int y = 0; y < height_; ++y)
            for (int i = 0; i < rowBytes_; ++i) {
                const bool colour = i < width_ * pixelBytes_ && isColour(i % pixelBytes_);
                if (!colour && bytes_[static_cast<size_t>(y) * static_cast<size_t>(rowBytes_) +
                                      static_cast<size_t>(i)] != kSpare)
                    ++n;
            }
        return n;
    }
    bool writePPM(const char* path) {
        FILE* f = std::fopen(path, "wb");
        if (f == nullptr) return false;
        std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
        const size_t gray = layout_.find('L');
        const int r = static_cast<int>(layout_.find('R')), g = static_cast<int>(layout_.find('G')),
                  b = static_cast<int>(layout_.find('B'));
        std::vector<uint8_t> row(static_cast<size_t>(width_) * 3);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                uint8_t* o = &row[static_cast<size_t>(x) * 3];
                if (gray != std::string::npos) {
                    o[0] = o[1] = o[2] = *at(x, y, static_cast<int>(gray));
                } else {
                    o[0] = *at(x, y, r);
                    o[1] = *at(x, y, g);
                    o[2] = *at(x, y, b);
                }
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        return std::fclose(f) == 0;
    }

private:
    static constexpr uint8_t kSpare = 0x5A;
    static constexpr uint8_t kInitial = 200;
    bool isColour(int k) const { return layout_[static_cast<size_t>(k)] != 'A' && layout_[static_cast<size_t>(k)] != 'X'; }
    uint8_t* at(int x, int y, int k) {
        return &bytes_[static_cast<size_t>(y) * static_cast<size_t>(rowBytes_) +
                       static_cast<size_t>(x) * static_cast<size_t>(pixelBytes_) + static_cast<size_t>(k)];
    }
    const uint8_t* at(int x, int y, int k) const { return const_cast<Target*>(this)->at(x, y, k); }

    std::string layout_;
    int width_, height_, pixelBytes_, rowBytes_;
    std::vector<uint8_t> bytes_;
};

struct PaintOptions {
    std::string layout = "RGB";
    int mode = 0;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0};
    int flags = 1;
    long cancelAfter = -1;
};

bool parsePaintOptions(int argc, char** argv, int i, PaintOptions* o) {
    for (; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        const std::string key = argv[i];
        const char* v = argv[i + 1];
        if (key == "--layout") {
            o->layout = v;
            if (o->layout != "BGRA" && o->layout != "XRGB" && o->layout != "RGB" && o->layout != "L") return false;
        } else if (key == "--mode") {
            o->mode = std::atoi(v);
            if (o->mode != 0 && o->mode != 3) return false;
        } else if (key == "--rect") {
            o->hasRect = std::sscanf(v, "%d,%d,%d,%d", &o->rect[0], &o->rect[1], &o->rect[2], &o->rect[3]) == 4;
            if (!o->hasRect) return false;
        } else if (key == "--flags") {
            o->flags = std::atoi(v);
        } else if (key == "--cancel-after") {
            o->cancelAfter = std::atol(v);
        } else {
            return false;
        }
    }
    return true;
}

int paint(qb::Document* doc, Client* client, const char* pageText, const char* dpiText, const char* out,
          const PaintOptions& o) {
    const int page = std::atoi(pageText) - 1;
    const double dpi = std::atof(dpiText);
    if (page < 0 || page >= static_cast<int>(doc->getPageCount()) || !(dpi > 0 && dpi <= 2400)) {
        std::fprintf(stderr, "hostdrive: no such page or resolution\n");
        return 1;
    }
    RendererClient rendererClient;
    qb::Renderer* r = doc->createRenderer(&rendererClient);
    if (r == nullptr) {
        std::fprintf(stderr, "hostdrive: no renderer\n");
        return 1;
    }
    auto* renderer = static_cast<pdfhost::PDFRenderer*>(r);
    renderer->setPageMode(o.mode);
    const double s = dpi / 72.0;
    double w = 0, h = 0;
    renderer->getPageGeometryShort(&w, &h, page);
    int rect[4] = {0, 0, static_cast<int>(std::ceil(w * s - 1e-6)), static_cast<int>(std::ceil(h * s - 1e-6))};
    if (o.hasRect) std::memcpy(rect, o.rect, sizeof rect);
    // In 64 bits: the rectangle's corners may be any ints.
    const int64_t wide = static_cast<int64_t>(rect[2]) - rect[0], high = static_cast<int64_t>(rect[3]) - rect[1];
    if (wide <= 0 || high <= 0 || wide > 20000 || high > 20000) {
        std::fprintf(stderr, "hostdrive: bad rectangle\n");
        r->release();
        return 1;
    }
    // The target holds the rectangle; lockPixels is asked for it relative
    // to the target's own origin.
    class Shifted final : public qb::Bitmap {
    public:
        Shifted(Target* t, int dx, int dy) : t_(t), dx_(dx), dy_(dy) {}
        const char* getChannelLayout() override { return t_->getChannelLayout(); }
        uint8_t* lockPixels(int x0, int y0, int x1, int y1, int* rowBytes) override {
            return t_->lockPixels(x0 - dx_, y0 - dy_, x1 - dx_, y1 - dy_, rowBytes);
        }
        void unlockPixels(uint8_t* p) override { t_->unlockPixels(p); }

    private:
        Target* t_;
        int dx_, dy_;
    };
    const int width = static_cast<int>(wide), height = static_cast<int>(high);
    Target target(o.layout, width, height);
    Shifted shiftedTarget(&target, rect[0], rect[1]);
    client->cancelAfter(o.cancelAfter);
    const double offset = renderer->getPageOffset(page);
    const double matrix[6] = {s, 0, 0, s, 0, -offset * s};
    r->paintPage(matrix, rect, &shiftedTarget, page, o.flags);
    r->release();
    const long touched = target.touchedSpareBytes();
    if (!target.writePPM(out)) {
        std::fprintf(stderr, "hostdrive: cannot write %s\n", out);
        return 1;
    }
    if (touched != 0) {
        std::fprintf(stderr, "hostdrive: %ld alpha or padding bytes changed\n", touched);
        return 3;
    }
    return 0;
}

int geometry(qb::Document* doc) {
    RendererClient rendererClient;
    qb::Renderer* r = doc->createRenderer(&rendererClient);
    if (r == nullptr) {
        std::fprintf(stderr, "hostdrive: no renderer\n");
        return 1;
    }
    auto* renderer = static_cast<pdfhost::PDFRenderer*>(r);
    renderer->setPageMode(3);
    const int count = static_cast<int>(doc->getPageCount());
    for (int p = 0; p < count; ++p) {
        double w = 0, h = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int rotation = 0;
        renderer->getPageGeometry(&w, &h, p, &x0, &y0, &x1, &y1, &rotation);
        std::printf("page %d size %.3f %.3f box %.3f %.3f %.3f %.3f rotation %d offset %.3f\n", p + 1, w, h, x0,
                    y0, x1, y1, rotation, renderer->getPageOffset(p));
    }
    double cw = 0, ch = 0;
    r->getContentSize(&cw, &ch, nullptr);
    std::printf("content %.3f %.3f\n", cw, ch);
    r->release();
    return 0;
}

std::string fileURL(const char* path) { return std::string("file://") + path; }

std::string formatPosition(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> passwords;
    int i = 1;
    while (i + 1 < argc && std::strcmp(argv[i], "--password") == 0) {
        passwords.push_back(argv[i + 1]);
        i += 2;
    }
    if (i >= argc) return usage();
    std::string command = argv[i++];
    if (command == "paint") {
        while (i + 1 < argc && std::strcmp(argv[i], "--password") == 0) {
            passwords.push_back(argv[i + 1]);
            i += 2;
        }
    }
    PaintOptions paintOptions;
    if (command == "open" ? argc - i != 1
        : command == "pages" ? argc - i != 1 || !passwords.empty()
        : command == "bookmark" ? argc - i != 2 || !passwords.empty()
        : command == "geometry" ? argc - i != 1 || !passwords.empty()
        : command == "paint" ? argc - i < 4 || !parsePaintOptions(argc, argv, i + 4, &paintOptions)
                                : true)
        return usage();
    const char* path = argv[i];

    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    if (!scope.entered()) {
        std::fprintf(stderr, "hostdrive: cannot enter the engine\n");
        return 1;
    }
    pdfhost::registerPDFDocumentProvider();
    Client client(passwords, command == "pages" || command == "geometry",
                  command == "paint" ? stderr : stdout);
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    if (doc == nullptr) {
        std::fprintf(stderr, "hostdrive: no document provider\n");
        return 1;
    }
    client.attach(doc);
    std::string url = fileURL(path);
    doc->setURL(qb::String(url.c_str()));
    int rc = 0;
    if (command == "open") {
        doc->setURL(qb::String(url.c_str()));
        std::printf("pages %.0f\n", doc->getPageCount());
    } else if (command == "pages") {
        int count = static_cast<int>(doc->getPageCount());
        std::printf("count %d\n", count);
        for (int p = 0; p < count; ++p) {
            std::string label = text(doc->getPageName(p));
            double back = doc->getPagePosition(qb::String(label.data(), label.size()));
            std::printf("%d\t%s\t%s\n", p, label.c_str(), formatPosition(back).c_str());
        }
        if (count == 0) rc = 1;
    } else if (command == "geometry") {
        rc = geometry(doc);
    } else if (command == "paint") {
        rc = paint(doc, &client, argv[i + 1], argv[i + 2], argv[i + 3], paintOptions);
    } else {
        qb::Location* loc = doc->getLocationFromBookmark(qb::String(argv[i + 1]));
        if (loc == nullptr) {
            std::printf("null\n");
            rc = 1;
        } else {
            std::printf("page %s\n", formatPosition(loc->getPagePosition()).c_str());
            std::printf("bookmark %s\n", text(loc->getBookmark()).c_str());
            loc->release();
        }
    }
    doc->release();
    std::fflush(stdout);
    return rc;
}
