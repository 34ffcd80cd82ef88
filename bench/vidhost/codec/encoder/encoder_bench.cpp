// Encode speed and quality against x264 on the same raw 300-frame clips
// (ffmpeg's testsrc2 at 320x240 and 640x480, 15 fps) at the host's rates:
// 300 and 800 kbit/s with a 500 ms rate buffer, Baseline, SPEED 9, 8, 7 (the
// default) and 5.
// x264 runs with --preset ultrafast --tune zerolatency --profile baseline
// --threads 1 --bitrate B --vbv-maxrate B --vbv-bufsize B/2, once with its
// assembly and once with --no-asm (the like-for-like figure for plain
// kernels); its own frames-per-second summary is taken, which counts reading
// its raw input. Our encoder runs in process and reads each picture from the
// same raw file inside the timed loop, as x264 does, on the kernel table the host
// builds for itself (this executable holds no benchmark that forces a
// level). On an x86-64 host that is the ARMv6 level: the plain kernels with
// the SAD kernels in portable lane arithmetic. It is the fastest level the
// host build has: the NEON level, compiled through SIMDe, encodes these
// clips at about 0.5 to 0.7 times its speed. Both streams are decoded by
// ffmpeg and compared with the raw input by its psnr filter. Counters: fps,
// psnr, kbps, x264_fps, x264_psnr, x264_kbps, x264_noasm_fps, ratio
// (fps / x264_fps; the goal is at least 1 at no worse PSNR) and level (the
// detected processor features >> 16: 1 for the ARMv6 level, 3 for NEON).
// X264Preset gives x264's own figures at two slower presets beside them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../bench_tools.h"
#include "codec/interface/codec.h"
#include "codec/kernels/dsp_table.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;

using bench_tools::Capture;
using bench_tools::ReadFile;
using bench_tools::TempPath;

// Average PSNR of a stream against the raw clip, from ffmpeg's psnr filter.
// The stream is decoded to raw pictures first, so that both inputs pair
// picture by picture whatever frame rate the stream announces.
double Psnr(const std::string& stream, const std::string& raw, const std::string& size) {
  const std::string decoded = TempPath("decoded.yuv");
  if (system(("ffmpeg -nostdin -v error -y -i '" + stream + "' -f rawvideo -pix_fmt yuv420p '" + decoded +
              "' >/dev/null 2>&1")
                 .c_str()) != 0)
    return 0;
  const std::string input = " -f rawvideo -pix_fmt yuv420p -s " + size + " -i ";
  const std::string t =
      Capture("ffmpeg -nostdin" + input + "'" + decoded + "'" + input + "'" + raw + "' -lavfi psnr -f null - 2>&1");
  remove(decoded.c_str());
  const size_t at = t.rfind("average:");
  return at == std::string::npos ? 0 : atof(t.c_str() + at + 8);
}

// Collects the stream.
struct Sink : TLXVC::EncoderListener {
  TLXVC::IEncoder* encoder = nullptr;
  std::vector<uint8_t> stream;
  int32_t OnNalReady() override {
    TLXVC::NalRecord nal;
    while (encoder->GetNalu(&nal) == 0) stream.insert(stream.end(), nal.data, nal.data + nal.length);
    return 0;
  }
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    while (encoder->GetFrame(&p) == 0) {
    }
    return 0;
  }
  int32_t OnInfoText(int32_t, const char*) override { return 0; }
};

// Frames per second x264 reports for the clip (the best of three runs),
// and its stream. The figure is that of its closing summary ("encoded N
// frames, F fps"): the progress lines before it give the rate so far, the
// first one after a single picture and x264's start-up.
double X264(const std::string& raw, const std::string& size, int kbps, bool asmOn, const std::string& out,
            const std::string& preset = "ultrafast") {
  const std::string cmd = "x264 --input-res " + size + " --fps 15 --preset " + preset + " --tune zerolatency " +
                          "--profile baseline --threads 1 --bitrate " + std::to_string(kbps) + " --vbv-maxrate " +
                          std::to_string(kbps) + " --vbv-bufsize " + std::to_string(kbps / 2) +
                          (asmOn ? "" : " --no-asm") + " -o '" + out + "' '" + raw + "' 2>&1";
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const std::string t = Capture(cmd);
    const size_t summary = t.rfind("encoded ");
    const size_t at = summary == std::string::npos ? summary : t.find("frames, ", summary);
    if (at != std::string::npos) best = std::max(best, atof(t.c_str() + at + 8));
  }
  return best;
}

// Writes the raw clip of the given size.
bool MakeClip(const std::string& size, const std::string& raw) {
  return system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=15 -frames:v " +
                 std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo '" + raw + "' >/dev/null 2>&1")
                    .c_str()) == 0;
}

void Encode(benchmark::State& state, int w, int h, int kbps, int speed) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string raw = TempPath("clip_" + size + ".yuv"), ours = TempPath("ours.264"),
                    theirs = TempPath("x264.264");
  if (!MakeClip(size, raw)) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  const std::vector<uint8_t> clip = ReadFile(raw);
  const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
  if (clip.size() < frameBytes * kFrames) {
    state.SkipWithError("short clip");
    return;
  }
  std::vector<uint8_t> frame(frameBytes);
  double fps = 0;
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    Sink sink;
    TLXVC::IEncoder* e = TLXVC::CreateEncoder(&sink, TLXVC::kTypeEncoder, nullptr);
    sink.encoder = e;
    const std::string keys = "WIDTH " + std::to_string(w) + " HEIGHT " + std::to_string(h) + " FPS 15 BITRATE " +
                             std::to_string(kbps) + " HRD_BUFFER_SIZE 500 H264_PROFILE baseline SPEED " +
                             std::to_string(speed);
    if (e->GetOptions()->ParseString(keys.c_str(), nullptr, 0) != 0 || e->Init() != 0) {
      state.SkipWithError("the encoder refused the settings");
      TLXVC::ReleaseEncoder(e);
      return;
    }
    FILE* in = fopen(raw.c_str(), "rb");
    if (!in) {
      state.SkipWithError("the clip cannot be read");
      TLXVC::ReleaseEncoder(e);
      return;
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      if (fread(frame.data(), 1, frameBytes, in) != frameBytes) break;
      TLXVC::InputPicture pic{};
      pic.y = frame.data();
      pic.u = pic.y + static_cast<size_t>(w) * h;
      pic.v = pic.u + static_cast<size_t>(w) * h / 4;
      pic.width = w;
      pic.height = h;
      pic.stride = w;
      pic.timeMs = static_cast<int64_t>(i) * 1000 / 15;
      pic.fourcc = TLXVC::kFourccI420;
      e->AddFrame(&pic);
    }
    e->FlushFrames();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    fclose(in);
    e->Uninit();
    TLXVC::ReleaseEncoder(e);
    if (s > 0) fps = std::max(fps, kFrames / s);
    stream.swap(sink.stream);
  }
  {
    std::ofstream f(ours, std::ios::binary);
    f.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  const double x264Fps = X264(raw, size, kbps, true, theirs);
  const double x264Kbps = static_cast<double>(ReadFile(theirs).size()) * 8 / (kFrames / 15.0) / 1000;
  const double x264Psnr = Psnr(theirs, raw, size);
  const double noAsmFps = X264(raw, size, kbps, false, theirs);
  state.counters["fps"] = fps;
  state.counters["psnr"] = Psnr(ours, raw, size);
  state.counters["kbps"] = static_cast<double>(stream.size()) * 8 / (kFrames / 15.0) / 1000;
  state.counters["x264_fps"] = x264Fps;
  state.counters["x264_psnr"] = x264Psnr;
  state.counters["x264_kbps"] = x264Kbps;
  state.counters["x264_noasm_fps"] = noAsmFps;
  state.counters["ratio"] = x264Fps > 0 ? fps / x264Fps : 0;
  state.counters["level"] = TLXVC::DetectCpuFeatures() >> 16;
  remove(raw.c_str());
  remove(ours.c_str());
  remove(theirs.c_str());
}

// x264 alone at its superfast and veryfast presets (otherwise the settings
// above), on the same clips and rates: its rate at the quality of our slower
// speeds, so that those can be compared with it at equal PSNR. Counters:
// x264_fps, x264_psnr, x264_kbps.
void X264Preset(benchmark::State& state, int w, int h, int kbps, const char* preset) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string raw = TempPath("clip_" + size + ".yuv"), theirs = TempPath("x264.264");
  if (!MakeClip(size, raw)) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  double fps = 0;
  for (auto _ : state) fps = X264(raw, size, kbps, true, theirs, preset);
  state.counters["x264_fps"] = fps;
  state.counters["x264_psnr"] = Psnr(theirs, raw, size);
  state.counters["x264_kbps"] = static_cast<double>(ReadFile(theirs).size()) * 8 / (kFrames / 15.0) / 1000;
  remove(raw.c_str());
  remove(theirs.c_str());
}

BENCHMARK_CAPTURE(Encode, speed9_320x240, 320, 240, 300, 9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed8_320x240, 320, 240, 300, 8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed7_320x240, 320, 240, 300, 7)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed5_320x240, 320, 240, 300, 5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed9_640x480, 640, 480, 800, 9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed8_640x480, 640, 480, 800, 8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed7_640x480, 640, 480, 800, 7)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Encode, speed5_640x480, 640, 480, 800, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool kPresets = [] {
  struct Clip {
    int w, h, kbps;
  };
  for (const char* preset : {"superfast", "veryfast"})
    for (const Clip c : {Clip{320, 240, 300}, Clip{640, 480, 800}})
      benchmark::RegisterBenchmark(("X264Preset/" + std::string(preset) + "_" + std::to_string(c.w) + "x" +
                                    std::to_string(c.h))
                                       .c_str(),
                                   X264Preset, c.w, c.h, c.kbps, preset)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  return true;
}();

}  // namespace
