// Kernel families at the NEON level against the plain kernels, one block
// size per family, on random blocks; the host build runs the NEON kernels
// through the portable mapping onto the host's vector instructions.
//
// This executable also fills the process-wide kernel table with the NEON
// level before main, so the whole-decoder benchmark beside this file
// measures the decoder on the NEON kernels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/kernels/dsp_table.h"

namespace {

using TLXVC::DspTable;

// Times one kernel-table entry per benchmark on buffers prepared ahead of the timed loop. The
// benchmark argument goes through Level, which returns one of two tables separate from the shared
// one behind Dsp(). Blocks fills its test areas from a fixed seed, so both levels see the same
// bytes. Returned values go to DoNotOptimize and kernels that write pixels are followed by
// ClobberMemory, so the compiler cannot drop the work.
const bool kNeonForced = [] {
  TLXVC::BuildDspTable(&TLXVC::Dsp(), TLXVC::kCpuArmv6 | TLXVC::kCpuNeon);
  return true;
}();

// Each table is built once, on first use. The benchmarks call this before their loops, so building
// is not timed.
const DspTable& Level(int64_t neon) {
  static const DspTable plain = [] {
    DspTable t{};
    TLXVC::BuildDspTable(&t, 0);
    return t;
  }();
  static const DspTable fast = [] {
    DspTable t{};
    TLXVC::BuildDspTable(&t, TLXVC::kCpuArmv6 | TLXVC::kCpuNeon);
    return t;
  }();
  return neon ? fast : plain;
}

struct Blocks {
  Blocks() : data(64 * 64 * 4) {
    std::mt19937 rng(3);
    for (auto& v : data) v = static_cast<uint8_t>(rng());
  }
  // Skips 8 rows and 16 columns into area k, a margin for filters that read around the block:
  // At(1) is 4096 + 512 + 16 = 4624.
  uint8_t* At(int k) { return data.data() + 64 * 64 * k + 64 * 8 + 16; }
  std::vector<uint8_t> data;
};

void Label(benchmark::State& state) { state.SetLabel(state.range(0) ? "neon" : "plain"); }

void BM_Sad16x16(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  // The 3-byte shift gives the second block a different alignment from the first.
  for (auto _ : state) benchmark::DoNotOptimize(t.sad[2](b.At(0), 64, b.At(1) + 3, 64, 16));
  Label(state);
}

void BM_Satd16x16(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  for (auto _ : state) benchmark::DoNotOptimize(t.satd[2](b.At(0), 64, b.At(1) + 3, 64, 16));
  Label(state);
}

void BM_LumaMcCentre16x16(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  for (auto _ : state) {
    t.lumaMc[2](b.At(1), 64, b.At(2), 64, 2, 2, 16);
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_ChromaMc8x8(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  // Bilinear weights for an offset of 2/8 both ways: 6*6, 6*2, 2*6 and 2*2, which sum to 64.
  const uint8_t w[4] = {36, 12, 12, 4};
  for (auto _ : state) {
    t.chromaMc[2](b.At(0), b.At(1), 64, b.At(2), b.At(3), 64, w, 8);
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_ForwardQuant8x8(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  alignas(16) int16_t coef[64];
  for (auto _ : state) benchmark::DoNotOptimize(t.forwardQuant8x8(b.At(0), 64, b.At(1), 64, 26, 0, coef));
  Label(state);
}

void BM_DequantIdctAdd4x4(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  Blocks b;
  alignas(16) int16_t coef[16] = {12, -3, 2, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (auto _ : state) {
    t.dequantIdctAdd4x4(coef, nullptr, 28, b.At(0), 64, b.At(2), 64, 1);
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_DeblockLumaMb(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  std::vector<uint8_t> pic(64 * 48);
  std::mt19937 rng(5);
  // A ramp rising by 1 every 4 columns plus noise of 0 to 3 keeps adjacent samples at most 4
  // apart, under beta (8) and alpha (40), so the filter does not skip the edges.
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(100 + (i % 64) / 4 + rng() % 4);
  const uint8_t alpha[3] = {40, 40, 40}, beta[3] = {8, 8, 8};
  uint8_t bs[32];
  int8_t tc0[32];
  for (int i = 0; i < 32; ++i) {
    // Strengths 1 and 2 select the normal H.264 filter, which clips with tc0; 0 would skip the
    // edge and 4 would take the strong filter.
    bs[i] = static_cast<uint8_t>(i % 4 == 0 ? 2 : 1);
    tc0[i] = 2;
  }
  for (auto _ : state) {
    t.deblockLumaMb(pic.data() + 16 * 64 + 16, 64, alpha, beta, tc0, bs);
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_PlaneCopy640x480(benchmark::State& state) {
  const DspTable& t = Level(state.range(0));
  std::vector<uint8_t> a(640 * 480, 7), d(640 * 480);
  for (auto _ : state) {
    t.planeTransform(a.data(), d.data(), 640, 480, 640, 640, 0);
    benchmark::ClobberMemory();
  }
  Label(state);
}

BENCHMARK(BM_Sad16x16)->Arg(0)->Arg(1);
BENCHMARK(BM_Satd16x16)->Arg(0)->Arg(1);
BENCHMARK(BM_LumaMcCentre16x16)->Arg(0)->Arg(1);
BENCHMARK(BM_ChromaMc8x8)->Arg(0)->Arg(1);
BENCHMARK(BM_ForwardQuant8x8)->Arg(0)->Arg(1);
BENCHMARK(BM_DequantIdctAdd4x4)->Arg(0)->Arg(1);
BENCHMARK(BM_DeblockLumaMb)->Arg(0)->Arg(1);
BENCHMARK(BM_PlaneCopy640x480)->Arg(0)->Arg(1);

}  // namespace
