/*
 * Times a formatted __android_log_print call with HN_ANDROID_LOG_FILE set to /dev/null around the
 * loop, then removes the variable.
 */
#include "android/log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

static void BM_LogLineToFile(benchmark::State& state) {
  setenv("HN_ANDROID_LOG_FILE", "/dev/null", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(__android_log_print(ANDROID_LOG_INFO, "Bench", "frame %d of %s", 42, "camera"));
  }
  unsetenv("HN_ANDROID_LOG_FILE");
}
BENCHMARK(BM_LogLineToFile);
