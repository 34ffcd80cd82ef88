// Registration of the per-processor kernel levels. Each call overrides the
// entries its level replaces and leaves the others as the previous level set
// them. The NEON kernels are built for every target: on ARM from the
// processor's intrinsics, elsewhere through a portable mapping of them.
#pragma once

#include <cassert>

#include "codec/kernels/dsp_table.h"

// Preconditions of the optimised kernels (row steps, alignment): checked in
// debug builds; the codec's callers always meet them.
#ifdef NDEBUG
#define TLXVC_KERNEL_EXPECTS(cond) static_cast<void>(sizeof(cond))
#else
#define TLXVC_KERNEL_EXPECTS(cond) assert(cond)
#endif

namespace TLXVC {

// Sad, SadAvg and the compositions built on them.
void FillArmv6Kernels(DspTable* t);

void FillNeonDistortion(DspTable* t);
void FillNeonMotionSearch(DspTable* t);
void FillNeonMc(DspTable* t);
void FillNeonTransform(DspTable* t);
void FillNeonDeblock(DspTable* t);
// 16x16, 4x4 and chroma intra prediction and their all-modes costs.
void FillNeonIntra(DspTable* t);

// Constant table of the 48 NEON luma quarter-sample kernels: index
// widthGroup * 16 + dy * 4 + dx with widthGroup 0 = 4, 1 = 8, 2 = 16 wide.
extern const LumaMcKernelFn LumaMcKernelsNeon[48];

}  // namespace TLXVC
