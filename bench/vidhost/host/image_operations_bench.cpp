// Megapixels per second (of the larger picture) of the image operations the
// producer and the renderers use, beside ffmpeg doing the same work on one
// thread: swscale for the conversions and scalings (nearest sample), the
// hflip and transpose filters for mirrors and turns. ffmpeg's figure is
// measured with SIMD off (-cpuflags 0) and on; its fixed cost (reading and
// writing the raw frames) is taken out with a run that converts nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "host/image_operations.h"

namespace {

constexpr int kFfmpegFrames = 400;

std::string Dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/vhimgbench_XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  return dir;
}

double RunSeconds(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  if (system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ffmpeg's megapixels per second for one frame of testsrc2 in inFmt at
// w x h through the filters (the first is the work, the second the baseline).
double FfmpegMpps(const char* inFmt, int w, int h, const std::string& work, const std::string& outFmt, bool simd,
                  double megapixels) {
  static std::map<std::string, double> cache;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string key = std::string(inFmt) + size + work + outFmt + (simd ? "simd" : "");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const std::string src = Dir() + "/" + inFmt + size + ".raw";
  if (access(src.c_str(), R_OK) != 0) {
    system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " + inFmt +
            " -f rawvideo " + src)
               .c_str());
  }
  const std::string head = std::string("ffmpeg -nostdin -v error -threads 1 -filter_threads 1 ") +
                           (simd ? "" : "-cpuflags 0 ") + "-stream_loop -1 -f rawvideo -pix_fmt " + inFmt + " -s " +
                           size + " -i " + src + " -frames:v " + std::to_string(kFfmpegFrames);
  const double t = RunSeconds(head + " -vf " + work + " -pix_fmt " + outFmt + " -f null - >/dev/null 2>&1");
  const double base = RunSeconds(head + " -vf null -pix_fmt " + inFmt + " -f null - >/dev/null 2>&1");
  const double mpps = t > base && base >= 0 ? kFfmpegFrames * megapixels / (t - base) : 0;
  cache[key] = mpps;
  return mpps;
}

struct Picture {
  Picture(int32_t type, int w, int h) : format(type, w, h), bytes(static_cast<size_t>(format.size)) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 640);
  }
  ImageDescriptor d() { return ImageDescriptor(format, bytes.data()); }
  ImageFormat format;
  std::vector<uint8_t> bytes;
};

using Op = bool (*)(ImageOperations&, const ImageDescriptor&, const ImageDescriptor&);

void Run(benchmark::State& state, int level, int32_t inType, int iw, int ih, int32_t outType, int ow, int oh, Op op,
         const char* ffIn, const std::string& ffWork, const char* ffOut) {
  auto ops = GetImageOperations(level);
  Picture in(inType, iw, ih), out(outType, ow, oh);
  const ImageDescriptor a = in.d(), b = out.d();
  for (auto _ : state) {
    op(*ops, a, b);
    benchmark::DoNotOptimize(out.bytes.data());
    benchmark::ClobberMemory();
  }
  const double mp = std::max(iw * ih, ow * oh) / 1e6;
  state.counters["MPps"] = benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate);
  const double plain = FfmpegMpps(ffIn, iw, ih, ffWork, ffOut, false, mp);
  const double simd = FfmpegMpps(ffIn, iw, ih, ffWork, ffOut, true, mp);
  state.counters["ffmpeg_MPps"] = plain;
  state.counters["ffmpeg_simd_MPps"] = simd;
}

#define OP(expr) [](ImageOperations& o, const ImageDescriptor& i, const ImageDescriptor& u) { return expr; }

void BM_Copy_NV21_I420_640x480(benchmark::State& s) {
  Run(s, 1, NV21ImageType, 640, 480, I420ImageType, 640, 480, OP(o.Copy_NV21_I420(i, u)), "nv21", "format=yuv420p",
      "yuv420p");
}
void BM_Copy_NV21_I420_320x240(benchmark::State& s) {
  Run(s, 1, NV21ImageType, 320, 240, I420ImageType, 320, 240, OP(o.Copy_NV21_I420(i, u)), "nv21", "format=yuv420p",
      "yuv420p");
}
void BM_Scale2x1_640x480(benchmark::State& s) {
  Run(s, 1, I420ImageType, 640, 480, I420ImageType, 320, 240, OP(o.Scale2x1_I420_I420(i, u)), "yuv420p",
      "scale=320:240:flags=neighbor", "yuv420p");
}
void BM_Scale5x2_640x480(benchmark::State& s) {
  Run(s, 1, I420ImageType, 640, 480, I420ImageType, 256, 192, OP(o.Scale5x2_I420_I420(i, u)), "yuv420p",
      "scale=256:192:flags=neighbor", "yuv420p");
}
void BM_Scale4x1_640x480(benchmark::State& s) {
  Run(s, 1, I420ImageType, 640, 480, I420ImageType, 160, 120, OP(o.Scale4x1_I420_I420(i, u)), "yuv420p",
      "scale=160:120:flags=neighbor", "yuv420p");
}
void BM_Mirror_NV21_I420_640x480(benchmark::State& s) {
  Run(s, 1, NV21ImageType, 640, 480, I420ImageType, 640, 480, OP(o.FlipHorizontally_NV21_I420(i, u)), "nv21",
      "format=yuv420p,hflip", "yuv420p");
}
void BM_QuarterTurn_I420_640x480(benchmark::State& s) {
  Run(s, 1, I420ImageType, 640, 480, I420ImageType, 640, 480, OP(o.CropRotate_I420_I420(i, u, 0)), "yuv420p",
      "crop=480:480,transpose=clock", "yuv420p");
}
void BM_HalfTurn_I420_320x240(benchmark::State& s) {
  Run(s, 1, I420ImageType, 320, 240, I420ImageType, 320, 240, OP(o.CropRotate_I420_I420(i, u, 1)), "yuv420p",
      "hflip,vflip", "yuv420p");
}
void BM_Copy_I420_RGB565_fixed_320x240(benchmark::State& s) {
  Run(s, 2, I420ImageType, 320, 240, RGB565ImageType, 320, 240, OP(o.Copy_I420_RGB565(i, u)), "yuv420p", "null",
      "rgb565le");
}
void BM_Copy_I420_RGB565_fixed_640x480(benchmark::State& s) {
  Run(s, 2, I420ImageType, 640, 480, RGB565ImageType, 640, 480, OP(o.Copy_I420_RGB565(i, u)), "yuv420p", "null",
      "rgb565le");
}
void BM_Copy_I420_RGB565_dithered_320x240(benchmark::State& s) {
  Run(s, 1, I420ImageType, 320, 240, RGB565ImageType, 320, 240, OP(o.Copy_I420_RGB565(i, u)), "yuv420p", "null",
      "rgb565le");
}
void BM_Scale2x5_RGB565_320x192(benchmark::State& s) {
  Run(s, 1, I420ImageType, 320, 192, RGB565ImageType, 800, 480, OP(o.Scale2x5_I420_RGB565(i, u)), "yuv420p",
      "scale=800:480:flags=neighbor", "rgb565le");
}
void BM_Scale1x5_RGB565_160x96(benchmark::State& s) {
  Run(s, 1, I420ImageType, 160, 96, RGB565ImageType, 800, 480, OP(o.Scale1x5_I420_RGB565(i, u)), "yuv420p",
      "scale=800:480:flags=neighbor", "rgb565le");
}

BENCHMARK(BM_Copy_NV21_I420_640x480);
BENCHMARK(BM_Copy_NV21_I420_320x240);
BENCHMARK(BM_Scale2x1_640x480);
BENCHMARK(BM_Scale5x2_640x480);
BENCHMARK(BM_Scale4x1_640x480);
BENCHMARK(BM_Mirror_NV21_I420_640x480);
BENCHMARK(BM_QuarterTurn_I420_640x480);
BENCHMARK(BM_HalfTurn_I420_320x240);
BENCHMARK(BM_Copy_I420_RGB565_fixed_320x240);
BENCHMARK(BM_Copy_I420_RGB565_fixed_640x480);
BENCHMARK(BM_Copy_I420_RGB565_dithered_320x240);
BENCHMARK(BM_Scale2x5_RGB565_320x192);
BENCHMARK(BM_Scale1x5_RGB565_160x96);

}  // namespace
