// Megapixels per second (of the drawn page) drawing a 3000 x 2000 RGB image
// through the image renderer and the compositor onto a white page, at 0.3
// and 2.7 times and turned by 30 degrees, side by side with ImageMagick's
// single-threaded resize and rotation of the same image (convert -limit
// thread 1, its CPU time less that of reading the image alone).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/compositing/image_paint.h"
#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/runtime/thread.h"

namespace {

using namespace lumora;

constexpr int32_t kW = 3000, kH = 2000;

const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(static_cast<size_t>(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        uint8_t* p = &d[(static_cast<size_t>(y) * kW + x) * 3];
        p[0] = static_cast<uint8_t>(127 + 100 * std::sin(x / 37.0) * std::cos(y / 23.0));
        p[1] = static_cast<uint8_t>(x * 255 / kW);
        p[2] = static_cast<uint8_t>(127 + 120 * std::cos((x + 2 * y) / 51.0));
      }
    }
    return d;
  }();
  return data;
}

// Page size and matrix of a case: 0 is 0.3 times, 1 is 2.7 times, 2 is the
// image at its own size turned by 30 degrees about the page centre.
void placement(int which, int32_t* w, int32_t* h, Matrix* ctm) {
  const double f = which == 0 ? 0.3 : which == 1 ? 2.7 : 1.0;
  *w = static_cast<int32_t>(std::lround(kW * f));
  *h = static_cast<int32_t>(std::lround(kH * f));
  const double t = which == 2 ? M_PI / 6 : 0, cs = std::cos(t), sn = std::sin(t);
  const double cx = *w / 2.0, cy = *h / 2.0, W = *w, H = *h;
  auto fx = [](double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); };
  *ctm = Matrix{fx(W * cs), fx(W * sn), fx(H * sn), fx(-H * cs), fx(cx - cs * cx - sn * H + sn * cy),
                fx(cy - sn * cx + cs * H - cs * cy)};
}

void BM_DrawImage(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  int32_t w, h;
  Matrix ctm;
  placement(which, &w, &h, &ctm);
  AppContext app;
  EngineLockScope lock(&app, 0, 1 << 20, 1 << 16);
  std::vector<uint8_t> page(static_cast<size_t>(w) * h * 3);
  IntRect pageRect{0, 0, w, h};
  raster::PlaneLayout layout{3, 0, 1, 3, w * 3, 0};
  raster::PlaneDescriptor colour{page.data(), &pageRect, &layout};
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  for (auto _ : state) {
    std::fill(page.begin(), page.end(), 255);
    raster::RasterContext rc(&app);
    ArenaMark scope(rc.arena());
    raster::PlanePainter painter(&rc, nullptr, nullptr, &colour);
    imaging::ImageDescription desc;
    desc.width = kW;
    desc.height = kH;
    desc.bitsPerComponent = 8;
    desc.colorSpace.kind = graphics::kKindDirect;
    desc.colorSpace.object = rgb;
    desc.colorSpace.componentCount = 3;
    desc.checkColorSpace();
    imaging::MemoryImageRows rows(image().data(), kW * 3, kW, kH);
    raster::ImagePainting::paintMaskedImage(&rc, raster::ImageDrawTarget{pageRect, rgb.get()}, ctm, desc, &rows,
                                            nullptr, nullptr, nullptr, nullptr, &painter, nullptr);
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

std::string op_args(int which, int32_t w, int32_t h) {
  return which == 2 ? "-virtual-pixel white -distort SRT 30"
                    : "-filter Lanczos -resize " + std::to_string(w) + "x" + std::to_string(h) + "!";
}

// ImageMagick on the same image, one thread: page megapixels per second of
// CPU time.
void BM_ConvertSingleThread(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  int32_t w, h;
  Matrix ctm;
  placement(which, &w, &h, &ctm);
  char dir[] = "/tmp/imagebench.XXXXXX";
  if (mkdtemp(dir) == nullptr || access("/usr/bin/convert", X_OK) != 0) {
    state.SkipWithError("no scratch directory or no /usr/bin/convert");
    return;
  }
  const std::string in = std::string(dir) + "/in.ppm";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  std::fwrite(image().data(), 1, image().size(), f);
  std::fclose(f);
  // CPU seconds of one convert run (children's user and system time).
  auto cpuSeconds = [](const std::string& cmd) {
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    if (std::system(cmd.c_str()) != 0) return -1.0;
    getrusage(RUSAGE_CHILDREN, &after);
    auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
  };
  const std::string convert = "/usr/bin/convert -limit thread 1 '" + in + "' ";
  double op = 0, read = 0;
  for (auto _ : state) {
    op = cpuSeconds(convert + op_args(which, w, h) + " null: 2>/dev/null");
    read = cpuSeconds(convert + "null: 2>/dev/null");
  }
  if (std::system((std::string("rm -rf '") + dir + "'").c_str()) != 0 || op <= 0) {
    state.SkipWithError("convert failed");
    return;
  }
  // Page megapixels per CPU second of the operation (the read of the image
  // measured alone and taken off), and with the read included.
  state.counters["Mpx/s"] = op > read ? static_cast<double>(w) * h / 1e6 / (op - read) : 0;
  state.counters["with_read_Mpx/s"] = static_cast<double>(w) * h / 1e6 / op;
}
BENCHMARK(BM_ConvertSingleThread)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
