// The encoder's own parameter sets: profile and level choice and the values
// of the sequence and picture parameter sets and HRD records it writes.
#pragma once

#include <cstdint>

#include "codec/common/param_sets.h"
#include "codec/encoder/encoder_settings.h"

namespace TLXVC {

struct ProfileRow {
  uint8_t profileIdc;
  uint8_t cs[4];  // constraint_set0_flag .. constraint_set3_flag
};

struct LevelRow {
  uint8_t levelIdc;
  uint8_t cs3;  // 1 for level 1b (level_idc 11 with constraint_set3_flag)
  int32_t maxMbps, maxFs, maxDpbMbs, maxBr, maxCpb, maxVmvR;
  int32_t minCrMvs;  // MinCR in the low byte, MaxMvsPer2Mb in the next
};

extern const ProfileRow kProfileRows[16];
extern const LevelRow kLevelRows[16];

// Number of significant bits of x (bits(0) is taken as bits(1)).
int32_t SignificantBits(uint64_t x);

struct ProfileLevel {
  int32_t profileRow;
  int32_t levelRow;
};

// Profile row from the settings' profile code; the level requested by
// "H264_LEVEL_IDC", or the lowest level whose limits the stream meets.
ProfileLevel ChooseProfileAndLevel(const EncoderSettings& settings);
int32_t BuildEncoderSps(SeqParamSet* sps, const EncoderSettings& settings, int32_t profileRow, int32_t levelRow);
int32_t BuildEncoderPps(PicParamSet* pps, const SeqParamSet& sps, const EncoderSettings& settings);
void BuildHrdParameters(HrdParams* hrd, const EncoderSettings& settings);
// The profiles whose SPS carries chroma_format_idc and whose PPS carries
// the 8x8 transform fields.
bool IsHighProfile(uint8_t profileIdc);

}  // namespace TLXVC
