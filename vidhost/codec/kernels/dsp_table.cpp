#include "codec/kernels/dsp_table.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "codec/kernels/levels.h"
#include "codec/kernels/plain.h"
#include "host/neon_image_kernels.h"

namespace TLXVC {

namespace {
DspTable gTable;  // zero-initialised static storage
std::mutex gFillLock;
}  // namespace

DspTable& Dsp() { return gTable; }

int32_t DetectCpuFeaturesFrom(const char* path) {
  int32_t features = kCpuArmv6;  // the ARMv6 media instructions are always assumed
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return features;
  char line[1024];
  while (fgets(line, sizeof(line), f)) {
    if (strstr(line, "Features") && strstr(line, "neon")) features |= kCpuNeon;
  }
  fclose(f);
  return features;
}

int32_t DetectCpuFeatures() { return DetectCpuFeaturesFrom("/proc/cpuinfo"); }

void FillPlainKernels(DspTable* table) {
  if (!table || table->filled) return;
  DspTable scratch;
  memset(&scratch, 0, sizeof(scratch));
  FillPlainDistortion(&scratch);
  FillPlainMotionSearch(&scratch);
  FillPlainMc(&scratch);
  FillPlainIntra(&scratch);
  FillPlainTransform(&scratch);
  FillPlainDeblock(&scratch);
  FillPlainConvert(&scratch);
  memcpy(table, &scratch, sizeof(scratch));
  table->filled = 1;
}

// The ARMv6 level: the SIMD32 SAD kernels and the compositions on them; the
// all-modes intra cost entries are dropped.
static void ApplyArmv6Level(DspTable* t) {
  FillArmv6Kernels(t);
  t->intraCost16x16 = nullptr;
  t->intraCost4x4 = nullptr;
  t->intraCost8x8 = nullptr;
  t->intraCostChroma = nullptr;
}

// The NEON level replaces every kernel entry except the 8x8 intra prediction
// (stays plain) and the 8x8 intra cost (stays null).
static void ApplyNeonLevel(DspTable* t) {
  FillNeonDistortion(t);
  FillNeonMotionSearch(t);
  FillNeonMc(t);
  FillNeonTransform(t);
  FillNeonDeblock(t);
  FillNeonIntra(t);
  // The plane kernels the host's image operations share.
  t->planeTransform = NeonPlaneTransform;
  t->chromaPlaneTransform = NeonDeinterleaveVU;
  t->i420ToRgb565 = NeonI420ToRGB565;
  t->intraCost8x8 = nullptr;
}

void BuildDspTable(DspTable* table, int32_t features) {
  if (!table) return;
  DspTable local;
  memset(&local, 0, sizeof(local));
  FillPlainKernels(&local);
  if (features & kCpuArmv6) ApplyArmv6Level(&local);
  if (features & kCpuNeon) ApplyNeonLevel(&local);
  std::lock_guard<std::mutex> guard(gFillLock);
  if (!table->filled) {
    memcpy(table, &local, sizeof(local));
    table->filled = 1;
  }
}

void InitDspTable(DspTable* table) {
  if (!table) return;
  {
    std::lock_guard<std::mutex> guard(gFillLock);
    if (table->filled) return;
  }
  BuildDspTable(table, DetectCpuFeatures());
}

// The kernels ask for the table per macroblock: after the first call only
// the guard of the function-local static is read, not the fill lock.
const DspTable& InitializedDsp() {
  static const bool filled = (InitDspTable(&gTable), true);
  (void)filled;
  return gTable;
}

}  // namespace TLXVC
