/*
 * Turns parameter-set and slice records into H.264 header syntax, bit by bit. The two
 * parameter-set writers each make a whole NAL unit: the payload is gathered unescaped in raw, then
 * closed and escaped into out by a shared last step. The slice header writer only begins a unit
 * and leaves its writer open at the point where macroblock data follows. Fields carry no markers,
 * so their order and the conditions around them are the format: one bit too many or too few shifts
 * everything a decoder reads afterwards. For the same reason a slice header has to be written with
 * the very SPS and PPS that the decoder holds.
 */
#include "codec/encoder/header_writer.h"

#include "codec/encoder/param_builder.h"

namespace TLXVC {

namespace {

void Flag(BitWriter* w, uint32_t v) { w->PutBits(1, v ? 1u : 0u); }

// The trailing bits come first because they complete the last byte; only then does raw->cur mark
// the end of a payload that can be escaped. Overflow is tested once, here, for both writers, so
// the Put calls before it need no checks of their own. On kErrNoMemory the unit in out is not
// usable.
int32_t Finish(BitWriter* raw, BitWriter* out, NalWriter* nal) {
  raw->PutTrailingBits();
  nal->Escape(raw->cur);
  return (raw->overflow || out->overflow) ? kErrNoMemory : kOk;
}

void WriteVui(BitWriter* w, const VuiParams& v) {
  Flag(w, v.aspect_ratio_info_present_flag);
  if (v.aspect_ratio_info_present_flag) {
    w->PutBits(8, v.aspect_ratio_idc);
    // 255 is Extended_SAR, the one value whose ratio is not in the standard's table and must be
    // spelled out.
    if (v.aspect_ratio_idc == 255) {
      w->PutBits(16, v.sar_width);
      w->PutBits(16, v.sar_height);
    }
  }
  Flag(w, v.overscan_info_present_flag);
  if (v.overscan_info_present_flag) Flag(w, v.overscan_appropriate_flag);
  Flag(w, v.video_signal_type_present_flag);
  if (v.video_signal_type_present_flag) {
    w->PutBits(3, v.video_format & 7u);
    Flag(w, v.video_full_range_flag);
    Flag(w, v.colour_description_present_flag);
    if (v.colour_description_present_flag) {
      w->PutBits(8, v.colour_primaries);
      w->PutBits(8, v.transfer_characteristics);
      w->PutBits(8, v.matrix_coefficients);
    }
  }
  Flag(w, v.chroma_loc_info_present_flag);
  if (v.chroma_loc_info_present_flag) {
    w->PutUe(v.chroma_sample_loc_type_top_field);
    w->PutUe(v.chroma_sample_loc_type_bottom_field);
  }
  Flag(w, v.timing_info_present_flag);
  if (v.timing_info_present_flag) {
    w->PutBits(32, v.num_units_in_tick);
    w->PutBits(32, v.time_scale);
    Flag(w, v.fixed_frame_rate_flag);
  }
  Flag(w, v.nal_hrd_parameters_present_flag);
  if (v.nal_hrd_parameters_present_flag) WriteHrdParameters(w, v.nal_hrd);
  Flag(w, v.vcl_hrd_parameters_present_flag);
  if (v.vcl_hrd_parameters_present_flag) WriteHrdParameters(w, v.vcl_hrd);
  // One flag serves both HRD sets, so it is sent once if either is present and left out if neither
  // is.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) Flag(w, v.low_delay_hrd_flag);
  Flag(w, v.pic_struct_present_flag);
  Flag(w, v.bitstream_restriction_flag);
  if (v.bitstream_restriction_flag) {
    Flag(w, v.motion_vectors_over_pic_boundaries_flag);
    w->PutUe(v.max_bytes_per_pic_denom);
    w->PutUe(v.max_bits_per_mb_denom);
    w->PutUe(v.log2_max_mv_length_horizontal);
    w->PutUe(v.log2_max_mv_length_vertical);
    w->PutUe(v.max_num_reorder_frames);
    w->PutUe(v.max_dec_frame_buffering);
  }
}

}  // namespace

void WriteHrdParameters(BitWriter* w, const HrdParams& h) {
  // The clamped count is both sent and used as the loop bound, so the number of entries announced
  // matches the number written. A cpb_cnt_minus1 of 40 goes out as 31, followed by entries 0 to
  // 31.
  const uint32_t count = h.cpb_cnt_minus1 < 32 ? h.cpb_cnt_minus1 : 31;
  w->PutUe(count);
  w->PutBits(4, h.bit_rate_scale & 15u);
  w->PutBits(4, h.cpb_size_scale & 15u);
  for (uint32_t i = 0; i <= count; ++i) {
    w->PutUe(h.bit_rate_value_minus1[i]);
    w->PutUe(h.cpb_size_value_minus1[i]);
    Flag(w, h.cbr_flag[i]);
  }
  w->PutBits(5, h.initial_cpb_removal_delay_length_minus1 & 31u);
  w->PutBits(5, h.cpb_removal_delay_length_minus1 & 31u);
  w->PutBits(5, h.dpb_output_delay_length_minus1 & 31u);
  w->PutBits(5, h.time_offset_length & 31u);
}

int32_t WriteSps(const SeqParamSet& s, BitWriter* raw, BitWriter* out, NalWriter* nal, NalRecord* record) {
  nal->Begin(raw->start, out, record);
  raw->Reset();
  // nal_ref_idc 3 and nal_unit_type 7: (3 << 5) | 7 = 0x67.
  raw->PutBits(8, 0x67);
  raw->PutBits(8, s.profile_idc);
  raw->PutBits(8, s.constraint_flags & 0xFCu);  // six flags, reserved_zero_2bits
  raw->PutBits(8, s.level_idc == 9 ? 11u : s.level_idc);
  raw->PutUe(s.seq_parameter_set_id);
  // Other profiles have no such fields, and a decoder then infers 4:2:0 at 8 bits. The profile
  // test must agree with the one for the PPS tail.
  if (IsHighProfile(s.profile_idc)) {
    raw->PutUe(s.chroma_format_idc);
    if (s.chroma_format_idc == 3) Flag(raw, s.separate_colour_plane_flag);
    raw->PutUe(s.bit_depth_luma_minus8);
    raw->PutUe(s.bit_depth_chroma_minus8);
    Flag(raw, s.qpprime_y_zero_transform_bypass_flag);
    Flag(raw, 0);  // seq_scaling_matrix_present_flag: no lists are sent
  }
  raw->PutUe(s.log2_max_frame_num_minus4);
  raw->PutUe(s.pic_order_cnt_type);
  if (s.pic_order_cnt_type == 0) {
    raw->PutUe(s.log2_max_pic_order_cnt_lsb_minus4);
  } else if (s.pic_order_cnt_type == 1) {
    Flag(raw, s.delta_pic_order_always_zero_flag);
    raw->PutSe(s.offset_for_non_ref_pic);
    raw->PutSe(s.offset_for_top_to_bottom_field);
    // As with the HRD count, the limited value is the one sent, so a decoder expects just the
    // offsets that follow.
    const uint32_t n = s.num_ref_frames_in_pic_order_cnt_cycle < 256 ? s.num_ref_frames_in_pic_order_cnt_cycle : 255;
    raw->PutUe(n);
    for (uint32_t i = 0; i < n; ++i) raw->PutSe(s.offset_for_ref_frame[i]);
  }
  raw->PutUe(s.max_num_ref_frames);
  Flag(raw, s.gaps_in_frame_num_value_allowed_flag);
  raw->PutUe(s.pic_width_in_mbs_minus1);
  raw->PutUe(s.pic_height_in_map_units_minus1);
  Flag(raw, s.frame_mbs_only_flag);
  if (!s.frame_mbs_only_flag) Flag(raw, s.mb_adaptive_frame_field_flag);
  Flag(raw, s.direct_8x8_inference_flag);
  Flag(raw, s.frame_cropping_flag);
  if (s.frame_cropping_flag) {
    raw->PutUe(s.frame_crop_left_offset);
    raw->PutUe(s.frame_crop_right_offset);
    raw->PutUe(s.frame_crop_top_offset);
    raw->PutUe(s.frame_crop_bottom_offset);
  }
  Flag(raw, s.vui_parameters_present_flag);
  if (s.vui_parameters_present_flag) WriteVui(raw, s.vui);
  return Finish(raw, out, nal);
}

// The SPS is needed only for its profile, which decides whether the High profile tail is written.
// It should be the set that p.seq_parameter_set_id refers to.
int32_t WritePps(const PicParamSet& p, const SeqParamSet& sps, BitWriter* raw, BitWriter* out, NalWriter* nal,
                 NalRecord* record) {
  nal->Begin(raw->start, out, record);
  raw->Reset();
  raw->PutBits(8, 0x68);
  raw->PutUe(p.pic_parameter_set_id);
  raw->PutUe(p.seq_parameter_set_id);
  Flag(raw, p.entropy_coding_mode_flag);
  Flag(raw, p.bottom_field_pic_order_in_frame_present_flag);
  raw->PutUe(0);  // num_slice_groups_minus1: slice groups are never used
  raw->PutUe(p.num_ref_idx_l0_default_active_minus1);
  raw->PutUe(p.num_ref_idx_l1_default_active_minus1);
  Flag(raw, p.weighted_pred_flag);
  raw->PutBits(2, p.weighted_bipred_idc & 3u);
  raw->PutSe(p.pic_init_qp_minus26);
  raw->PutSe(p.pic_init_qs_minus26);
  raw->PutSe(p.chroma_qp_index_offset);
  Flag(raw, p.deblocking_filter_control_present_flag);
  Flag(raw, p.constrained_intra_pred_flag);
  Flag(raw, p.redundant_pic_cnt_present_flag);
  if (IsHighProfile(sps.profile_idc)) {
    Flag(raw, p.transform_8x8_mode_flag);
    Flag(raw, 0);  // pic_scaling_matrix_present_flag
    raw->PutSe(p.second_chroma_qp_index_offset);
  }
  return Finish(raw, out, nal);
}

void WriteRefPicListModification(BitWriter* w, const SliceRecord& s, int32_t list) {
  const RefListModification* mods = list == 0 ? s.modL0 : s.modL1;
  const int32_t count = list == 0 ? s.modL0Count : s.modL1Count;
  // A list that is empty or starts with the terminator (idc 3) changes nothing, so it costs a
  // single 0 bit.
  const bool on = count > 0 && mods[0].idc != 3;
  Flag(w, on);
  if (!on) return;
  // With one entry {idc 0, value 2} the flag 1 is followed by 0, 2 and the closing 3. An idc 3
  // inside the list ends it at once and has no value after it.
  for (int32_t k = 0; k < count && k < 33; ++k) {
    w->PutUe(mods[k].idc);
    if (mods[k].idc == 3) return;
    w->PutUe(mods[k].value);
  }
  w->PutUe(3);  // a list without its terminator still ends
}

// Unlike the parameter sets, nothing is closed, escaped or tested for overflow here; that is left
// to whoever completes the slice in w.
void WriteSliceHeader(const SliceRecord& s, const SeqParamSet& sps, const PicParamSet& pps, BitWriter* w) {
  w->Reset();
  const uint32_t kind = s.slice_type % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  const bool isP = kind == 0 || kind == 3, isB = kind == 1, isI = kind == 2 || kind == 4;
  w->PutBits(8, ((s.nal.nal_ref_idc & 3u) << 5) | (s.IdrPicFlag ? 5u : 1u));
  w->PutUe(s.first_mb_in_slice);
  // Types 5 to 9 promise that all slices of the picture have this type. A record with 0 or 5 is
  // sent as 5 either way, so slice types must not be mixed within a picture.
  w->PutUe(kind + 5);
  w->PutUe(s.pic_parameter_set_id);
  if (sps.separate_colour_plane_flag) w->PutBits(2, s.colour_plane_id & 3u);
  const int32_t fnBits = static_cast<int32_t>(sps.log2_max_frame_num_minus4) + 4;
  // frame_num is sent modulo its field size: with log2_max_frame_num_minus4 of 0 the field has 4
  // bits, and 17 goes out as 1.
  w->PutBits(fnBits, s.frame_num & ((1u << fnBits) - 1));
  if (!sps.frame_mbs_only_flag) {
    Flag(w, s.field_pic_flag);
    if (s.field_pic_flag) Flag(w, s.bottom_field_flag);
  }
  if (s.IdrPicFlag) w->PutUe(s.idr_pic_id);
  // Order count type 2 sends nothing here, since the decoder derives the order from frame_num.
  if (sps.pic_order_cnt_type == 0) {
    const int32_t bits = static_cast<int32_t>(sps.log2_max_pic_order_cnt_lsb_minus4) + 4;
    w->PutBits(bits, s.pic_order_cnt_lsb & ((1u << bits) - 1));
    if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) w->PutSe(s.delta_pic_order_cnt_bottom);
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    w->PutSe(s.delta_pic_order_cnt[0]);
    if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) w->PutSe(s.delta_pic_order_cnt[1]);
  }
  if (pps.redundant_pic_cnt_present_flag) w->PutUe(s.redundant_pic_cnt);
  if (isB) Flag(w, s.direct_spatial_mv_pred_flag);
  if (isP || isB) {
    // The counts are sent only where they differ from the PPS defaults. A differing list 1 count
    // matters for B slices alone.
    const bool override = s.num_ref_idx_l0_active_minus1 != pps.num_ref_idx_l0_default_active_minus1 ||
                          (isB && s.num_ref_idx_l1_active_minus1 != pps.num_ref_idx_l1_default_active_minus1);
    Flag(w, override);
    if (override) {
      w->PutUe(s.num_ref_idx_l0_active_minus1);
      if (isB) w->PutUe(s.num_ref_idx_l1_active_minus1);
    }
  }
  if (!isI) WriteRefPicListModification(w, s, 0);
  if (isB) WriteRefPicListModification(w, s, 1);
  // Only explicit weighting has a table; a weighted_bipred_idc of 2 means weights derived by the
  // decoder, with nothing sent.
  if ((pps.weighted_pred_flag && isP) || (pps.weighted_bipred_idc == 1 && isB)) {
    w->PutUe(s.luma_log2_weight_denom);
    const bool chroma = sps.ChromaArrayType() != 0;
    if (chroma) w->PutUe(s.chroma_log2_weight_denom);
    for (int32_t list = 0; list < (isB ? 2 : 1); ++list) {
      // The counts are stored minus one, hence j <= n: a value of 0 still writes the flags of one
      // reference.
      const uint32_t n = list == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1;
      for (uint32_t j = 0; j <= n && j < 32; ++j) {
        // The record holds the list-0 weights; list 1 is sent without any.
        const bool lf = list == 0 && s.lumaWeightFlag[j];
        Flag(w, lf);
        if (lf) {
          w->PutSe(s.lumaWeight[j]);
          w->PutSe(s.lumaOffset[j]);
        }
        if (chroma) {
          const bool cf = list == 0 && s.chromaWeightFlag[j];
          Flag(w, cf);
          if (cf)
            for (int32_t c = 0; c < 2; ++c) {
              w->PutSe(s.chromaWeight[j][c]);
              w->PutSe(s.chromaOffset[j][c]);
            }
        }
      }
    }
  }
  // Marking syntax exists for reference pictures only, and an IDR picture has its own short form
  // of two flags.
  if (s.nal.nal_ref_idc != 0) {
    if (s.IdrPicFlag) {
      Flag(w, s.no_output_of_prior_pics_flag);
      Flag(w, s.long_term_reference_flag);
    } else {
      Flag(w, s.adaptive_ref_pic_marking_mode_flag);
      if (s.adaptive_ref_pic_marking_mode_flag) {
        for (int32_t k = 0; k < s.mmcoCount && k < 32; ++k) {
          const MmcoCommand& c = s.mmco[k];
          // An op of 0 stops the loop unwritten, so the single 0 after it ends the list whether
          // the record had a terminator or not.
          if (c.op == 0) break;
          w->PutUe(c.op);
          if (c.op == 1 || c.op == 3) w->PutUe(c.difference_of_pic_nums_minus1);
          if (c.op == 2) w->PutUe(c.long_term_pic_num);
          if (c.op == 3 || c.op == 6) w->PutUe(c.long_term_frame_idx);
          if (c.op == 4) w->PutUe(c.max_long_term_frame_idx_plus1);
        }
        w->PutUe(0);
      }
    }
  }
  if (pps.entropy_coding_mode_flag && !isI) w->PutUe(s.cabac_init_idc);
  // Relative to the QP the PPS sets, 26 + pic_init_qp_minus26: with an initial QP of 26, a slice
  // QP of 30 needs a delta of 4.
  w->PutSe(s.slice_qp_delta);
  if (kind == 3) Flag(w, s.sp_for_switch_flag);
  if (kind == 3 || kind == 4) w->PutSe(s.slice_qs_delta);
  if (pps.deblocking_filter_control_present_flag) {
    w->PutUe(s.disable_deblocking_filter_idc);
    // A value of 1 turns the filter off, and the offsets are then absent from the syntax.
    if (s.disable_deblocking_filter_idc != 1) {
      w->PutSe(s.slice_alpha_c0_offset_div2);
      w->PutSe(s.slice_beta_offset_div2);
    }
  }
  // CABAC data must start on a byte boundary, with one bits as filler. CAVLC data follows the
  // header directly, even in the middle of a byte.
  if (pps.entropy_coding_mode_flag) w->AlignAndFlush(1);
}

}  // namespace TLXVC
