// Throughput of the remote-call coder: writing the video host's one-way RTP
// packet call and reading the runtime's packet call (method 19), both over
// a memory transport, for packet sizes around the RTP packet size.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "host/kel_protocol.h"
#include "host/kel_tables.h"

namespace {

// Reads the same bytes over and over; counts what is written.
class LoopTransport : public Kel::TransportInterface {
 public:
  std::vector<uint8_t> in;
  size_t pos = 0;
  size_t written = 0;
  int bl_start_decoding(int) override { return 0; }
  int bl_read_bytes(int count, uint8_t* buffer) override {
    if (pos + static_cast<size_t>(count) > in.size()) return 1;
    memcpy(buffer, in.data() + pos, static_cast<size_t>(count));
    pos += static_cast<size_t>(count);
    return 0;
  }
  int end_decoding(int) override { return 0; }
  int bl_start_encoding(int) override { return 0; }
  int bl_write_bytes(int count, const uint8_t*) override {
    written += static_cast<size_t>(count);
    return 0;
  }
  int end_encoding(int, bool) override { return 0; }
  void Disconnect() override {}
};

void BM_WriteRtpCall(benchmark::State& state) {
  LoopTransport t;
  Kel::Protocol p(t, Kel::ClientTable());
  Kel::Record call(Kel::ClientTable(), Kel::kCall1Args);
  std::vector<uint8_t> packet(static_cast<size_t>(state.range(0)), 0x5A);
  call.Field(0).bytes.Assign(packet.data(), static_cast<int32_t>(packet.size()));
  for (auto _ : state) p.wr_call(1, call);
  state.SetBytesProcessed(static_cast<int64_t>(t.written));
}
BENCHMARK(BM_WriteRtpCall)->Arg(400)->Arg(1200);

void BM_ReadRtpCall(benchmark::State& state) {
  LoopTransport t;
  const size_t n = static_cast<size_t>(state.range(0));
  t.in = {'Z', 'R', 0x00, 19, 0x05, 'B', 0x01};
  uint8_t len[10];
  t.in.insert(t.in.end(), len, len + Kel::Protocol::PutVarint(len, n));
  t.in.resize(t.in.size() + n, 0x80);
  t.in.push_back('z');
  uint16_t args, resp;
  Kel::ServerRecords(19, &args, &resp);
  Kel::Protocol p(t, Kel::ServerTable());
  Kel::Record rec(Kel::ServerTable(), args);
  for (auto _ : state) {
    t.pos = 0;
    char letter;
    uint32_t iface, method, id;
    if (p.rd_command(&letter) || p.rd_call(&iface, &method, &id) || p.rd_parms(rec)) state.SkipWithError("decode");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.in.size()));
}
BENCHMARK(BM_ReadRtpCall)->Arg(400)->Arg(1200);

}  // namespace
