// Throughput of the H.264 RTP packetiser and depacketiser over a synthetic
// access unit (parameter sets, SEI and one large slice) at the initial
// 400-byte packet size and at 1200 bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"

namespace {

// Measures both directions of the RTP path on one synthetic Annex B access unit. BM_Packetize
// sends it through RtpPacketizer into a Keep sink that only counts bytes, while BM_Depacketize
// packetises once before its loop, with store switched on, and then replays the kept packets into
// Rtp2Anxb.
std::vector<uint8_t> AccessUnit(int sliceBytes) {
  std::vector<uint8_t> au;
  auto nal = [&](uint8_t header, int n) {
    au.insert(au.end(), {0, 0, 0, 1, header});
    // The header counts as byte one of n. Filler runs from 3 to 252, so no payload can imitate a
    // start code.
    for (int i = 1; i < n; ++i) au.push_back(static_cast<uint8_t>(i % 250 + 3));
  };
  nal(0x67, 12);
  nal(0x68, 4);
  nal(0x06, 40);
  nal(0x65, sliceBytes);
  return au;
}

struct Keep : MediaSink {
  std::vector<std::vector<uint8_t>> packets;
  size_t bytes = 0;
  bool store = false;
  bool Write(MediaBuffer* m) override {
    bytes += m->Size();
    // Copying is off by default, so BM_Packetize does not time these allocations.
    if (store) packets.emplace_back(m->Data(), m->Data() + m->Size());
    return true;
  }
};

void BM_Packetize(benchmark::State& state) {
  auto au = AccessUnit(static_cast<int>(state.range(0)));
  Keep out;
  RtpPacketizer pk(&out);
  pk.SetMtu(static_cast<int>(state.range(1)));
  int32_t ms = 0;
  for (auto _ : state) pk.Packetize(au.data(), static_cast<int32_t>(au.size()), ms += 33, true);
  // Counts access unit bytes, without RTP overhead, so rates at different packet sizes compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(au.size()));
}
BENCHMARK(BM_Packetize)->Args({20000, 400})->Args({20000, 1200})->Args({200000, 1200});

void BM_Depacketize(benchmark::State& state) {
  auto au = AccessUnit(static_cast<int>(state.range(0)));
  Keep pkts;
  pkts.store = true;
  RtpPacketizer pk(&pkts);
  pk.SetMtu(static_cast<int>(state.range(1)));
  pk.Packetize(au.data(), static_cast<int32_t>(au.size()), 0, true);
  Keep out;
  Rtp2Anxb dp(&out);
  for (auto _ : state)
    for (auto& p : pkts.packets) dp.ProcessPacket(p.data(), static_cast<int32_t>(p.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(au.size()));
}
BENCHMARK(BM_Depacketize)->Args({20000, 400})->Args({20000, 1200})->Args({200000, 1200});

}  // namespace
