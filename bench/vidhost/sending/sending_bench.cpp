// The sending path: 300 camera frames (ffmpeg's testsrc2, 640x480 NV21)
// through the producer (crop, 2:1 scale to 320x240, encoder at SPEED 9 and
// 300 kbit/s) to call-2 frames written over a local socket to a peer that
// reads them. The producer's Java peer lives in an embedded JVM. Beside it,
// ffmpeg does the same crop and scale and sends libx264 (preset ultrafast,
// tune zerolatency, baseline, one thread, the same rate) as RTP to a UDP
// socket on 127.0.0.1 that this process reads, once with SIMD off
// (-cpuflags 0, asm=0: the like-for-like figure for our plain kernels) and
// once with it; its wall time comes from -benchmark.
// Both sides take the frames as fast as they can, stamped 1/15 s apart:
// ffmpeg from -r 15, ours from the runtime's test clock, which the loop
// moves on by 1/15 s before each frame (the producer's rate window and the
// encoder's rate control run on that clock, so they see a 15 fps camera and
// code every frame, as ffmpeg does). fps is the frame count over the time
// spent in the producer. Frames given on a real 15 fps schedule instead
// would leave the caches cold between frames and count that against us.
// Counters: fps, sent (call-2 frames that reached the peer), kbps and
// ffmpeg_kbps (the two streams' rates, from the call-2 frames and the RTP
// payloads), ffmpeg_fps (SIMD off), ffmpeg_simd_fps and ratio
// (fps / ffmpeg_fps; the goal is at least 1). Best of three rounds, each running ours and both ffmpeg forms
// one after the other, so that load changes hit all three alike.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <jni.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../bench_tools.h"
#include "host/java_object.h"
#include "host/producer.h"
#include "host/transport.h"
#include "host/video_host.h"
#include "host/video_rtp_client.h"
#include "runtime/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr int kBitrate = 37500;  // bytes a second: 300 kbit/s

using bench_tools::Capture;
using bench_tools::ReadFile;
using bench_tools::TempPath;

// The runtime's clock while our frames go through: microseconds the loop sets.
std::atomic<int64_t> g_cameraClockUs{0};
int64_t CameraClock() { return g_cameraClockUs.load(std::memory_order_relaxed); }

JavaVM* Vm() {
  static JavaVM* vm = [] {
    static std::string classPath = std::string("-Djava.class.path=") + HN_BENCH_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                              {const_cast<char*>("-Xmx64m"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    JavaVM* made = nullptr;
    JNIEnv* env = nullptr;
    return JNI_CreateJavaVM(&made, reinterpret_cast<void**>(&env), &args) == JNI_OK ? made : nullptr;
  }();
  return vm;
}

// A global reference to a new SendingPeer (null when the JVM is missing).
jobject NewPeer(JavaVM* vm) {
  JNIEnv* env = nullptr;
  if (!vm || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) return nullptr;
  jclass c = env->FindClass("hn/bench/SendingPeer");
  if (!c) return nullptr;
  jobject local = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
  jobject global = local ? env->NewGlobalRef(local) : nullptr;
  env->DeleteLocalRef(local);
  env->DeleteLocalRef(c);
  return global;
}

// Counts the frames the producer hands to the call-2 sink.
struct CountingSink : MediaSink {
  explicit CountingSink(Kel::VideoRTPClient* client) : inner(client) {}
  bool Write(MediaBuffer* b) override {
    ++count;
    bytes += b->Size();
    return inner.Write(b);
  }
  EncodedFrameSink inner;
  int count = 0;
  int64_t bytes = 0;
};

// Kilobits a second of a stream of the clip's length.
double Kbps(int64_t bytes) { return double(bytes) * 8 * 15 / kFrames / 1000; }

// One run of our sending path; frames per second of the time spent in
// the producer, and the frames that reached the peer.
bool OurRun(const std::vector<uint8_t>& clip, JavaVM* vm, double* fps, int* sent, double* kbps) {
  const std::string key = "hnbench" + std::to_string(getpid()) + "sending";
  Kel::AVTransportWrapper peer;
  std::thread accept([&] { peer.Connect(key.c_str(), true, 5000); });
  Kel::VideoRTPClient client;
  client.Transport().Connect(key.c_str(), false, 5000);
  accept.join();
  if (!client.Transport().IsConnected() || !peer.IsConnected()) return false;
  std::thread reader([&] {
    uint8_t buf[4096];
    peer.bl_start_decoding(0);
    while (peer.bl_read_bytes(sizeof buf, buf) == 0) {
    }
  });
  CountingSink sink(&client);
  // The producer runs on the camera clock from its start, so that each run
  // codes the same stream.
  g_cameraClockUs = int64_t{1} << 50;
  TlxTl::setClockSourceForTesting(&CameraClock);
  bool ok;
  {
    Producer producer(&sink);
    producer.SetJavaPeer(JavaObject(vm, NewPeer(vm)));
    const int32_t sizes[] = {640, 480};
    int32_t cw = 0, ch = 0;
    ok = producer.SelectCameraResolution(sizes, 1, 320, 240, &cw, &ch) &&
         producer.SetFormat(ImageFormat::I420(320, 240)) && producer.SetSettings({15, kBitrate, 9}) &&
         producer.Start();
    const size_t frameBytes = 640 * 480 * 3 / 2;
    double busy = 0;
    for (int i = 0; ok && i < kFrames; ++i) {
      g_cameraClockUs += 1000000 / 15;
      const auto t0 = Clock::now();
      ok = producer.ProcessFrame(clip.data() + frameBytes * size_t(i), uint32_t(frameBytes), NV21ImageType, 640, 480,
                                 false, true, false, 320, 240, false, 0);
      busy += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    TlxTl::setClockSourceForTesting(nullptr);
    producer.Stop();
    producer.Detach();
    *fps = kFrames / busy;
    *sent = sink.count;
    *kbps = Kbps(sink.bytes);
  }
  client.Transport().Disconnect();
  peer.Disconnect();
  reader.join();
  return ok;
}

// One ffmpeg run doing the same work to RTP on a UDP socket of ours; frames
// per second of its wall time (0 on failure) and the stream's rate in the
// RTP payloads.
double FfmpegRun(const std::string& clip, bool simd, double* kbps) {
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(rx);
    return 0;
  }
  std::atomic<bool> done{false};
  int64_t payload = 0;
  std::thread reader([&] {
    uint8_t buf[2048];
    while (!done) {
      pollfd p{rx, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(rx, buf, sizeof buf, 0);
      if (n > 12) payload += n - 12;  // less the fixed RTP header
    }
  });
  const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -nostats -benchmark ") + (simd ? "" : "-cpuflags 0 ") +
                          "-f rawvideo -pix_fmt nv21 -s 640x480 -r 15 -i '" + clip +
                          "' -vf scale=320:240:flags=neighbor -c:v libx264 -preset ultrafast -tune zerolatency "
                          "-profile:v baseline -threads 1 -b:v 300k -maxrate 300k -bufsize 150k " +
                          (simd ? "" : "-x264-params asm=0 ") + "-f rtp rtp://127.0.0.1:" +
                          std::to_string(ntohs(a.sin_port)) + " 2>&1 >/dev/null";
  const std::string t = Capture(cmd);
  done = true;
  reader.join();
  close(rx);
  *kbps = Kbps(payload);
  const size_t at = t.find("rtime=");
  const double s = at == std::string::npos ? 0 : atof(t.c_str() + at + 6);
  return s > 0 ? kFrames / s : 0;
}

void Sending(benchmark::State& state) {
  const std::string raw = TempPath("camera.nv21");
  if (system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=15 -frames:v " +
              std::to_string(kFrames) + " -pix_fmt nv21 -f rawvideo '" + raw + "' >/dev/null 2>&1")
                 .c_str()) != 0) {
    state.SkipWithError("ffmpeg not available");
    return;
  }
  const std::vector<uint8_t> clip = ReadFile(raw);
  JavaVM* vm = Vm();
  if (clip.size() < size_t(640 * 480 * 3 / 2) * kFrames || !vm) {
    state.SkipWithError(vm ? "short clip" : "no JVM");
    remove(raw.c_str());
    return;
  }
  double fps = 0, ff = 0, ffSimd = 0, kbps = 0, ffKbps = 0, ignored = 0;
  int sent = 0;
  for (auto _ : state) {
    double f = 0, k = 0;
    int n = 0;
    if (!OurRun(clip, vm, &f, &n, &k)) {
      state.SkipWithError("the sending path failed");
      break;
    }
    if (f > fps) fps = f, sent = n, kbps = k;
    ff = std::max(ff, FfmpegRun(raw, false, &ffKbps));
    ffSimd = std::max(ffSimd, FfmpegRun(raw, true, &ignored));
  }
  state.counters["fps"] = fps;
  state.counters["sent"] = sent;
  state.counters["kbps"] = kbps;
  state.counters["ffmpeg_kbps"] = ffKbps;
  state.counters["ffmpeg_fps"] = ff;
  state.counters["ffmpeg_simd_fps"] = ffSimd;
  state.counters["ratio"] = ff > 0 ? fps / ff : 0;
  remove(raw.c_str());
}

BENCHMARK(Sending)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
