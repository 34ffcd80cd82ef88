// Decoding speed of a 300-dpi A4 page (2480 x 3508) coded as one generic
// region and as a text region over a large symbol dictionary, in megapixels
// per second. The same streams are also decoded by the jbig2dec tool, when
// installed, for comparison (its figure includes starting the process and
// writing its output file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "../../../tests/docview/jbig2/jbig2_encoder.h"
#include "jbig2/jbig2.h"
#include "jbig2/memory.h"

namespace {

// Draws one page of random glyph shapes, encodes it both ways and times decoding by the library
// and by the tool. The streams are built once, on first use, from a fixed seed, so within a run
// the benchmarks share the same data. The text form is split in two: globals holding the symbol
// dictionary, and a page stream that refers to it. The rates are all based on the same page size,
// so the library's and the tool's can be compared directly.
constexpr uint32_t kWidth = 2480, kHeight = 3508;

// The generic stream stands alone, while the text stream can't be decoded without its globals.
struct Streams {
  jbig2enc::Bytes genericStream;
  jbig2enc::Bytes textGlobals;
  jbig2enc::Bytes textStream;
};

jbig2enc::Image glyph(std::mt19937& rng, uint32_t w, uint32_t h) {
  jbig2enc::Image g(w, h);
  // Strokes: a few thick line segments, like letter shapes.
  for (int s = 0; s < 3; ++s) {
    int x0 = int(rng() % w), y0 = int(rng() % h), x1 = int(rng() % w), y1 = int(rng() % h);
    // Walks the segment in 33 points, both ends included: from x0 = 2 to x1 = 18, step 8 gives 2 +
    // 16 * 8 / 32 = 6. Each point is drawn as a 3 x 3 dab, which at an edge can reach one pixel
    // outside the image, such as x = -1.
    for (int t = 0; t <= 32; ++t) {
      int x = x0 + (x1 - x0) * t / 32, y = y0 + (y1 - y0) * t / 32;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) g.set(x + dx, y + dy, 1);
    }
  }
  return g;
}

const Streams& streams() {
  static const Streams s = [] {
    Streams out;
    std::mt19937 rng(1);
    // 2000 distinct symbols in heights 20..44.
    std::vector<jbig2enc::Image> syms;
    // Widths run from 14 to 33 and heights from 20 to 44; the spacing of the page below depends on
    // these limits.
    for (int i = 0; i < 2000; ++i) syms.push_back(glyph(rng, 14 + rng() % 20, 20 + rng() % 25));
    // A symbol dictionary is coded in classes of increasing height. Sorting must come before the
    // page is laid out, because instances refer to symbols by their index.
    std::stable_sort(syms.begin(), syms.end(),
                     [](const jbig2enc::Image& a, const jbig2enc::Image& b) { return a.height < b.height; });
    jbig2enc::Image page(kWidth, kHeight);
    std::vector<jbig2enc::Instance> inst;
    // Lines are 52 pixels apart and symbols at most 44 high, so lines never overlap. The last of
    // the 61 lines starts at 3270.
    for (int32_t y = 150; y + 50 < int32_t(kHeight) - 150; y += 52) {
      int32_t x = 150;
      // The 40 pixels kept free are more than the widest symbol, so none crosses the right margin.
      while (x + 40 < int32_t(kWidth) - 150) {
        uint32_t id = rng() % syms.size();
        // Each symbol is both listed as an instance and drawn into the page, which makes the two
        // streams describe the same picture.
        inst.push_back({id, x, y});
        const auto& g = syms[id];
        for (uint32_t yy = 0; yy < g.height; ++yy)
          for (uint32_t xx = 0; xx < g.width; ++xx)
            if (g.at(xx, yy)) page.set(x + int32_t(xx), y + int32_t(yy), 1);
        // The gap is 3 to 5 pixels, with 14 more about one time in seven, like the space between
        // words.
        x += int32_t(g.width) + 3 + int32_t(rng() % 3) + (rng() % 7 == 0 ? 14 : 0);
      }
    }
    jbig2enc::GenericOptions o;
    // Typical prediction lets a row equal to the one above be coded in a single decision, which
    // makes the blank margins and line gaps cheap.
    o.tpgdon = true;
    jbig2enc::nominalAt(o);
    out.genericStream = jbig2enc::segment(0, 48, {}, 1, jbig2enc::pageInfoData(kWidth, kHeight));
    auto g = jbig2enc::segment(1, 38, {}, 1, jbig2enc::genericRegionData(page, 0, 0, 0, o));
    out.genericStream.insert(out.genericStream.end(), g.begin(), g.end());
    out.textGlobals = jbig2enc::segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms, 0));
    // Numbering starts at 1 because the dictionary in the globals is segment 0, and the text
    // region names it in its list {0}. The dictionary is given page 0, meaning that it belongs to
    // no single page.
    out.textStream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(kWidth, kHeight));
    auto t = jbig2enc::segment(2, 6, {0}, 1, jbig2enc::textRegionData(kWidth, kHeight, syms, inst));
    out.textStream.insert(out.textStream.end(), t.begin(), t.end());
    return out;
  }();
  return s;
}

// Decodes one stream from scratch. Empty globals are passed as null with length 0, and a result of
// the wrong size counts as a failure.
void decodeOnce(benchmark::State& state, const jbig2enc::Bytes& globals, const jbig2enc::Bytes& stream) {
  jbig2::ScopedDecode scope;
  jbig2::Segment** segs = nullptr;
  uint32_t count = 0, w = 0, h = 0;
  uint8_t* bits = nullptr;
  int r = jbig2::decodeImage(globals.empty() ? nullptr : globals.data(), uint32_t(globals.size()), stream.data(),
                             uint32_t(stream.size()), 0, &segs, &count, &bits, &w, &h);
  if (r != 0 || w != kWidth || h != kHeight) state.SkipWithError("decode failed");
  benchmark::DoNotOptimize(bits);
}

// One decode is 2480 * 3508 pixels, about 8.7 megapixels, so 100 decodes in one second show as 870
// MPix/s.
void setRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GenericRegionPage(benchmark::State& state) {
  const Streams& s = streams();
  for (auto _ : state) decodeOnce(state, {}, s.genericStream);
  setRate(state);
  state.counters["bytes"] = double(s.genericStream.size());
}
BENCHMARK(BM_GenericRegionPage)->Unit(benchmark::kMillisecond);

void BM_TextRegionPage(benchmark::State& state) {
  const Streams& s = streams();
  // The globals are passed in again each time, so the dictionary's cost is part of the figure.
  for (auto _ : state) decodeOnce(state, s.textGlobals, s.textStream);
  setRate(state);
  state.counters["bytes"] = double(s.textGlobals.size() + s.textStream.size());
}
BENCHMARK(BM_TextRegionPage)->Unit(benchmark::kMillisecond);

// The same streams through the jbig2dec tool.
void runTool(benchmark::State& state, const jbig2enc::Bytes& globals, const jbig2enc::Bytes& stream) {
  // Tested first, so that nothing is written to /tmp when the tool is missing.
  if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0) {
    state.SkipWithError("jbig2dec is not installed");
    return;
  }
  auto write = [](const std::string& path, const jbig2enc::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  };
  const std::string dir = "/tmp";
  write(dir + "/jbig2_bench_g.bin", globals);
  write(dir + "/jbig2_bench_p.bin", stream);
  // -e tells the tool that the streams are embedded and have no file header. The globals must come
  // before the page, and are left out when empty.
  std::string cmd = "jbig2dec -q -e -t pbm -o /dev/null " +
                    (globals.empty() ? std::string() : dir + "/jbig2_bench_g.bin ") + dir + "/jbig2_bench_p.bin";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("jbig2dec failed");
  }
  setRate(state);
}

void BM_GenericRegionPage_jbig2dec(benchmark::State& state) { runTool(state, {}, streams().genericStream); }
BENCHMARK(BM_GenericRegionPage_jbig2dec)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextRegionPage_jbig2dec(benchmark::State& state) {
  runTool(state, streams().textGlobals, streams().textStream);
}
// Decoding happens in a child process, so the rate has to be taken from wall time.
BENCHMARK(BM_TextRegionPage_jbig2dec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
