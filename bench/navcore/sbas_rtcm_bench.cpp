// SBAS corrections per SV and epoch (fast, long-term and ionosphere) beside
// librtklib's sbssatcorr and sbsioncorr on the same messages, and RTCM-2
// decoding beside gpsdecode's on the same stream, in bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "navcore/satdata/rtcm/rtcm_encode.h"
#include "navcore/satdata/sbas/sbas_scenario.h"
#include "satdata/rtcm/rtcm_input.h"
#ifdef HN_HAVE_RTKLIB
#include "navcore/rtklib_oracle.h"
#endif

namespace {

using namespace sbas_scenario;

// Second of the GPS week at which both the engine and librtklib evaluate their corrections.
constexpr int kEvalTow = 300010;

// What the replay of the messages leaves behind for the timed loop: the filled store and
// ionosphere record, and the input with its time set to kEvalTow.
struct engine_set {
  sbas_store store;
  sbas_ipp_record ipp{};
  sbas_epoch_in in{};
};

// Built once, on the first call, by running the scenario's messages through sbas_epoch in order;
// later calls return the same object, which the static pointer owns.
engine_set* engine_scenario() {
  static std::unique_ptr<engine_set> e = [] {
    std::unique_ptr<engine_set> s(new engine_set);
    double llh[3], rx[3];
    scenario_input(&s->in, llh, rx);
    sbas_store_clear(&s->store);
    sbas_sv_out out[SBAS_SVS];
    const std::vector<timed_msg> msgs = messages();
    // The inner loop advances i. It gathers neighbouring messages of equal tow, at most two per
    // epoch, so tows 10, 10, 10, 11 give the epochs {10, 10}, {10} and {11}.
    for (size_t i = 0; i < msgs.size();) {
      const int tow = msgs[i].tow;
      uint8_t slots[2][SBAS_SLOT_BYTES];
      s->in.msg_count = 0;
      for (; i < msgs.size() && msgs[i].tow == tow && s->in.msg_count < 2; ++i) {
        sbas_slot(135, msgs[i].type, msgs[i].w.data, slots[s->in.msg_count]);
        // The input refers to the local slots, which live for this pass only, so sbas_epoch has to
        // run before the pass ends.
        s->in.msg[s->in.msg_count] = slots[s->in.msg_count];
        ++s->in.msg_count;
      }
      // Milliseconds of GPS time, with 604800000 in a week. The widening comes before the
      // multiplication because the product passes the 32-bit range from week 4 on.
      s->in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(tow) * 1000;
      sbas_epoch(s->in, &s->store, &s->ipp, out);
    }
    // Drops the references to slots that no longer exist; the evaluation below takes place with no
    // new messages.
    s->in.msg_count = 0;
    s->in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(kEvalTow) * 1000;
    return s;
  }();
  return e.get();
}

// Per SV: the fast and long-term correction and the ionosphere at its
// pierce point.
void BM_SbasCorrections(benchmark::State& state) {
  engine_set* e = engine_scenario();
  int64_t n = 0;
  for (auto _ : state) {
    for (const int prn : kMask) {
      // Fresh for each SV, since both calls write into the same result and nothing of the previous
      // SV may remain.
      sbas_sv_out o{};
      sbas_fast_longterm(&e->store, prn, e->in, &o);
      sbas_iono(&e->store, &e->ipp, prn, e->in, &o);
      benchmark::DoNotOptimize(o);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_SbasCorrections);

#ifdef HN_HAVE_RTKLIB
void BM_RtklibSbasCorrections(benchmark::State& state) {
  // Filled once from the same messages, in the same order, and kept for the life of the process.
  // The navigation structure is handled as kRtkNavBytes zeroed bytes, so its layout need not be
  // known here.
  static void* nav = [] {
    void* p = std::calloc(1, kRtkNavBytes);
    for (const timed_msg& m : messages()) {
      uint32_t words[8];
      sbas_message_words(m.type, m.w.data, words);
      rtk_sbsmsg msg{};
      sbsdecodemsg(gpst2time(kWeek, m.tow), 135, words, &msg);
      msg.tow = m.tow;
      sbsupdatecorr(&msg, p);
    }
    return p;
  }();
  const rtk_gtime t = gpst2time(kWeek, kEvalTow);
  // Latitude and longitude in radians, then height in metres, as RTKLIB expects a geodetic
  // position.
  const double llh[3] = {40.0 * kD2R, -100.0 * kD2R, 200.0};
  int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 11; ++i) {
      // Set anew for each satellite because sbssatcorr adds its corrections to the position and
      // clock in place; reused values would accumulate them.
      double rs[6] = {2.0e7, 1.0e7, 1.0e7, 0, 0, 0}, dts[2] = {0, 0}, var = 0, delay = 0, ivar = 0;
      sbssatcorr(t, satno(kRtkSysGps, kMask[i]), nav, rs, dts, &var);
      // The eleven satellites share six sky directions: i = 7 takes kSky[1].
      const double azel[2] = {kSky[i % 6].az * kD2R, kSky[i % 6].el * kD2R};
      sbsioncorr(t, nav, llh, azel, &delay, &ivar);
      benchmark::DoNotOptimize(rs);
      benchmark::DoNotOptimize(delay);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_RtklibSbasCorrections);
#endif

// A stream of type 1 and 9 frames of nine SVs each.
const std::vector<uint8_t>& rtcm_stream() {
  // Encoded once and used by both decoders. Even f gives type 1, odd f type 9. The satellite
  // numbers stay within 1 to 32 and differ within a frame, as 3 * k reaches only 24: f = 0 gives
  // 1, 4, 7 up to 25.
  static const std::vector<uint8_t> s = [] {
    rtcm_encoder e;
    for (int f = 0; f < 4000; ++f) {
      std::vector<rtcm_sat> sats;
      for (int k = 0; k < 9; ++k)
        sats.push_back({1 + (f + 3 * k) % 32, k & 1, k & 3, (f * 37 + k * 101) % 20000 - 10000,
                        (f + k) % 200 - 100, (f + k) & 0xFF});
      e.corrections(f % 2 ? 9 : 1, 77, f % 6000, f & 7, 0, sats);
    }
    return e.bytes();
  }();
  return s;
}

void BM_RtcmDecode(benchmark::State& state) {
  const std::vector<uint8_t>& s = rtcm_stream();
  std::unique_ptr<rtcm_store> st(new rtcm_store);
  for (auto _ : state) {
    // Each pass starts from a cleared store, so no decoder state carries over from the end of the
    // previous pass.
    rtcm_store_clear(st.get());
    benchmark::DoNotOptimize(rtcm_feed(st.get(), s.data(), s.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_RtcmDecode);

// gpsdecode over the same stream from a file (its start-up included).
void BM_GpsdecodeRtcm(benchmark::State& state) {
  if (std::system("command -v gpsdecode > /dev/null 2>&1") != 0) {
    state.SkipWithError("gpsdecode absent");
    return;
  }
  const std::vector<uint8_t>& s = rtcm_stream();
  char path[] = "/tmp/rtcm2_benchXXXXXX";
  const int fd = mkstemp(path);
  // A partial write counts as failure too, as the byte rate below assumes that the whole stream is
  // in the file.
  if (fd < 0 || write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) {
    state.SkipWithError("no scratch file");
    return;
  }
  close(fd);
  const std::string cmd = std::string("gpsdecode -j < ") + path + " > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  unlink(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
// Wall-clock time is used because the decoding happens in a child process, whose CPU time is not
// counted as this thread's.
BENCHMARK(BM_GpsdecodeRtcm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
