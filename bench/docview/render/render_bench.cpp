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

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/fonts/font_cache.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/document_open.h"
#include "page_render.h"

namespace {

using namespace lumora;

// The scratch directories of the generated corpora, removed with
// everything in them when the benchmark exits.
struct ScratchDirectories {
  std::vector<std::string> paths;
  ~ScratchDirectories() {
    for (const std::string& p : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(p, ignored);
    }
  }
};
ScratchDirectories scratch;

// The files a corpus script (with its arguments) writes, generated into a
// scratch directory.
std::vector<std::string> generateCorpus(const char* script, const char* args = "") {
  std::vector<std::string> out;
  char dir[] = "/tmp/renderbench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return out;
  scratch.paths.push_back(dir);
  const std::string cmd = std::string("/usr/bin/python3 ") + HN_SOURCE_DIR + "/tests/docview/engine/content/" +
                          script + " " + dir + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".pdf") == 0) out.push_back(s);
  }
  pclose(p);
  return out;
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

double cpuSeconds(const std::string& cmd) {
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(cmd.c_str()) != 0) return -1.0;
  getrusage(RUSAGE_CHILDREN, &after);
  auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
}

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
  for (auto _ : state) {
    double total = 0;
    for (const std::string& file : files) {
      const std::string draw = "/usr/bin/mutool draw -q -r 150 -F pnm -o /dev/null '" + file + "' ";
      const double ten = cpuSeconds(draw + "1,1,1,1,1,1,1,1,1,1 2>/dev/null");
      const double one = cpuSeconds(draw + "1 2>/dev/null");
      total += (ten - one) / 9;
    }
    perPage = total / static_cast<double>(files.size());
  }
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
