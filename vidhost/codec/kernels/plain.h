// Registration of the plain (portable C++) kernels, one call per family.
#pragma once

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

void FillPlainDistortion(DspTable* t);
void FillPlainMotionSearch(DspTable* t);
void FillPlainMc(DspTable* t);
void FillPlainIntra(DspTable* t);
void FillPlainTransform(DspTable* t);
void FillPlainDeblock(DspTable* t);
void FillPlainConvert(DspTable* t);

inline uint8_t Clip1(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace TLXVC
