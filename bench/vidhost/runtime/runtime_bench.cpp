// Hot paths of the runtime library: the statistics lock, log record
// formatting, the lock-free queue and the LEB128 codecs.
#include <benchmark/benchmark.h>

#include "runtime/lock.h"
#include "runtime/lockfree.h"
#include "runtime/logging.h"
#include "runtime/stream.h"

namespace {

// Times small runtime primitives, three of them with one thread and with four. The lock and queue
// are function statics, so the four threads contend for one object, and log records end in this
// sink, which keeps I/O out of the figure.
class NullOutput : public TlxTl::OutputStream {
 public:
  uint32_t write(const void*, uint32_t n) override { return n; }
};

void BM_LockAcquireRelease(benchmark::State& state) {
  static TlxTl::RecursiveMutex mutex;
  for (auto _ : state) {
    TlxTl::Lock l(&mutex, 1, "");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LockAcquireRelease)->Threads(1)->Threads(4);

void BM_LogRecord(benchmark::State& state) {
  // One thread installs the sink; the library holds all threads at the loop start until setup is
  // done.
  if (state.thread_index() == 0)
    TlxTl::Logging::setLogStream(new NullOutput(), false, TlxTl::LogLevelInfo);
  for (auto _ : state) TLX_LOG_INFO("benchmark record %d %s", 42, "text");
}
BENCHMARK(BM_LogRecord)->Threads(1)->Threads(4);

void BM_QueueMRMW(benchmark::State& state) {
  static TlxTl::QueueMRMW<uint32_t> queue;
  uint32_t v = 0;
  for (auto _ : state) {
    queue.push(v);
    queue.pop(&v);
  }
}
BENCHMARK(BM_QueueMRMW)->Threads(1)->Threads(4);

void BM_Sleb128Encode(benchmark::State& state) {
  TlxTl::MemoryOutputStream out(64);
  for (auto _ : state) {
    // Rewinding keeps the output at the same 11 bytes per pass: 1, 2, 2 and 6 for the four values.
    out.setPosition(0);
    for (int64_t v : {int64_t(0), int64_t(300), int64_t(-65), int64_t(1) << 40})
      TlxTl::writeSleb64(out, v);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Sleb128Encode);

}  // namespace
