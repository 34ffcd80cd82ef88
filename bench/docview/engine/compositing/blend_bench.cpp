// Pixels per second of every blend mode's node over one row of random
// premultiplied RGB pixels (alpha and colour planes), side by side with
// pixman compositing the same pixels (a8r8g8b8) with the same operator.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "engine/compositing/blend_mode.h"
#include "engine/content/color_space.h"
#include "engine/runtime/thread.h"

namespace {

using namespace lumora;

constexpr int32_t kWidth = 4096;

const pixman_op_t kOps[16] = {
    PIXMAN_OP_OVER,        PIXMAN_OP_MULTIPLY,   PIXMAN_OP_SCREEN,         PIXMAN_OP_OVERLAY,
    PIXMAN_OP_DARKEN,      PIXMAN_OP_LIGHTEN,    PIXMAN_OP_COLOR_DODGE,    PIXMAN_OP_COLOR_BURN,
    PIXMAN_OP_HARD_LIGHT,  PIXMAN_OP_SOFT_LIGHT, PIXMAN_OP_DIFFERENCE,     PIXMAN_OP_EXCLUSION,
    PIXMAN_OP_HSL_HUE,     PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_COLOR, PIXMAN_OP_HSL_LUMINOSITY};

struct Pixels {
  std::vector<uint8_t> alpha, colour;
  explicit Pixels(uint32_t seed) : alpha(kWidth), colour(kWidth * 3) {
    std::mt19937 rng(seed);
    for (int32_t x = 0; x < kWidth; ++x) {
      alpha[x] = static_cast<uint8_t>(rng() % 256);
      for (int k = 0; k < 3; ++k) colour[x * 3 + k] = static_cast<uint8_t>(rng() % (alpha[x] + 1u));
    }
  }
};

void BM_Blend(benchmark::State& state) {
  const int32_t mode = static_cast<int32_t>(state.range(0));
  AppContext app;
  EngineLockScope lock(&app, 0, 65536, 16384);
  raster::RasterContext rc(&app);
  ArenaMark scope(rc.arena());
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  Pixels back(1), src(2);
  std::vector<uint8_t> outShape(kWidth), outAlpha(kWidth), outColour(kWidth * 3), shape(kWidth, 255);
  const IntRect rect{0, 0, kWidth, 1};
  const raster::PlaneLayout single{-1, 0, 0, 1, kWidth, 0};
  const raster::PlaneLayout triple{3, 0, 1, 3, kWidth * 3, 0};
  const raster::PlaneDescriptor bA{back.alpha.data(), &rect, &single},
      bC{back.colour.data(), &rect, &triple}, sS{shape.data(), &rect, &single},
      sA{src.alpha.data(), &rect, &single}, sC{src.colour.data(), &rect, &triple},
      oS{outShape.data(), &rect, &single}, oA{outAlpha.data(), &rect, &single},
      oC{outColour.data(), &rect, &triple};
  const raster::PlaneSet out{rc.cursorFor(&oS), rc.cursorFor(&oA), rc.cursorFor(&oC)};
  raster::PixelSource* node = transparency::BlendModeTable::objectFor(&rc, mode)->createNode(
      rect, transparency::BlendSpace{rgb.get(), &rc}, out,
      rc.createBufferSource(rect, &sS, &bA, &bC), rc.createBufferSource(rect, &sS, &sA, &sC));
  for (auto _ : state) {
    for (int32_t x = 0; x < kWidth;) x = node->prepareRun(x, kWidth);
    benchmark::DoNotOptimize(outColour[kWidth / 2]);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Pixman(benchmark::State& state) {
  const int32_t mode = static_cast<int32_t>(state.range(0));
  Pixels back(1), src(2);
  std::vector<uint32_t> dst(kWidth), dstInit(kWidth), source(kWidth);
  for (int32_t x = 0; x < kWidth; ++x) {
    auto argb = [](const Pixels& p, int32_t i) {
      return uint32_t(p.alpha[i]) << 24 | uint32_t(p.colour[i * 3]) << 16 |
             uint32_t(p.colour[i * 3 + 1]) << 8 | p.colour[i * 3 + 2];
    };
    dstInit[x] = argb(back, x);
    source[x] = argb(src, x);
  }
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, source.data(), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, dst.data(), kWidth * 4);
  for (auto _ : state) {
    // The destination is rewritten each time, as the node's output row is.
    state.PauseTiming();
    dst = dstInit;
    state.ResumeTiming();
    pixman_image_composite32(kOps[mode], s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, 1);
    benchmark::DoNotOptimize(dst[kWidth / 2]);
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.counters["pixels/s"] =
      benchmark::Counter(kWidth, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: the blend mode number, 1 Multiply to 15 Luminosity.
BENCHMARK(BM_Blend)->DenseRange(1, 15);
BENCHMARK(BM_Pixman)->DenseRange(1, 15);

}  // namespace
