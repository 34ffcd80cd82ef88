// Command sentences checked, parsed and dispatched (a mix of acknowledged
// commands, records and queries, the engine queue drained as the engine
// would) beside gpsdecode decoding the same number of NMEA lines from a
// file, one process run per iteration. Both rates are per wall-clock second
// (the decoder's time is spent in its own process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/host/pksn_input.h"
#include "shell/os/queue.h"
#include "navcore/shell/host/pksn_socat.h"

namespace {

constexpr int kLines = 20000;

// kLines sentences in a block.
const std::string& command_block() {
  static const std::string block = [] {
    const char* bodies[] = {"PKSN000", "PKSN301,1", "PKSN740,2026,12,27,10,30,0", "PKSN220,1000",
                            "PKSN741,35.6,139.7,40.5,2026,12,27,10,30,0", "PKSN710,5,1A2B3C,4D5E6F,0,0,0,0,0,0"};
    std::string s;
    for (int i = 0; i < kLines; ++i) s += nctest::pksn_wrap(bodies[i % 6]);
    return s;
  }();
  return block;
}

void drain_engine_queue() {
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) == 0) ruk_msg_free(m);
  }
}

void BM_PksnSentences(benchmark::State& state) {
  ruk_queue_init();
  const std::string& block = command_block();
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  for (auto _ : state) {
    // In reads of 512 bytes, the queue emptied between them.
    for (size_t at = 0; at < block.size(); at += 512) {
      pksn_input(bytes + at, block.size() - at < 512 ? block.size() - at : 512);
      drain_engine_queue();
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PksnSentences)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpsdecodeNmea(benchmark::State& state) {
  if (std::system("command -v gpsdecode >/dev/null") != 0) {
    state.SkipWithError("gpsdecode absent (Debian package gpsd-clients)");
    return;
  }
  char path[] = "/tmp/pksnbenchXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  FILE* f = fdopen(fd, "w");
  const char* lines[] = {"GPGGA,103000.00,3536.0000,N,13942.0000,E,1,08,0.9,40.0,M,39.0,M,,",
                         "GPRMC,103000.00,A,3536.0000,N,13942.0000,E,0.0,0.0,271226,,,A",
                         "GPGSA,A,3,01,03,06,09,12,17,19,23,,,,,1.6,0.9,1.3"};
  for (int i = 0; i < kLines; ++i) std::fputs(nctest::pksn_wrap(lines[i % 3]).c_str(), f);
  std::fclose(f);
  const std::string cmd = std::string("gpsdecode < ") + path + " > /dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  unlink(path);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_GpsdecodeNmea)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
