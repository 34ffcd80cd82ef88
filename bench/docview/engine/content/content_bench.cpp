// Parse plus first replay, and cached replay, of a page of 100,000 content
// operations, in-process; and, side by side on the same file, the
// contenttrace tool against mutool trace (each run as a process writing its
// trace to /dev/null; skipped when a binary is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/docview/process_timing.h"
#include "engine/content/content_cache.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"
#include "fuzz/docview/content/discard_handler.h"

using namespace lumora;

namespace {

// 100,000 operations: paths, colours, matrices, levels and text.
std::string pageContent() {
  std::string s;
  int ops = 0;
  for (int i = 0; ops < 100000; ++i) {
    char line[256];
    int n = std::snprintf(line, sizeof line,
                          "q %d.5 0 0 1 %d %d cm %d %d %d rg %d %d m %d %d l %d %d %d %d %d %d c h f "
                          "BT /F1 12 Tf %d %d Td (text %d) Tj ET Q\n",
                          1 + i % 3, i % 500, i % 700, i % 2, (i / 2) % 2, (i / 4) % 2, i % 400, i % 300,
                          i % 400 + 10, i % 300 + 5, i % 50, i % 60, i % 70, i % 80, i % 90, i % 99, i % 400,
                          i % 600, i);
    s.append(line, static_cast<size_t>(n));
    ops += 14;
  }
  return s;
}

std::string pdfFile(const std::string& content) {
  std::string objs[4] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica >> >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string out = "%PDF-1.4\n";
  size_t offs[4];
  for (int i = 0; i < 4; ++i) {
    offs[i] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t x = out.size();
  out += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

const std::string& file() {
  static const std::string f = pdfFile(pageContent());
  return f;
}

struct Engine {
  AppContext context;
  EngineLockScope scope{&context, 0, 16384, 4096};
  pdf::DocumentCacheSet* set;
  Engine() {
    Heap* heap = &context.heap;
    const std::string& f = file();
    set = pdf::DocumentCacheSet::create(dataio::RandomAccessSourceRef(
        heap->create<dataio::MemorySource>(heap, reinterpret_cast<const uint8_t*>(f.data()),
                                           static_cast<uint32_t>(f.size())),
        heap));
  }
  ~Engine() { pdf::DocumentCacheSet::destroy(&context.heap, set); }
};

uint64_t replay(Engine& e, content::ParsedContent* program) {
  ArenaMark states(e.context.currentThread->arena);
  content::GraphicsStateFactory factory(&e.context, Matrix::identity(), IntRect{0, 0, 612, 792}, nullptr, true);
  contentfuzz::DiscardHandler handler(&e.context, &factory, program->source());
  program->execute(&handler);
  return handler.marks;
}

void ParseAndFirstReplay(benchmark::State& state) {
  Engine e;
  for (auto _ : state) {
    content::ContentCache cache(&e.context, content::ContentCache::kPages, nullptr);
    content::ParsedContentRecord* r = cache.acquire(docstruct::PageTree::pageObject(e.set->document, 0));
    benchmark::DoNotOptimize(replay(e, &r->content));
    content::ContentCache::release(&e.context, r);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(ParseAndFirstReplay)->Unit(benchmark::kMillisecond);

void CachedReplay(benchmark::State& state) {
  Engine e;
  content::ContentCache cache(&e.context, content::ContentCache::kPages, nullptr);
  content::ParsedContentRecord* r = cache.acquire(docstruct::PageTree::pageObject(e.set->document, 0));
  replay(e, &r->content);
  for (auto _ : state) benchmark::DoNotOptimize(replay(e, &r->content));
  content::ContentCache::release(&e.context, r);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(CachedReplay)->Unit(benchmark::kMillisecond);

// The directory of the build's tools: bench/.. /bin.

// Runs command once per iteration, timing it as manual time.

std::string pageFile() {
  static const std::string path = benchproc::tempFileHolding("content_bench", file());
  return path;
}

void ProcessContenttrace(benchmark::State& state) {
  std::string tool = benchproc::toolPath("contenttrace");
  if (access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("contenttrace not built");
    return;
  }
  benchproc::runProcess(state, tool + " " + pageFile() + " 1 > /dev/null");
}
BENCHMARK(ProcessContenttrace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ProcessMutoolTrace(benchmark::State& state) {
  if (access("/usr/bin/mutool", X_OK) != 0) {
    state.SkipWithError("mutool not installed (mupdf-tools)");
    return;
  }
  benchproc::runProcess(state, "/usr/bin/mutool trace " + pageFile() + " 1 > /dev/null 2>&1");
}
BENCHMARK(ProcessMutoolTrace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
