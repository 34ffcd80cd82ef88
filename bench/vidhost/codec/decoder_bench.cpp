// Decode speed in frames per second on x264-made CAVLC and CABAC streams at
// 320x240 and 1280x720, with ffmpeg -threads 1 on the same stream as the
// yardstick (counter "ffmpeg_fps"; the goal is fps >= 0.7 x ffmpeg_fps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/interface/codec.h"

namespace {

constexpr int kFrames = 30;

std::string MakeStream(const std::string& name, int w, int h, const std::string& args) {
  const std::string path = "/tmp/hn_bench_" + std::to_string(getpid()) + "_" + name + ".264";
  const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                          std::to_string(h) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                          " -pix_fmt yuv420p -f yuv4mpegpipe - 2>/dev/null | x264 --quiet --demuxer y4m --threads 1 " +
                          args + " -o '" + path + "' - >/dev/null 2>&1";
  return system(cmd.c_str()) == 0 ? path : "";
}

double FfmpegFps(const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f null - >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return 0.0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s > 0 ? kFrames / s : 0.0;
}

struct Counter : TLXVC::DecoderListener {
  TLXVC::IDecoder* d = nullptr;
  int64_t frames = 0;
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    while (d->GetFrame(&p, -1) == 0) ++frames;
    return 0;
  }
};

void Decode(benchmark::State& state, const char* name, int w, int h, const char* args) {
  const std::string path = MakeStream(name, w, h, args);
  if (path.empty()) {
    state.SkipWithError("x264 or ffmpeg not available");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const double ref = FfmpegFps(path);
  remove(path.c_str());
  int64_t frames = 0;
  for (auto _ : state) {
    Counter c;
    TLXVC::IDecoder* d = TLXVC::CreateDecoder(&c, 3, nullptr);
    c.d = d;
    d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
    d->Flush();
    TLXVC::ReleaseDecoder(d);
    frames += c.frames;
  }
  if (frames == 0) {
    state.SkipWithError("no pictures decoded (stream not supported)");
    return;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["ffmpeg_fps"] = ref;
}

BENCHMARK_CAPTURE(Decode, cavlc_320x240, "cavlc_qvga", 320, 240, "--profile baseline --ref 3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, cavlc_1280x720, "cavlc_720p", 1280, 720, "--profile baseline --ref 3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, cabac_320x240, "cabac_qvga", 320, 240, "--profile main --bframes 0 --ref 3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, cabac_1280x720, "cabac_720p", 1280, 720, "--profile main --bframes 0 --ref 3")
    ->Unit(benchmark::kMillisecond);

}  // namespace
