// Painting through the host renderer: CPU milliseconds per page of the host
// corpus (tests/docview/host/host_corpus.py) at 150 dpi into BGRA pixels,
// and per 256 x 256 tile at 100 % and 400 % (the tiles of the page's top
// left, painted as a viewer does), side by side with mutool draw -r 150 on
// the same files, single-threaded: its CPU time for each page drawn ten
// times in one run less one run drawing it once, divided by nine. Like
// that measure, ours leaves out opening the file; the "cold" variants also
// count the first paint of each file (which parses its content), the
// others repaint a document whose content is parsed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/file_ops.h"
#include "base/platform/host_interfaces.h"
#include "bench/docview/process_timing.h"
#include "docview/host/silent_clients.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"
#include "host/pdf_renderer.h"

namespace {

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> files =
        benchproc::generateCorpus(HN_SOURCE_DIR, "tests/docview/host/host_corpus.py");
    return files;
}

class Client final : public qb::DocumentClient {
public:
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int) override {
        const char* u = url.bytes();
        return qbio::FileStream::open(u + 7, nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override { return true; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int, int) override {}
    void reportError(const qb::String&) override {}
    void documentErrorListChanged() override {}
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override { return 0; }
};

class Target final : public qb::Bitmap {
public:
    Target(int width, int height) : width_(width), pixels(static_cast<size_t>(width) * height * 4) {}
    const char* getChannelLayout() override { return "BGRA"; }
    uint8_t* lockPixels(int, int, int, int, int* rowBytes) override {
        *rowBytes = width_ * 4;
        return pixels.data();
    }
    void unlockPixels(uint8_t*) override {}

private:
    int width_;

public:
    std::vector<uint8_t> pixels;
};

// An open document of the corpus with one renderer.
struct Open {
    Client client;
    hosttest::SilentRendererClient rendererClient;
    qb::Document* doc = nullptr;
    pdfhost::PDFRenderer* renderer = nullptr;
    explicit Open(const std::string& file) {
        doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
        if (doc == nullptr) return;
        doc->setURL(qb::String(("file://" + file).c_str()));
        renderer = static_cast<pdfhost::PDFRenderer*>(doc->createRenderer(&rendererClient));
    }
    ~Open() {
        if (renderer != nullptr) renderer->release();
        if (doc != nullptr) doc->release();
    }
};

// CPU milliseconds per paint: whole pages at dpi (tile 0), or the tiles
// of size tile x tile covering the page's top left 512 x 512 pixels.
void paintFiles(benchmark::State& state, double dpi, int tile, bool cold) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus (python3, ghostscript, cairo, pikepdf)");
        return;
    }
    lumora::EngineLockScope lock(&lumora::AppContext::instance(), 0, 1 << 20, 1 << 16);
    pdfhost::registerPDFDocumentProvider();
    double cpu = 0;
    long paints = 0;
    for (auto _ : state) {
        for (const std::string& file : corpus()) {
            Open open(file);
            if (open.renderer == nullptr) {
                state.SkipWithError("a corpus file did not open");
                return;
            }
            double w = 0, h = 0;
            open.renderer->getPageGeometryShort(&w, &h, 0);
            const double s = dpi / 72.0;
            const double matrix[6] = {s, 0, 0, s, 0, 0};
            const int width = static_cast<int>(std::ceil(w * s)), height = static_cast<int>(std::ceil(h * s));
            if (!cold) {
                Target warm(16, 16);
                const int rect[4] = {0, 0, 16, 16};
                open.renderer->paintPage(matrix, rect, &warm, 0, 1);
            }
            // The bitmap is the caller's (a viewer paints into one it keeps), so
            // its allocation is not counted.
            Target target(tile == 0 ? width : tile, tile == 0 ? height : tile);
            const std::clock_t start = std::clock();
            if (tile == 0) {
                const int rect[4] = {0, 0, width, height};
                open.renderer->paintPage(matrix, rect, &target, 0, 1);
                benchmark::DoNotOptimize(target.pixels.data());
                ++paints;
            } else {
                for (int y = 0; y < 512 && y < height; y += tile)
                    for (int x = 0; x < 512 && x < width; x += tile) {
                        const int rect[4] = {x, y, x + tile, y + tile};
                        open.renderer->paintPage(matrix, rect, &target, 0, 1);
                        benchmark::DoNotOptimize(target.pixels.data());
                        ++paints;
                    }
            }
            cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        }
    }
    state.counters[tile == 0 ? "ms/page" : "ms/tile"] = paints > 0 ? cpu * 1000 / static_cast<double>(paints) : 0;
}

void BM_HostPaintPage150(benchmark::State& state) { paintFiles(state, 150, 0, false); }
BENCHMARK(BM_HostPaintPage150)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_HostPaintPage150Cold(benchmark::State& state) { paintFiles(state, 150, 0, true); }
BENCHMARK(BM_HostPaintPage150Cold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_HostPaintTile256At100(benchmark::State& state) { paintFiles(state, 72, 256, false); }
BENCHMARK(BM_HostPaintTile256At100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_HostPaintTile256At400(benchmark::State& state) { paintFiles(state, 288, 256, false); }
BENCHMARK(BM_HostPaintTile256At400)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_MutoolPage150(benchmark::State& state) {
    if (corpus().empty() || access("/usr/bin/mutool", X_OK) != 0) {
        state.SkipWithError("no corpus or no /usr/bin/mutool");
        return;
    }
    double perPage = 0;
    for (auto _ : state) perPage = benchproc::mutoolSecondsPerPage(corpus(), 150);
    state.counters["ms/page"] = perPage * 1000;
}
BENCHMARK(BM_MutoolPage150)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
