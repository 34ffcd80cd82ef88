// Parsed H.264 syntax records: sequence and picture parameter sets (7.3.2),
// NAL unit headers with the scalable extension, slice headers (7.3.3), SEI
// and prefix records. The encoder fills the same records for what it writes.
#pragma once

#include <cstdint>

namespace TLXVC {

// Only the first cpb_cnt_minus1 + 1 entries of the arrays are meaningful. A bit rate is (value +
// 1) << (6 + scale), so value 15624 with scale 0 means 1000000 bits per second.
struct HrdParams {
  uint32_t cpb_cnt_minus1;
  uint8_t bit_rate_scale;
  uint8_t cpb_size_scale;
  uint32_t bit_rate_value_minus1[32];
  uint32_t cpb_size_value_minus1[32];
  uint8_t cbr_flag[32];
  uint8_t initial_cpb_removal_delay_length_minus1;
  uint8_t cpb_removal_delay_length_minus1;
  uint8_t dpb_output_delay_length_minus1;
  uint8_t time_offset_length;
};

// Most groups here count only when their present flag is set, so test the flag before using the
// fields behind it.
struct VuiParams {
  uint8_t aspect_ratio_info_present_flag;
  uint8_t aspect_ratio_idc;
  uint16_t sar_width, sar_height;
  uint8_t overscan_info_present_flag, overscan_appropriate_flag;
  uint8_t video_signal_type_present_flag, video_format, video_full_range_flag;
  uint8_t colour_description_present_flag, colour_primaries, transfer_characteristics, matrix_coefficients;
  uint8_t chroma_loc_info_present_flag;
  uint32_t chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
  uint8_t timing_info_present_flag;
  // A frame lasts two ticks: time_scale 50 with num_units_in_tick 1 is 25 frames per second.
  uint32_t num_units_in_tick, time_scale;
  uint8_t fixed_frame_rate_flag;
  uint8_t nal_hrd_parameters_present_flag, vcl_hrd_parameters_present_flag;
  HrdParams nal_hrd, vcl_hrd;
  uint8_t low_delay_hrd_flag, pic_struct_present_flag;
  uint8_t bitstream_restriction_flag, motion_vectors_over_pic_boundaries_flag;
  uint32_t max_bytes_per_pic_denom, max_bits_per_mb_denom;
  uint32_t log2_max_mv_length_horizontal, log2_max_mv_length_vertical;
  uint32_t max_num_reorder_frames, max_dec_frame_buffering;
};

// Scalable extension of a subset SPS (profiles 83 and 86), read up to
// slice_header_restriction_flag.
struct SvcSeqExtension {
  uint8_t inter_layer_deblocking_filter_control_present_flag;
  uint8_t extended_spatial_scalability_idc;
  // Phases are stored plus one, so 0 stands for a phase of -1.
  uint8_t chroma_phase_x_plus1_flag, chroma_phase_y_plus1;
  uint8_t seq_ref_layer_chroma_phase_x_plus1_flag, seq_ref_layer_chroma_phase_y_plus1;
  int16_t seq_scaled_ref_layer_left_offset, seq_scaled_ref_layer_top_offset, seq_scaled_ref_layer_right_offset,
      seq_scaled_ref_layer_bottom_offset;
  uint8_t seq_tcoeff_level_prediction_flag, adaptive_tcoeff_level_prediction_flag;
  uint8_t slice_header_restriction_flag;  // 1 unless the extension clears it
};

struct SeqParamSet {
  uint8_t profile_idc;
  // Bit order runs opposite to the set number: constraintSet(1) shifts by 6, so a value of 0x40
  // has only set 1 on.
  uint8_t constraint_flags;  // constraint_set0_flag in bit 7 .. set5 in bit 2
  uint8_t level_idc;
  uint32_t seq_parameter_set_id;
  uint32_t chroma_format_idc;
  uint8_t separate_colour_plane_flag;
  uint32_t bit_depth_luma_minus8, bit_depth_chroma_minus8;
  uint8_t qpprime_y_zero_transform_bypass_flag;
  uint8_t seq_scaling_matrix_present_flag;
  uint8_t seq_scaling_list_present_flag[12];
  uint8_t scalingList4x4[6][16];  // in zig-zag order as coded
  uint8_t scalingList8x8[6][64];
  // Frame numbers wrap at 1 << (this + 4); a value of 0 gives a modulus of 16, and reference list
  // building depends on that wrap.
  uint32_t log2_max_frame_num_minus4;
  // Selects which order count fields apply: type 0 uses the lsb length, type 1 the delta flag,
  // offsets and cycle below, type 2 none of them.
  uint32_t pic_order_cnt_type;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  uint8_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic, offset_for_top_to_bottom_field;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle;
  // Indexed within the cycle, so only the first num_ref_frames_in_pic_order_cnt_cycle entries
  // apply.
  int32_t offset_for_ref_frame[256];
  uint32_t max_num_ref_frames;
  uint8_t gaps_in_frame_num_value_allowed_flag;
  uint32_t pic_width_in_mbs_minus1, pic_height_in_map_units_minus1;
  uint8_t frame_mbs_only_flag, mb_adaptive_frame_field_flag, direct_8x8_inference_flag;
  uint8_t frame_cropping_flag;
  uint32_t frame_crop_left_offset, frame_crop_right_offset, frame_crop_top_offset, frame_crop_bottom_offset;
  uint8_t vui_parameters_present_flag;
  VuiParams vui;
  SvcSeqExtension svc;
  uint8_t isSubset;  // read from a subset SPS (type 15)

  bool constraintSet(int i) const { return (constraint_flags >> (7 - i)) & 1; }
  // Separately coded colour planes are each treated as monochrome, hence 0 whatever
  // chroma_format_idc says.
  int32_t ChromaArrayType() const { return separate_colour_plane_flag ? 0 : static_cast<int32_t>(chroma_format_idc); }
  int32_t CropUnitX() const;
  int32_t CropUnitY() const;
  int32_t WidthMbs() const { return static_cast<int32_t>(pic_width_in_mbs_minus1) + 1; }
  int32_t HeightMapUnits() const { return static_cast<int32_t>(pic_height_in_map_units_minus1) + 1; }
  // Without frame_mbs_only_flag a map unit covers two macroblock rows: 34 units give 68 rows, or
  // 1088 luma lines before cropping.
  int32_t HeightMbs() const { return (2 - frame_mbs_only_flag) * HeightMapUnits(); }
};

struct PicParamSet {
  uint32_t pic_parameter_set_id;
  uint32_t seq_parameter_set_id;
  uint8_t entropy_coding_mode_flag;
  uint8_t bottom_field_pic_order_in_frame_present_flag;
  uint32_t num_slice_groups_minus1;
  uint32_t slice_group_map_type;
  uint32_t slice_group_change_rate_minus1;
  // Defaults for slices that do not set num_ref_idx_active_override_flag.
  uint32_t num_ref_idx_l0_default_active_minus1, num_ref_idx_l1_default_active_minus1;
  uint8_t weighted_pred_flag;
  uint32_t weighted_bipred_idc;
  // Slice QP is 26 + pic_init_qp_minus26 + slice_qp_delta, so 2 and -3 give 25.
  int32_t pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset;
  uint8_t deblocking_filter_control_present_flag, constrained_intra_pred_flag, redundant_pic_cnt_present_flag;
  uint8_t transform_8x8_mode_flag;
  uint8_t pic_scaling_matrix_present_flag;
  uint8_t pic_scaling_list_present_flag[12];
  uint8_t scalingList4x4[6][16];
  uint8_t scalingList8x8[6][64];
  int32_t second_chroma_qp_index_offset;
  // Depends on the sequence set's dimensions, so it goes stale if that set is replaced by one of
  // another size.
  int32_t picSizeInMapUnits;  // of the SPS it was parsed against
};

struct NalHeader {
  uint8_t forbidden_zero_bit, nal_ref_idc, nal_unit_type, svc_extension_flag, idr_flag, priority_id,
      no_inter_layer_pred_flag, dependency_id, quality_id, temporal_id, use_ref_base_pic_flag, discardable_flag,
      output_flag, reserved_three_2bits;
};

// A forward declaration suffices because SliceRecord holds only pointers to it.
struct FrameStore;

// In BuildRefList0, idc 0 subtracts value + 1 from the predicted picture number, 1 adds it, and 2
// takes value as a long-term number; larger codes are skipped.
struct RefListModification {
  uint32_t idc;
  uint32_t value;  // abs_diff_pic_num_minus1 or long_term_pic_num
};

// op decides which operands count: 1 uses the difference, 2 the long-term number, 3 the difference
// and frame index, 4 the maximum, 6 the frame index; 5 takes none.
struct MmcoCommand {
  uint32_t op;
  uint32_t difference_of_pic_nums_minus1;
  uint32_t long_term_pic_num;
  uint32_t long_term_frame_idx;
  uint32_t max_long_term_frame_idx_plus1;
};

// The scalable part of a slice header (nal_unit_type 20 with the scalable
// NAL header extension): read and kept; only the base layer is decoded.
struct SvcSliceExtension {
  uint8_t base_pred_weight_table_flag;
  uint8_t store_ref_base_pic_flag;
  uint8_t adaptive_ref_base_pic_marking_mode_flag;
  // Marking commands for reference base pictures, separate from SliceRecord::mmco and bounded by
  // baseMmcoCount.
  MmcoCommand baseMmco[32];
  int32_t baseMmcoCount;
  uint32_t ref_layer_dq_id;
  uint32_t disable_inter_layer_deblocking_filter_idc;
  int32_t inter_layer_slice_alpha_c0_offset_div2, inter_layer_slice_beta_offset_div2;
  uint8_t constrained_intra_resampling_flag;
  uint8_t ref_layer_chroma_phase_x_plus1_flag, ref_layer_chroma_phase_y_plus1;
  int16_t scaled_ref_layer_left_offset, scaled_ref_layer_top_offset, scaled_ref_layer_right_offset,
      scaled_ref_layer_bottom_offset;
  uint8_t slice_skip_flag;
  uint32_t num_mbs_in_slice_minus1;
  uint8_t adaptive_base_mode_flag, default_base_mode_flag;
  uint8_t adaptive_motion_prediction_flag, default_motion_prediction_flag;
  uint8_t adaptive_residual_prediction_flag, default_residual_prediction_flag;
  uint8_t tcoeff_level_prediction_flag;
  // First and last coefficient scan positions the slice carries, both inclusive.
  uint8_t scan_idx_start, scan_idx_end;
};

struct SliceRecord {
  NalHeader nal;
  uint8_t IdrPicFlag;
  uint32_t first_mb_in_slice;
  // The reduced values are 0 P, 1 B, 2 I, 3 SP and 4 SI, so a coded 7 is held as 2; BuildRefList0
  // relies on this when it tests for 2 and 4.
  uint32_t slice_type;  // modulo 5
  uint32_t pic_parameter_set_id;
  uint8_t colour_plane_id;
  uint32_t frame_num;
  uint8_t field_pic_flag, bottom_field_flag;
  uint32_t idr_pic_id;
  uint32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
  uint32_t redundant_pic_cnt;
  uint8_t direct_spatial_mv_pred_flag;
  uint8_t num_ref_idx_active_override_flag;
  uint32_t num_ref_idx_l0_active_minus1, num_ref_idx_l1_active_minus1;
  uint8_t ref_pic_list_modification_flag_l0;
  // Applied in order, each short-term entry relative to the one before; modL0Count bounds the
  // valid entries.
  RefListModification modL0[33];
  int32_t modL0Count;
  uint8_t ref_pic_list_modification_flag_l1;
  RefListModification modL1[33];
  int32_t modL1Count;
  // Explicit weights of list 0 (pred_weight_table).
  uint32_t luma_log2_weight_denom, chroma_log2_weight_denom;
  uint8_t lumaWeightFlag[32];
  int16_t lumaWeight[32], lumaOffset[32];
  uint8_t chromaWeightFlag[32];
  int16_t chromaWeight[32][2], chromaOffset[32][2];
  uint8_t no_output_of_prior_pics_flag, long_term_reference_flag;
  uint8_t adaptive_ref_pic_marking_mode_flag;
  MmcoCommand mmco[32];
  int32_t mmcoCount;
  uint32_t cabac_init_idc;
  int32_t slice_qp_delta;
  uint8_t sp_for_switch_flag;
  int32_t slice_qs_delta;
  uint32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2, slice_beta_offset_div2;
  uint32_t slice_group_change_cycle;
  SvcSliceExtension svc;
  // Location of the slice data: bit offset after the header inside the NAL.
  int32_t headerBits;
  // Points at the NAL bytes without holding a copy, so that buffer must outlive the use of this
  // record.
  const uint8_t* nalStart;
  int32_t nalLength;
  // Reference list 0 as built for decoding (Part of the reference list code).
  FrameStore* refList0[32];
  int32_t refCount0;
};

struct SeiRecord {
  int32_t payloadType;
  int32_t payloadSize;
  // Meaningful only for payloadType 6.
  int32_t recoveryFrameCnt;  // recovery point messages
};

// Carries the scalable header fields and base picture marking for the base layer NAL unit that
// follows it.
struct PrefixRecord {
  NalHeader nal;
  uint8_t store_ref_base_pic_flag;
  uint8_t adaptive_ref_base_pic_marking_mode_flag;
  MmcoCommand commands[32];
  int32_t commandCount;
};

}  // namespace TLXVC
