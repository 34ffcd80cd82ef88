// Byte Lab to RGB and CMYK to RGB conversion side by side with LittleCMS
// transforms of the same pixels (its built-in D65 Lab and sRGB profiles,
// and the SWOP press profile the CMYK grid was made from), and Type 4
// calculator evaluation beside ghostscript running the same procedure in a
// loop (measured once, reported as the counter gs_ns_per_call).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/content/function.h"
#include "engine/raster/color_converter.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/document.h"
#include "engine/store/dataio/source.h"

namespace {

using namespace lumora;

constexpr int kPixels = 1 << 16;
const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// kind 0: random pixels; 1: a smooth gradient (long runs of near colours).
std::vector<uint8_t> pixels(int components, int kind) {
  std::vector<uint8_t> p(static_cast<size_t>(kPixels) * components);
  std::mt19937 rng(7);
  for (int i = 0; i < kPixels; ++i)
    for (int c = 0; c < components; ++c)
      p[static_cast<size_t>(i) * components + c] =
          kind == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(((i >> (4 * c)) + 37 * c) & 255);
  return p;
}

struct Engine {
  AppContext app;
  EngineLockScope lock{&app, 0, 65536, 16384};
  MemoryContext arena{&app, 65536, 16384};
};

void ours(benchmark::State& state, int family, int components) {
  Engine e;
  color::ColorConverter* c = color::createDeviceConverter(&e.arena, family, nullptr, color::kFamilyRGB, true, false);
  std::vector<uint8_t> in = pixels(components, static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * 3);
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) c->convertPixel(&out[3 * i], 1, &in[static_cast<size_t>(i) * components], 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void littleCms(benchmark::State& state, cmsHPROFILE source, cmsUInt32Number format, int components) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> in = pixels(components, static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(static_cast<size_t>(kPixels) * 3);
  for (auto _ : state) {
    cmsDoTransform(t, in.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(source);
}

void BM_LabToRgb8(benchmark::State& state) { ours(state, color::kFamilyLab, 3); }
void BM_LabToRgb8_LittleCMS(benchmark::State& state) {
  littleCms(state, cmsCreateLab4Profile(cmsD50_xyY()), TYPE_Lab_8, 3);
}
void BM_CmykToRgb8(benchmark::State& state) { ours(state, color::kFamilyCMYK, 4); }
void BM_CmykToRgb8_LittleCMS(benchmark::State& state) {
  cmsHPROFILE p = cmsOpenProfileFromFile(kCmykProfile, "r");
  if (p == nullptr) {
    state.SkipWithError("no CMYK profile");
    return;
  }
  littleCms(state, p, TYPE_CMYK_8, 4);
}

BENCHMARK(BM_LabToRgb8)->Arg(0)->Arg(1);
BENCHMARK(BM_LabToRgb8_LittleCMS)->Arg(0)->Arg(1);
BENCHMARK(BM_CmykToRgb8)->Arg(0)->Arg(1);
BENCHMARK(BM_CmykToRgb8_LittleCMS)->Arg(0)->Arg(1);

const char kProgram[] = "{ 2 copy mul 3 1 roll add 0.5 mul dup 0.25 gt { 1 exch sub } if exch sub abs }";

// Nanoseconds per run of the procedure in ghostscript, from its own clock.
double ghostscriptNanoseconds() {
  const int runs = 2000000;
  std::string cmd = std::string("gs -q -dNODISPLAY -dBATCH -c '/p ") + kProgram +
                    " bind def usertime " + std::to_string(runs) +
                    " { 0.3 0.6 p pop } repeat usertime exch sub = quit' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return 0;
  double ms = 0;
  if (std::fscanf(f, "%lf", &ms) != 1) ms = 0;
  pclose(f);
  return ms * 1e6 / runs;
}

void BM_CalculatorFunction(benchmark::State& state) {
  Engine e;
  std::string program = kProgram;
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                 "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length " +
                                     std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t at = pdf.size();
  pdf += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  dataio::RandomAccessSourceRef src(
      e.app.heap.create<dataio::MemorySource>(&e.app.heap, reinterpret_cast<const uint8_t*>(pdf.data()),
                                              static_cast<uint32_t>(pdf.size())),
      &e.app.heap);
  pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(src);
  {
    graphics::FunctionRef f = graphics::Function::create(&e.app, set->document->loadObject(3, 0), 0);
    Fixed in[2] = {static_cast<Fixed>(0.3 * 65536), static_cast<Fixed>(0.6 * 65536)}, out[1];
    for (auto _ : state) {
      f->evaluate(in, out, false);
      benchmark::DoNotOptimize(out[0]);
    }
    state.counters["gs_ns_per_call"] = ghostscriptNanoseconds();
  }
  pdf::DocumentCacheSet::destroy(&e.app.heap, set);
}

BENCHMARK(BM_CalculatorFunction);

}  // namespace

BENCHMARK_MAIN();
