/*
 * Turns encoder settings into H.264 sequence and picture parameter sets. ChooseProfileAndLevel
 * picks one row of each table; without a requested level it builds a trial SPS with
 * BuildEncoderSps and tests its fields against the level limits from the lowest row up.
 * BuildEncoderSps takes the chosen rows and derives sizes, cropping, counter widths, timing and
 * rate limits from the settings. BuildEncoderPps reads the finished SPS, so it has to run after
 * it. The builders clear their output first, so a field not assigned stays zero.
 */
#include "codec/encoder/param_builder.h"

#include <cstring>

namespace TLXVC {

// Indexed by the settings' profileCode, so the row order is part of the interface: BuildEncoderPps
// compares the same code with 2 and 4 to switch coding tools on.
const ProfileRow kProfileRows[16] = {
    {66, {1, 1, 0, 0}},  {66, {1, 0, 0, 0}},  {88, {0, 0, 1, 0}},  {77, {0, 1, 0, 0}},
    {100, {0, 0, 0, 1}}, {100, {0, 0, 0, 0}}, {110, {0, 0, 0, 1}}, {110, {0, 0, 0, 0}},
    {122, {0, 0, 0, 1}}, {122, {0, 0, 0, 0}}, {44, {0, 0, 0, 1}},  {244, {0, 0, 0, 1}},
    {244, {0, 0, 0, 0}}, {83, {0, 0, 0, 0}},  {86, {0, 0, 0, 1}},  {86, {0, 0, 0, 0}},
};

// Limits of the standard's Table A-1, levels 1 .. 5.1.
const LevelRow kLevelRows[16] = {
    {10, 0, 1485, 99, 396, 64, 175, 255, 0x4002},
    {11, 1, 1485, 99, 396, 128, 350, 255, 0x4002},
    {11, 0, 3000, 396, 900, 192, 500, 511, 0x4002},
    {12, 0, 6000, 396, 2376, 384, 1000, 511, 0x4002},
    {13, 0, 11880, 396, 2376, 768, 2000, 511, 0x4002},
    {20, 0, 11880, 396, 2376, 2000, 2000, 511, 0x4002},
    {21, 0, 19800, 792, 4752, 4000, 4000, 1023, 0x4002},
    {22, 0, 20250, 1620, 8100, 4000, 4000, 1023, 0x4002},
    {30, 0, 40500, 1620, 8100, 10000, 10000, 1023, 0x2002},
    {31, 0, 108000, 3600, 18000, 14000, 14000, 2047, 0x1004},
    {32, 0, 216000, 5120, 20480, 20000, 20000, 2047, 0x1004},
    {40, 0, 245760, 8192, 32768, 20000, 25000, 2047, 0x1004},
    {41, 0, 245760, 8192, 32768, 50000, 62500, 2047, 0x1002},
    {42, 0, 522240, 8704, 34816, 50000, 62500, 2047, 0x1002},
    {50, 0, 589824, 22080, 110400, 135000, 135000, 2047, 0x1002},
    {51, 0, 983040, 36864, 184320, 240000, 240000, 2047, 0x1002},
};

// Zero counts as one bit, so the result is 1 to 64; 5 gives 3. A negative number cast to uint64_t
// gives 64.
int32_t SignificantBits(uint64_t x) {
  int32_t n = 0;
  if (x == 0) x = 1;
  while (x) {
    ++n;
    x >>= 1;
  }
  return n;
}

bool IsHighProfile(uint8_t p) {
  return p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86;
}

namespace {

// Undoes the split into value and scale made by BuildHrdParameters, giving bits per second.
int64_t HrdRate(const HrdParams& h) {
  return (static_cast<int64_t>(h.bit_rate_value_minus1[0]) + 1) << (6 + h.bit_rate_scale);
}

int64_t HrdBuffer(const HrdParams& h) {
  return (static_cast<int64_t>(h.cpb_size_value_minus1[0]) + 1) << (4 + h.cpb_size_scale);
}

// Compares only fields of the SPS, so whatever the level is to cover must already be written
// there. The macroblock rate is taken at a fixed 30 pictures per second, not at the settings' fps:
// 1280x720 has 80 x 45 = 3600 macroblocks, needs 108000 and just meets the row of level 31.
bool LevelFits(const LevelRow& l, const SeqParamSet& sps) {
  const int64_t w = sps.WidthMbs(), h = sps.HeightMbs(), p = w * h;
  if (l.maxMbps < 30 * p) return false;
  // Besides the area, each side is bounded by the square root of 8 x maxFs, which keeps out very
  // long, narrow pictures; squaring the sides avoids a root.
  if (l.maxFs < p || static_cast<int64_t>(l.maxFs) * 8 < w * w || static_cast<int64_t>(l.maxFs) * 8 < h * h)
    return false;
  if (l.maxDpbMbs < p * sps.vui.max_dec_frame_buffering) return false;
  // The VCL limit counts units of 1000 bits and the NAL limit units of 1200. BuildEncoderSps fills
  // both sets from the same settings, so the VCL test is the tighter one.
  if (static_cast<int64_t>(l.maxBr) * 1000 < HrdRate(sps.vui.vcl_hrd) ||
      static_cast<int64_t>(l.maxBr) * 1200 < HrdRate(sps.vui.nal_hrd))
    return false;
  if (static_cast<int64_t>(l.maxCpb) * 1000 < HrdBuffer(sps.vui.vcl_hrd) ||
      static_cast<int64_t>(l.maxCpb) * 1200 < HrdBuffer(sps.vui.nal_hrd))
    return false;
  const uint32_t v = sps.vui.log2_max_mv_length_vertical;
  // The test for v below 32 comes first because a negative vector range yields 64 bits, too far to
  // shift. With maxVmvR 511, v may be at most 8.
  return v < 32 && static_cast<int64_t>(l.maxVmvR) >= (int64_t{1} << v);
}

}  // namespace

ProfileLevel ChooseProfileAndLevel(const EncoderSettings& s) {
  ProfileLevel r;
  r.profileRow = s.profileCode >= 0 && s.profileCode < 16 ? s.profileCode : 0;
  if (s.levelIdc != 0) {
    // An unknown level falls back to the last row, the highest level.
    r.levelRow = 15;
    bool found = false;
    for (int32_t i = 0; i < 16; ++i)
      if (kLevelRows[i].levelIdc == s.levelIdc) {
        r.levelRow = i;
        found = true;
      }
    if (!found) r.levelRow = 15;
    return r;
  }
  SeqParamSet trial;
  // The level row given here affects only level_idc and a constraint flag, which LevelFits does
  // not read, so the trial holds for every row.
  BuildEncoderSps(&trial, s, r.profileRow, 15);
  r.levelRow = 15;
  // Rows ascend, so the first fit is the lowest usable level; if none fits, row 15 stays.
  for (int32_t i = 0; i < 16; ++i)
    if (LevelFits(kLevelRows[i], trial)) {
      r.levelRow = i;
      break;
    }
  return r;
}

void BuildHrdParameters(HrdParams* hrd, const EncoderSettings& s) {
  memset(hrd, 0, sizeof(*hrd));
  const uint32_t rate = s.maxRate > 0 ? static_cast<uint32_t>(s.maxRate) : 0;
  const uint32_t buffer = s.bufferSize > 0 ? static_cast<uint32_t>(s.bufferSize) : 0;
  // The scale grows just enough to keep the value within 16 bits. A rate of 10000000 has 24 bits,
  // so the scale is 2 and the value 10000000 >> 8 = 39062, which HrdRate reads back as 39063 x 256
  // = 10000128.
  const int32_t rs = SignificantBits(rate) - 22;
  hrd->bit_rate_scale = static_cast<uint8_t>(rs > 0 ? rs : 0);
  hrd->bit_rate_value_minus1[0] = rate >> (6 + hrd->bit_rate_scale);
  const int32_t cs = SignificantBits(buffer) - 20;
  hrd->cpb_size_scale = static_cast<uint8_t>(cs > 0 ? cs : 0);
  hrd->cpb_size_value_minus1[0] = buffer >> (4 + hrd->cpb_size_scale);
}

int32_t BuildEncoderSps(SeqParamSet* sps, const EncoderSettings& s, int32_t profileRow, int32_t levelRow) {
  memset(sps, 0, sizeof(*sps));
  const ProfileRow& p = kProfileRows[profileRow & 15];
  const LevelRow& l = kLevelRows[levelRow & 15];
  sps->profile_idc = p.profileIdc;
  sps->constraint_flags = static_cast<uint8_t>((p.cs[0] << 7) | (p.cs[1] << 6) | (p.cs[2] << 5) |
                                               ((p.cs[3] | l.cs3) << 4));
  sps->level_idc = l.levelIdc;
  sps->seq_parameter_set_id = 0;
  sps->chroma_format_idc = 1;
  memset(sps->scalingList4x4, 16, sizeof(sps->scalingList4x4));
  memset(sps->scalingList8x8, 16, sizeof(sps->scalingList8x8));
  const int32_t refs = s.refCount < 0 ? 0 : s.refCount;
  // Makes the frame_num range exceed twice the reference count: 8 references give 17, 5 bits, so
  // the field is 1 and frame_num wraps at 32.
  const int32_t fn = SignificantBits(static_cast<uint64_t>(2 * refs + 1)) - 4;
  // Both log2 fields are at most 12 in the syntax, whatever the options hold.
  sps->log2_max_frame_num_minus4 = static_cast<uint32_t>(fn > 12 ? 12 : fn > 0 ? fn : 0);
  sps->pic_order_cnt_type = 0;
  // Gives the order count one bit more than the B-frame count needs: 8 B-frames become 9, 4 bits,
  // so the field is 1 and the count has 5 bits.
  const int32_t pl = SignificantBits(static_cast<uint64_t>(s.gopMaxBFrames > 0 ? s.gopMaxBFrames | 1 : 1)) - 3;
  sps->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint32_t>(pl > 12 ? 12 : pl > 0 ? pl : 0);
  sps->delta_pic_order_always_zero_flag = 1;
  sps->max_num_ref_frames = static_cast<uint32_t>(refs);
  // Rounds up to whole macroblocks, in 64 bits so that adding 15 cannot overflow. A height of 1080
  // gives 68 rows, 1088 samples, and the 8 extra are cropped below.
  const int32_t wMbs = static_cast<int32_t>((static_cast<int64_t>(s.width) + 15) / 16);
  const int32_t hMbs = static_cast<int32_t>((static_cast<int64_t>(s.height) + 15) / 16);
  sps->pic_width_in_mbs_minus1 = static_cast<uint32_t>(wMbs - 1);
  sps->pic_height_in_map_units_minus1 = static_cast<uint32_t>(hMbs - 1);
  sps->frame_mbs_only_flag = 1;
  sps->direct_8x8_inference_flag = 1;
  // H.264 crop units depend on the chroma format and frame_mbs_only_flag, so both are set before
  // this.
  sps->frame_crop_right_offset = static_cast<uint32_t>((16 * wMbs - s.width) / sps->CropUnitX());
  sps->frame_crop_bottom_offset = static_cast<uint32_t>((16 * hMbs - s.height) / sps->CropUnitY());
  sps->frame_cropping_flag = sps->frame_crop_right_offset != 0 || sps->frame_crop_bottom_offset != 0;
  sps->vui_parameters_present_flag = 1;
  VuiParams& v = sps->vui;
  v.video_format = 5;
  v.colour_primaries = v.transfer_characteristics = v.matrix_coefficients = 2;
  v.num_units_in_tick = 100;
  // H.264 counts two ticks per frame, hence the factor 2; 12.5 fps gives 2500 over 100 units.
  v.time_scale = 2u * static_cast<uint32_t>(s.fps * 100.0f);
  v.fixed_frame_rate_flag = 1;
  BuildHrdParameters(&v.nal_hrd, s);
  BuildHrdParameters(&v.vcl_hrd, s);
  v.bitstream_restriction_flag = 1;
  v.motion_vectors_over_pic_boundaries_flag = 1;
  const int64_t range = s.maxMvRange;
  // The range is capped at a quarter of the picture side, then turned into quarter samples. A
  // height of 1080 with a range of 64 gives 4 x 64 + 3 = 259, 9 bits, which rules out level rows
  // with maxVmvR 511.
  const int64_t mx = s.width / 4 < range ? s.width / 4 : range;
  const int64_t my = s.height / 4 < range ? s.height / 4 : range;
  v.log2_max_mv_length_horizontal = static_cast<uint32_t>(SignificantBits(static_cast<uint64_t>(4 * mx + 3)));
  v.log2_max_mv_length_vertical = static_cast<uint32_t>(SignificantBits(static_cast<uint64_t>(4 * my + 3)));
  v.max_num_reorder_frames = s.gopMaxBFrames > 0 ? 1 : 0;
  v.max_dec_frame_buffering = static_cast<uint32_t>(refs);
  sps->svc.slice_header_restriction_flag = 1;
  return 0;
}

// Needs an SPS already filled by BuildEncoderSps, since it copies the id and scaling lists and
// derives the picture size from it.
int32_t BuildEncoderPps(PicParamSet* pps, const SeqParamSet& sps, const EncoderSettings& s) {
  memset(pps, 0, sizeof(*pps));
  pps->pic_parameter_set_id = 0;
  pps->seq_parameter_set_id = sps.seq_parameter_set_id;
  pps->entropy_coding_mode_flag = s.profileCode > 2;
  pps->num_ref_idx_l0_default_active_minus1 = static_cast<uint32_t>(s.refCount > 0 ? s.refCount - 1 : 0);
  pps->weighted_pred_flag = s.profileCode > 2;
  pps->deblocking_filter_control_present_flag = 1;
  pps->constrained_intra_pred_flag = s.constrainedIntraPred ? 1 : 0;
  // Rows 5 to 15 all hold a high profile, so the second test matters when the SPS was built from a
  // different row than profileCode.
  pps->transform_8x8_mode_flag = (s.profileCode > 4 && IsHighProfile(sps.profile_idc)) ? 1 : 0;
  memcpy(pps->scalingList4x4, sps.scalingList4x4, sizeof(pps->scalingList4x4));
  memcpy(pps->scalingList8x8, sps.scalingList8x8, sizeof(pps->scalingList8x8));
  pps->picSizeInMapUnits = sps.WidthMbs() * sps.HeightMapUnits();
  return 0;
}

}  // namespace TLXVC
