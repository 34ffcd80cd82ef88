// Decode speed against ffmpeg on the same 300-frame x264 streams of
// camera-like content (a textured scene panned by an unsteady hand, with
// sensor noise) at 1280x720 and 1920x1080, baseline CAVLC and main CABAC, at
// video-call bit rates.
//
// Both sides are measured as frames per second between the first and the
// last picture: (N - 1) / (T_N - T_1), so that start-up and the first
// picture do not count. For the decoder T_k is the time picture k is
// announced (the fastest of three runs); ffmpeg (-threads 1, its default
// SIMD) runs once for all N pictures and once for the first only, and
// T_N - T_1 is the difference of the two run times (the fastest of three
// runs each). Counters: "fps", "ffmpeg_fps" and "ratio" (the goal is a ratio
// of at least 0.7).
#include <benchmark/benchmark.h>

#include <algorithm>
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

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr int kFfmpegRuns = 3;

bool Run(const std::string& cmd) { return system(cmd.c_str()) == 0; }

std::string TempPath(const std::string& name) {
  return "/tmp/hn_bench_" + std::to_string(getpid()) + "_" + name;
}

// The scene: a fractal texture larger than any picture, made on first use
// and removed at exit.
struct SceneFile {
  std::string path;
  bool tried = false;
  ~SceneFile() {
    if (!path.empty()) remove(path.c_str());
  }
} scene;

const std::string& Scene() {
  if (!scene.tried) {
    scene.tried = true;
    const std::string p = TempPath("scene.png");
    if (Run("convert -size 2560x1600 -seed 7 plasma:fractal -blur 0x1.5 '" + p + "' >/dev/null 2>&1")) scene.path = p;
  }
  return scene.path;
}

std::string MakeStream(const std::string& name, int w, int h, const std::string& args) {
  if (Scene().empty()) return "";
  const std::string path = TempPath(name + ".264");
  // Slow pan plus a small fast shake, then temporal noise.
  const std::string crop = "crop=" + std::to_string(w) + ":" + std::to_string(h) +
                           ":x='" + std::to_string((2560 - w) / 2) + "+" + std::to_string((2560 - w) / 3) +
                           "*sin(t*0.7)+8*sin(t*9)':y='" + std::to_string((1600 - h) / 2) + "+" +
                           std::to_string((1600 - h) / 3) + "*sin(t*0.45)+6*cos(t*11)'";
  const std::string cmd = "ffmpeg -nostdin -v error -loop 1 -framerate 30 -i '" + Scene() + "' -vf \"" + crop +
                          ",noise=alls=8:allf=t,format=yuv420p\" -frames:v " + std::to_string(kFrames) +
                          " -f yuv4mpegpipe - 2>/dev/null | x264 --quiet --demuxer y4m " + args + " -o '" + path +
                          "' - >/dev/null 2>&1";
  return Run(cmd) ? path : "";
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Fastest of a few runs of ffmpeg decoding the first `frames` pictures.
double FfmpegSeconds(const std::string& path, int frames) {
  const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -frames:v " +
                          std::to_string(frames) + " -f null - >/dev/null 2>&1";
  double best = 0;
  for (int i = 0; i < kFfmpegRuns; ++i) {
    const auto t0 = Clock::now();
    if (!Run(cmd)) return 0;
    const double s = Seconds(t0, Clock::now());
    if (i == 0 || s < best) best = s;
  }
  return best;
}

double FfmpegFps(const std::string& path) {
  const double span = FfmpegSeconds(path, kFrames) - FfmpegSeconds(path, 1);
  return span > 0 ? (kFrames - 1) / span : 0;
}

// Times of the pictures' announcements.
struct Timer : TLXVC::DecoderListener {
  TLXVC::IDecoder* d = nullptr;
  int64_t frames = 0;
  Clock::time_point first, last;
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    while (d->GetFrame(&p, -1) == 0) {
      last = Clock::now();
      if (frames++ == 0) first = last;
    }
    return 0;
  }
};

void Decode(benchmark::State& state, const char* name, int w, int h, const char* args) {
  const std::string path = MakeStream(name, w, h, args);
  if (path.empty()) {
    state.SkipWithError("x264, ffmpeg or ImageMagick not available");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const double ffmpegFps = FfmpegFps(path);
  remove(path.c_str());
  double fps = 0;  // of the fastest run, like ffmpeg's
  for (auto _ : state) {
    Timer t;
    TLXVC::IDecoder* d = TLXVC::CreateDecoder(&t, 3, nullptr);
    t.d = d;
    d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
    d->Flush();
    TLXVC::ReleaseDecoder(d);
    if (t.frames != kFrames) {
      state.SkipWithError("not every picture was decoded");
      return;
    }
    const double span = Seconds(t.first, t.last);
    if (span > 0) fps = std::max(fps, (t.frames - 1) / span);
  }
  state.counters["fps"] = fps;
  state.counters["ffmpeg_fps"] = ffmpegFps;
  state.counters["ratio"] = ffmpegFps > 0 ? fps / ffmpegFps : 0;
}

// Video-call rates: 1.5 Mbit/s at 720p, 3 Mbit/s at 1080p.
BENCHMARK_CAPTURE(Decode, cavlc_1280x720, "cavlc_720p", 1280, 720, "--profile baseline --bitrate 1500")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Decode, cavlc_1920x1080, "cavlc_1080p", 1920, 1080, "--profile baseline --bitrate 3000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Decode, cabac_1280x720, "cabac_720p", 1280, 720, "--profile main --bframes 0 --bitrate 1500")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Decode, cabac_1920x1080, "cabac_1080p", 1920, 1080, "--profile main --bframes 0 --bitrate 3000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
