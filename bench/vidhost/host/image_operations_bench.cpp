// Megapixels per second of the image operations the producer and the
// renderers use, each beside ffmpeg's swscale doing the same conversion or
// nearest-sample scaling on one thread: "/plain" with swscale's SIMD off (as
// the host build runs plain code), "/simd" with it on. Megapixels count the
// larger of the two pictures, the same for both sides. Mirrors and turns
// have no swscale counterpart and run alone.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "host/image_operations.h"

namespace {

struct Picture {
  Picture(int32_t type, int w, int h) : format(type, w, h), bytes(static_cast<size_t>(format.size)) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 640);
  }
  ImageDescriptor d() { return ImageDescriptor(format, bytes.data()); }
  ImageFormat format;
  std::vector<uint8_t> bytes;
};

void Rate(benchmark::State& state, int iw, int ih, int ow, int oh) {
  const double mp = std::max(iw * ih, ow * oh) / 1e6;
  state.counters["MPps"] = benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate);
}

using Op = bool (*)(ImageOperations&, const ImageDescriptor&, const ImageDescriptor&);

void Ours(benchmark::State& state, int level, int32_t inType, int iw, int ih, int32_t outType, int ow, int oh, Op op) {
  auto ops = GetImageOperations(level);
  Picture in(inType, iw, ih), out(outType, ow, oh);
  const ImageDescriptor a = in.d(), b = out.d();
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(*ops, a, b));
    benchmark::ClobberMemory();
  }
  Rate(state, iw, ih, ow, oh);
}

// Plane pointers and strides of a picture as swscale takes them.
void Planes(Picture& p, uint8_t* data[4], int stride[4]) {
  const ImageDescriptor d = p.d();
  const ImageFormat& f = p.format;
  data[0] = f.type == RGB565ImageType ? d.base : d.plane0;
  data[1] = d.plane1;
  data[2] = d.plane2;
  data[3] = nullptr;
  stride[0] = f.stride0;
  stride[1] = f.stride1;
  stride[2] = f.stride2;
  stride[3] = 0;
}

AVPixelFormat Av(int32_t type) {
  return type == NV21ImageType ? AV_PIX_FMT_NV21 : type == RGB565ImageType ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_YUV420P;
}

// state.range(0): 0 plain, 1 SIMD.
void Swscale(benchmark::State& state, int32_t inType, int iw, int ih, int32_t outType, int ow, int oh) {
  av_force_cpu_flags(state.range(0) ? -1 : 0);
  SwsContext* sws = sws_getContext(iw, ih, Av(inType), ow, oh, Av(outType), SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("swscale refused the conversion");
    return;
  }
  Picture in(inType, iw, ih), out(outType, ow, oh);
  uint8_t *src[4], *dst[4];
  int ss[4], ds[4];
  Planes(in, src, ss);
  Planes(out, dst, ds);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sws_scale(sws, src, ss, 0, ih, dst, ds));
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
  av_force_cpu_flags(-1);
  Rate(state, iw, ih, ow, oh);
}

#define OP(expr) [](ImageOperations& o, const ImageDescriptor& i, const ImageDescriptor& u) { return expr; }

// One case: ours at a table level, then swscale plain and SIMD on the same sizes.
#define CASE(name, level, inType, iw, ih, outType, ow, oh, expr)                              \
  void BM_##name(benchmark::State& s) { Ours(s, level, inType, iw, ih, outType, ow, oh, OP(expr)); } \
  void BM_##name##_swscale(benchmark::State& s) { Swscale(s, inType, iw, ih, outType, ow, oh); } \
  BENCHMARK(BM_##name);                                                                       \
  BENCHMARK(BM_##name##_swscale)->ArgName("simd")->Arg(0)->Arg(1);

CASE(Copy_NV21_I420_640x480, 1, NV21ImageType, 640, 480, I420ImageType, 640, 480, o.Copy_NV21_I420(i, u))
CASE(Copy_NV21_I420_320x240, 1, NV21ImageType, 320, 240, I420ImageType, 320, 240, o.Copy_NV21_I420(i, u))
CASE(Scale2x1_640x480, 1, I420ImageType, 640, 480, I420ImageType, 320, 240, o.Scale2x1_I420_I420(i, u))
CASE(Scale4x1_640x480, 1, I420ImageType, 640, 480, I420ImageType, 160, 120, o.Scale4x1_I420_I420(i, u))
CASE(Scale5x2_640x480, 1, I420ImageType, 640, 480, I420ImageType, 256, 192, o.Scale5x2_I420_I420(i, u))
CASE(Copy_I420_RGB565_fixed_320x240, 2, I420ImageType, 320, 240, RGB565ImageType, 320, 240, o.Copy_I420_RGB565(i, u))
CASE(Copy_I420_RGB565_fixed_640x480, 2, I420ImageType, 640, 480, RGB565ImageType, 640, 480, o.Copy_I420_RGB565(i, u))
CASE(Copy_I420_RGB565_dithered_320x240, 1, I420ImageType, 320, 240, RGB565ImageType, 320, 240,
     o.Copy_I420_RGB565(i, u))
CASE(Scale2x5_RGB565_320x192, 1, I420ImageType, 320, 192, RGB565ImageType, 800, 480, o.Scale2x5_I420_RGB565(i, u))
CASE(Scale1x5_RGB565_160x96, 1, I420ImageType, 160, 96, RGB565ImageType, 800, 480, o.Scale1x5_I420_RGB565(i, u))

void BM_Mirror_NV21_I420_640x480(benchmark::State& s) {
  Ours(s, 1, NV21ImageType, 640, 480, I420ImageType, 640, 480, OP(o.FlipHorizontally_NV21_I420(i, u)));
}
void BM_QuarterTurn_NV21_I420_640x480(benchmark::State& s) {
  Ours(s, 1, NV21ImageType, 640, 480, I420ImageType, 640, 480, OP(o.CropRotate_NV21_I420(i, u, 0)));
}
void BM_HalfTurn_I420_320x240(benchmark::State& s) {
  Ours(s, 1, I420ImageType, 320, 240, I420ImageType, 320, 240, OP(o.CropRotate_I420_I420(i, u, 1)));
}
BENCHMARK(BM_Mirror_NV21_I420_640x480);
BENCHMARK(BM_QuarterTurn_NV21_I420_640x480);
BENCHMARK(BM_HalfTurn_I420_320x240);

}  // namespace
