// Motion search speed: integer search with partition minima plus sub-sample
// refinement of every macroblock of 640x480 camera-like frames (a panning,
// noisy test pattern), in macroblocks per second at SPEED 9 and SPEED 0.
// The yardstick is ffmpeg's mestimate filter (method umh, 16x16 blocks,
// search parameter 16, one thread) on the same frames: counter "ffmpeg_mbps";
// the goal is mbps >= ffmpeg_mbps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/common/codec_context.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/motion_search.h"
#include "codec/encoder/subpel_refine.h"
#include "codec/kernels/dsp_table.h"

namespace {

// kPad is the border on each side of a reference plane, which makes its stride 640 + 2 * 32 = 704.
constexpr int kW = 640, kH = 480, kFrames = 10, kPad = 32;

// MakeFrames writes this file, FfmpegMbps reads it and BM_MotionSearch removes it; the process id
// keeps parallel runs apart.
std::string FramesPath() { return "/tmp/hn_bench_" + std::to_string(getpid()) + "_me.yuv"; }

// Raw I420 frames; empty when ffmpeg is missing.
std::vector<uint8_t> MakeFrames() {
  const std::string path = FramesPath();
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=800x600:rate=30 -vf "
                          "\"crop=640:480:'40+30*sin(t*2)':'20+t*40',noise=alls=6:allf=t\" -frames:v " +
                          std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo '" + path + "' 2>/dev/null";
  std::vector<uint8_t> out;
  if (system(cmd.c_str()) != 0) return out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  out.resize(static_cast<size_t>(kW * kH * 3 / 2) * kFrames);
  // Cut to the bytes really read, at 460800 per frame, so the caller can tell from the size how
  // many frames there are.
  out.resize(fread(out.data(), 1, out.size(), f));
  fclose(f);
  return out;
}

// Times the whole ffmpeg process, its start-up and file reading included. The file from MakeFrames
// must still exist; a failed run gives 0.
double FfmpegMbps() {
  const std::string path = FramesPath();
  const auto t0 = std::chrono::steady_clock::now();
  const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv420p -s 640x480 -i '" +
                          path + "' -vf mestimate=method=umh:mb_size=16:search_param=16 -f null - >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return 0.0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Ten frames make nine pairs of 40 * 30 macroblocks, 10800 in all, so a run of 0.5 s gives 21600
  // per second.
  return s > 0 ? (kW / 16) * (kH / 16) * (kFrames - 1) / s : 0.0;
}

// One reference picture as four bordered planes of equal stride: plane 0 holds the luma samples,
// planes 1 to 3 the half-sample positions derived from it.
struct Reference {
  Reference() : stride(kW + 2 * kPad) {
    for (auto& b : buf) b.assign(static_cast<size_t>(stride) * (kH + 2 * kPad), 0);
  }
  // Address of picture sample (0, 0), 32 * 704 + 32 = 22560 bytes into the buffer, so coordinates
  // down to -32 still fall inside it.
  uint8_t* At(int p) { return buf[p].data() + static_cast<intptr_t>(kPad) * stride + kPad; }
  void Load(const uint8_t* luma) {
    for (int y = 0; y < kH; ++y) memcpy(At(0) + y * stride, luma + y * kW, kW);
    // The border is filled before the half-sample planes are made, because interpolation at the
    // picture's edge needs samples beyond it and would otherwise meet the constructor's zeros.
    TLXVC::PadPlane(At(0), kW, kH, 16, 16, stride);
    TLXVC::HalfPelPlaneSet s = {At(0), At(1), At(2), At(3)};
    TLXVC::InitializedDsp().halfPelPlanes(&s, kW, kH, stride);
  }
  int32_t stride;
  std::vector<uint8_t> buf[4];
};

void BM_MotionSearch(benchmark::State& state) {
  static const std::vector<uint8_t> frames = MakeFrames();
  // The order of these statics matters: the frames are written, then ffmpeg reads the file, then
  // it is removed. They run once, and both speeds share the results.
  static const double ffmpeg = frames.empty() ? 0.0 : FfmpegMbps();
  // The frames are held in memory from here on: their file goes.
  static const int removed = remove(FramesPath().c_str());
  (void)removed;
  // At least two whole frames are needed, since each search pairs a frame with the one before it.
  if (frames.size() < static_cast<size_t>(kW * kH * 3 / 2) * 2) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  const int32_t speed = static_cast<int32_t>(state.range(0));
  const size_t frameBytes = static_cast<size_t>(kW * kH * 3 / 2);
  const int count = static_cast<int>(frames.size() / frameBytes);
  std::vector<Reference> refs(static_cast<size_t>(count));
  // The references are made before the timed loop, so padding and half-sample interpolation are
  // not part of the measured rate.
  for (int i = 0; i < count; ++i) refs[static_cast<size_t>(i)].Load(frames.data() + i * frameBytes);
  TLXVC::SeqParamSet sps;
  memset(&sps, 0, sizeof(sps));
  // Vector limits as powers of two in quarter samples: 1024 / 4 = 256 samples across and 512 / 4 =
  // 128 down.
  sps.vui.log2_max_mv_length_horizontal = 10;
  sps.vui.log2_max_mv_length_vertical = 9;
  TLXVC::CodecContext ctx;
  ctx.sps = &sps;
  ctx.width = kW;
  ctx.height = kH;
  ctx.stride = refs[0].stride;
  TLXVC::MotionSearchState st;
  memset(&st, 0, sizeof(st));
  st.Init(&ctx);
  const int32_t level = TLXVC::SearchLevelForSpeed(speed);
  const int32_t lambda = 58;  // QP 24
  // Sixteen rows at a stride of 32, of which the macroblock fills the left 16 bytes.
  alignas(64) uint8_t src[16 * 32];
  const TLXVC::DspTable& dsp = TLXVC::InitializedDsp();
  int64_t mbs = 0;
  for (auto _ : state) {
    for (int f = 1; f < count; ++f) {
      Reference& ref = refs[static_cast<size_t>(f - 1)];
      const uint8_t* cur = frames.data() + f * frameBytes;
      // One x, y pair per macroblock column, zero for the top row, so no vector carries over from
      // another frame.
      std::vector<int16_t> above(kW / 16 * 2, 0);
      for (int my = 0; my < kH / 16; ++my) {
        int16_t leftX = 0, leftY = 0;
        for (int mx = 0; mx < kW / 16; ++mx) {
          dsp.copy[2](src, 32, cur + (16 * my) * kW + 16 * mx, kW, 16);
          st.SetWindow(16 * mx, 16 * my);
          // The minima restart at high values for each macroblock; otherwise a low SAD from the
          // previous one could win.
          for (int i = 0; i < 8; ++i) st.partitionSad[i] = 0x7FFF;
          st.min16x16Sad = 0x7FFFFFF;
          // Clearing the low two bits leaves a whole-sample start for the integer search: 13
          // becomes 12 and -5 becomes -8. The predictor below keeps the full value.
          st.candidates[0][0] = leftX & ~3;
          st.candidates[0][1] = leftY & ~3;
          st.candidates[1][0] = above[2 * mx] & ~3;
          st.candidates[1][1] = above[2 * mx + 1] & ~3;
          st.candidates[2][0] = st.candidates[2][1] = 0;
          st.candidateCount = 3;
          st.predX = leftX;
          st.predY = leftY;
          // The integer search comes first: the refinement below works on the same state and is
          // handed its bestCost.
          st.SearchWithPartitions(ref.At(0) + (16 * my) * ref.stride + 16 * mx, src, lambda, level);
          TLXVC::RefineBlock rb{};
          rb.speed = speed;
          rb.search = &st;
          rb.srcY = src;
          rb.mbX = mx;
          rb.mbY = my;
          rb.planeStride = ref.stride;
          rb.planes = {ref.At(0), ref.At(1), ref.At(2), ref.At(3)};
          rb.metricKind = speed == 0 ? 1 : 0;
          rb.lambda = lambda;
          TLXVC::RefineSubsample(rb, 0, 0, 16, 16, st.bestCost);
          leftX = st.bestX;
          leftY = st.bestY;
          // Column mx was already read for this row, so it can now be replaced for the row below;
          // columns further right still hold the vectors from above.
          above[2 * mx] = st.bestX;
          above[2 * mx + 1] = st.bestY;
          ++mbs;
        }
      }
    }
  }
  st.Release();
  // kIsRate divides the total by the elapsed time, which UseRealTime makes wall-clock time, as in
  // FfmpegMbps.
  state.counters["mbps"] = benchmark::Counter(static_cast<double>(mbs), benchmark::Counter::kIsRate);
  state.counters["ffmpeg_mbps"] = ffmpeg;
}

BENCHMARK(BM_MotionSearch)->Arg(9)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
