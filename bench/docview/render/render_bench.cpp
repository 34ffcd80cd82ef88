// Time per page rendering the generated corpora (render_corpus.py, the
// smooth and mesh shading pages of shading_corpus.py and mesh_corpus.py, and
// the soft-mask and tiling-pattern pages of mask_pattern_corpus.py) at 150
// dpi through the rendering handler, side by side with mutool draw on the same files,
// single-threaded: its CPU time for each page drawn ten times in one run
// less one run drawing it once, divided by nine. The render corpus is also
// timed that way here (the ...Warm benchmarks: each document opened once,
// its fonts kept, nine drawings after the first). The generated corpora
// are removed when the benchmark exits.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/docview/process_timing.h"
#include "engine/fonts/font_cache.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/document_open.h"
#include "page_render.h"

namespace {

using namespace lumora;

// The files a corpus script (with its arguments) writes, generated into a
// scratch directory removed at exit.
std::vector<std::string> generateCorpus(const char* script, const char* args = "") {
  return benchproc::generateCorpus(std::string(HN_SOURCE_DIR) + "/tests/docview/engine/content", script, args);
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = generateCorpus("render_corpus.py");
  return files;
}

// The smooth shading pages (shading_corpus.py).
const std::vector<std::string>& shadingCorpus() {
  static const std::vector<std::string> files = generateCorpus("shading_corpus.py");
  return files;
}

// The mesh shading pages (mesh_corpus.py).
const std::vector<std::string>& meshCorpus() {
  static const std::vector<std::string> files = generateCorpus("mesh_corpus.py");
  return files;
}

// The soft-mask and tiling-pattern pages (mask_pattern_corpus.py).
const std::vector<std::string>& maskPatternCorpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all = generateCorpus("mask_pattern_corpus.py", "masks");
    for (const std::string& f : generateCorpus("mask_pattern_corpus.py", "patterns")) all.push_back(f);
    return all;
  }();
  return files;
}

class NoEvents final : public content::RenderingEventSink {
 public:
  void report(int32_t, int32_t, int32_t) override {}
};

void renderFiles(benchmark::State& state, const std::vector<std::string>& files) {
  if (files.empty()) {
    state.SkipWithError("no corpus (python3, cairo, qpdf)");
    return;
  }
  AppContext app;
  EngineLockScope lock(&app, 0, 1 << 20, 1 << 16);
  NoEvents events;
  double cpu = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    for (const std::string& file : files) {
      pdf::DocumentCacheSet* set = nullptr;
      try {
        set = pdf::openDocumentFile(&app, file.c_str());
        pdfrender::PageImage image;
        pdfrender::renderPage(&app, set->document, 0, 150, &events, &image);
        benchmark::DoNotOptimize(image.rgb.data());
      } catch (const error&) {
        state.SkipWithError("a corpus page failed to render");
      }
      if (set != nullptr) pdf::DocumentCacheSet::destroy(&app.heap, set);
    }
    cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  // CPU milliseconds per page (opening the file included).
  state.counters["ms/page"] =
      cpu * 1000 / static_cast<double>(files.size()) / static_cast<double>(state.iterations());
}

// The same pages timed as mutool's are: each document opened once and its
// fonts kept, the first drawing not counted, the CPU time of nine more
// divided by nine.
void renderFilesWarm(benchmark::State& state, const std::vector<std::string>& files) {
  if (files.empty()) {
    state.SkipWithError("no corpus (python3, cairo, qpdf)");
    return;
  }
  AppContext app;
  EngineLockScope lock(&app, 0, 1 << 20, 1 << 16);
  NoEvents events;
  double cpu = 0;
  for (auto _ : state) {
    for (const std::string& file : files) {
      pdf::DocumentCacheSet* set = nullptr;
      try {
        set = pdf::openDocumentFile(&app, file.c_str());
        pdf::FontCache fonts(&app);
        pdfrender::PageOptions options;
        options.fonts = &fonts;
        pdfrender::PageImage image;
        pdfrender::renderPage(&app, set->document, 0, 150, &events, &image, options);
        const std::clock_t start = std::clock();
        for (int i = 0; i < 9; ++i) {
          pdfrender::renderPage(&app, set->document, 0, 150, &events, &image, options);
          benchmark::DoNotOptimize(image.rgb.data());
        }
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / 9;
      } catch (const error&) {
        state.SkipWithError("a corpus page failed to render");
      }
      if (set != nullptr) pdf::DocumentCacheSet::destroy(&app.heap, set);
    }
  }
  state.counters["ms/page"] =
      cpu * 1000 / static_cast<double>(files.size()) / static_cast<double>(state.iterations());
}

void BM_RenderCorpus150(benchmark::State& state) { renderFiles(state, corpus()); }
BENCHMARK(BM_RenderCorpus150)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderCorpus150Warm(benchmark::State& state) { renderFilesWarm(state, corpus()); }
BENCHMARK(BM_RenderCorpus150Warm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderShadingCorpus150(benchmark::State& state) { renderFiles(state, shadingCorpus()); }
BENCHMARK(BM_RenderShadingCorpus150)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderMeshCorpus150(benchmark::State& state) { renderFiles(state, meshCorpus()); }
BENCHMARK(BM_RenderMeshCorpus150)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderMaskPatternCorpus150(benchmark::State& state) { renderFiles(state, maskPatternCorpus()); }
BENCHMARK(BM_RenderMaskPatternCorpus150)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The shading, mesh and mask/pattern pages timed the same way.
void BM_RenderShadingCorpus150Warm(benchmark::State& state) { renderFilesWarm(state, shadingCorpus()); }
BENCHMARK(BM_RenderShadingCorpus150Warm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderMeshCorpus150Warm(benchmark::State& state) { renderFilesWarm(state, meshCorpus()); }
BENCHMARK(BM_RenderMeshCorpus150Warm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RenderMaskPatternCorpus150Warm(benchmark::State& state) { renderFilesWarm(state, maskPatternCorpus()); }
BENCHMARK(BM_RenderMaskPatternCorpus150Warm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void mutoolFiles(benchmark::State& state, const std::vector<std::string>& files) {
  if (files.empty() || access("/usr/bin/mutool", X_OK) != 0) {
    state.SkipWithError("no corpus or no /usr/bin/mutool");
    return;
  }
  double perPage = 0;
  for (auto _ : state) perPage = benchproc::mutoolSecondsPerPage(files, 150);
  state.counters["ms/page"] = perPage * 1000;
}

void BM_MutoolCorpus150(benchmark::State& state) { mutoolFiles(state, corpus()); }
BENCHMARK(BM_MutoolCorpus150)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MutoolShadingCorpus150(benchmark::State& state) { mutoolFiles(state, shadingCorpus()); }
BENCHMARK(BM_MutoolShadingCorpus150)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MutoolMeshCorpus150(benchmark::State& state) { mutoolFiles(state, meshCorpus()); }
BENCHMARK(BM_MutoolMeshCorpus150)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MutoolMaskPatternCorpus150(benchmark::State& state) { mutoolFiles(state, maskPatternCorpus()); }
BENCHMARK(BM_MutoolMaskPatternCorpus150)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
