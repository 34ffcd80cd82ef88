// Engine runtime costs: budgeted heap allocate/free, arena bump allocation
// with release to a mark, and the engine mutex hand-over between two threads
// at yield points.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/thread.h"

namespace {

using lumora::AppContext;

void BM_HeapAllocateFree(benchmark::State& state) {
  AppContext ctx;
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = ctx.heap.allocate(n);
    benchmark::DoNotOptimize(p);
    ctx.heap.free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeapAllocateFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(600000);

void BM_ArenaAllocateRelease(benchmark::State& state) {
  AppContext ctx;
  lumora::MemoryContext arena(&ctx, 16384, 4096);
  const int perMark = static_cast<int>(state.range(0));
  for (auto _ : state) {
    lumora::ArenaMark mark(arena);
    for (int i = 0; i < perMark; ++i) benchmark::DoNotOptimize(arena.allocate(24));
  }
  state.SetItemsProcessed(state.iterations() * perMark);
}
BENCHMARK(BM_ArenaAllocateRelease)->Arg(16)->Arg(1000);

// Two threads inside the engine hand the mutex to each other at every yield
// point; items are hand-overs.
void BM_MutexHandOver(benchmark::State& state) {
  AppContext ctx;
  std::atomic<bool> stop{false};
  std::atomic<bool> partnerIn{false};
  std::thread partner([&] {
    lumora::ThreadContext* tc = lumora::ThreadContext::create(&ctx);
    partnerIn = true;
    while (!stop.load(std::memory_order_relaxed)) ctx.yieldNow();
    lumora::ThreadContext::destroy(tc);
  });
  while (!partnerIn.load()) std::this_thread::yield();
  lumora::ThreadContext* tc = lumora::ThreadContext::create(&ctx);
  for (auto _ : state) ctx.yieldNow();
  stop = true;
  lumora::ThreadContext::destroy(tc);
  partner.join();
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MutexHandOver)->UseRealTime();

void BM_FixedDiv(benchmark::State& state) {
  Fixed a = 0x12345678, b = 0x00031415;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FixedDiv(a, b));
    a += 17;
  }
}
BENCHMARK(BM_FixedDiv);

}  // namespace
