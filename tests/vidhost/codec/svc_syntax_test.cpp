// Scalable and multiview slice headers, the scalable subset SPS extension,
// prefix units and the CABAC alignment of slice data.
#include <gtest/gtest.h>

#include <vector>

#include "codec/common/stream_parser.h"

namespace {

using namespace TLXVC;

// Writes bits most significant first; Finish adds the RBSP trailing bits.
struct Bits {
  std::vector<uint8_t> bytes;
  // Starting at 8 marks the last header byte as full, so the first bit written opens a new byte
  // and leaves the header as given.
  int32_t used = 8;
  explicit Bits(std::vector<uint8_t> header) : bytes(std::move(header)) {}
  void u(int32_t n, uint32_t v) {
    for (int32_t i = n - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - used));
      ++used;
    }
  }
  // Exp-Golomb code: len zeros, then v + 1 in len + 1 bits. For v = 4, v + 1 is 101 in binary, len
  // is 2 and the bits are 00101.
  void ue(uint32_t v) {
    int32_t len = 0;
    while ((v + 1) >> (len + 1)) ++len;
    u(len, 0);
    u(len + 1, v + 1);
  }
  // Positive values take the odd codes and the others the even ones: 2 becomes 3, -1 becomes 2 and
  // 0 stays 0.
  void se(int32_t v) { ue(v > 0 ? 2 * static_cast<uint32_t>(v) - 1 : 2 * static_cast<uint32_t>(-v)); }
  bool Aligned() const { return used == 8; }
  // The stop bit is written even when the data ends on a byte boundary, which then adds a whole
  // byte 0x80. No emulation prevention bytes are inserted, so test values must not form two zero
  // bytes followed by one of 0 to 3.
  std::vector<uint8_t> Finish() {
    u(1, 1);
    while (!Aligned()) u(1, 0);
    return bytes;
  }
};

// Takes a unit without its start code and drops the three outputs, keeping the result code, 0 on
// success. What was parsed stays in p, so parameter sets must go in before the slices that use
// them.
int32_t Parse(StreamParser& p, std::vector<uint8_t> nal) {
  int32_t ref, type, eff;
  return p.ParseNalUnit(nal.data(), static_cast<int32_t>(nal.size()), &ref, &type, &eff);
}

// Sequence parameter set data of a 4:2:0 64x48 stream, frame_num 4 bits,
// POC type 2.
void SpsData(Bits& b, uint8_t profile, uint32_t id) {
  b.u(8, profile);
  b.u(8, 0);
  b.u(8, 30);
  b.ue(id);
  // Only these profiles carry the chroma format (1 is 4:2:0), bit depths, bypass flag and scaling
  // matrix flag. Writing them for profile 77 would shift every later field.
  if (profile == 83 || profile == 100 || profile == 118) {
    b.ue(1);
    b.ue(0);
    b.ue(0);
    b.u(1, 0);
    b.u(1, 0);
  }
  b.ue(0);  // log2_max_frame_num_minus4
  b.ue(2);  // pic_order_cnt_type
  b.ue(1);  // max_num_ref_frames
  b.u(1, 0);
  b.ue(3);  // 4 macroblocks wide
  b.ue(2);  // 3 high
  // With frame_mbs_only_flag 1 no field flags appear here or in slice headers; the next bit is
  // direct_8x8_inference_flag.
  b.u(1, 1);
  b.u(1, 1);
  b.u(1, 0);
  b.u(1, 0);  // no VUI
}

std::vector<uint8_t> Pps(uint32_t id, uint32_t spsId, bool cabac) {
  Bits b({0x68});
  b.ue(id);
  b.ue(spsId);
  b.u(1, cabac);
  b.u(1, 0);
  b.ue(0);
  b.ue(0);
  b.ue(0);
  b.u(1, 0);
  b.u(2, 0);
  b.se(0);
  b.se(0);
  b.se(0);
  // Makes each slice header carry disable_deblocking_filter_idc, which the slices below write.
  b.u(1, 1);  // deblocking_filter_control_present_flag
  b.u(1, 0);
  b.u(1, 0);
  return b.Finish();
}

TEST(ScalableSyntax, SubsetSpsExtensionAndScalableSliceHeader) {
  StreamParser p;
  Bits sps({0x6F});
  SpsData(sps, 83, 0);
  sps.u(1, 1);   // inter_layer_deblocking_filter_control_present_flag
  sps.u(2, 2);   // extended_spatial_scalability_idc
  sps.u(1, 1);   // chroma_phase_x_plus1_flag
  sps.u(2, 1);   // chroma_phase_y_plus1
  sps.u(1, 1);   // seq_tcoeff_level_prediction_flag
  sps.u(1, 1);   // adaptive_tcoeff_level_prediction_flag
  sps.u(1, 0);   // slice_header_restriction_flag
  ASSERT_EQ(Parse(p, sps.Finish()), 0);
  const SeqParamSet* s = p.subsetSpsTable[0];
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->svc.extended_spatial_scalability_idc, 2);
  EXPECT_EQ(s->svc.chroma_phase_y_plus1, 1);
  EXPECT_EQ(s->svc.adaptive_tcoeff_level_prediction_flag, 1);
  EXPECT_EQ(s->svc.slice_header_restriction_flag, 0);
  ASSERT_EQ(Parse(p, Pps(0, 0, false)), 0);

  // P slice of dependency layer 1 with inter-layer prediction.
  Bits sl({0x74, 0x80 | 0x00, 0x10, 0x07});  // svc_extension_flag; dependency_id 1; output_flag, reserved 11
  sl.ue(0);
  sl.ue(5);   // P
  sl.ue(0);
  sl.u(4, 1);  // frame_num
  sl.u(1, 0);  // num_ref_idx_active_override_flag
  sl.u(1, 0);  // ref_pic_list_modification_flag_l0
  sl.u(1, 0);  // adaptive_ref_pic_marking_mode_flag
  // Present because nal_ref_idc is nonzero and the subset SPS left slice_header_restriction_flag
  // at 0.
  sl.u(1, 1);  // store_ref_base_pic_flag
  sl.u(1, 1);  // adaptive_ref_base_pic_marking_mode_flag
  // Command 1 with its difference of 4, then 0 to end the list; the end marker is not counted, so
  // baseMmcoCount is 1.
  sl.ue(1);
  sl.ue(4);
  sl.ue(0);
  sl.se(0);   // slice_qp_delta
  // With 1 no alpha and beta offsets follow, whereas the inter-layer value of 0 below is followed
  // by both.
  sl.ue(1);   // disable_deblocking_filter_idc
  sl.ue(0);   // ref_layer_dq_id
  sl.ue(0);   // disable_inter_layer_deblocking_filter_idc
  sl.se(2);
  sl.se(-1);
  sl.u(1, 1);  // constrained_intra_resampling_flag
  // The chroma phases and the four offsets (left, top, right, bottom) are in the slice only
  // because extended_spatial_scalability_idc is 2.
  sl.u(1, 1);
  sl.u(2, 2);
  sl.se(-2);
  sl.se(0);
  sl.se(3);
  sl.se(0);
  sl.u(1, 0);  // slice_skip_flag
  sl.u(1, 0);  // adaptive_base_mode_flag
  // Since this is 1, adaptive_motion_prediction_flag is not sent and must read back as 0.
  sl.u(1, 1);  // default_base_mode_flag
  sl.u(1, 0);  // adaptive_residual_prediction_flag
  sl.u(1, 1);  // default_residual_prediction_flag
  sl.u(1, 1);  // tcoeff_level_prediction_flag
  sl.u(4, 0);
  sl.u(4, 15);
  // Counted before the slice data goes in, and including the 4 NAL header bytes: 13 bytes with 5
  // bits used in the last give 104 - 3 = 101.
  const int32_t headerBits = static_cast<int32_t>(sl.bytes.size() * 8) - (8 - sl.used);
  sl.u(3, 5);  // slice data
  ASSERT_EQ(Parse(p, sl.Finish()), 0);
  const SliceRecord& r = p.slice;
  EXPECT_EQ(r.nal.dependency_id, 1);
  EXPECT_EQ(r.nal.no_inter_layer_pred_flag, 0);
  EXPECT_EQ(r.frame_num, 1u);
  EXPECT_EQ(r.svc.store_ref_base_pic_flag, 1);
  ASSERT_EQ(r.svc.baseMmcoCount, 1);
  EXPECT_EQ(r.svc.baseMmco[0].op, 1u);
  EXPECT_EQ(r.svc.baseMmco[0].difference_of_pic_nums_minus1, 4u);
  EXPECT_EQ(r.disable_deblocking_filter_idc, 1u);
  EXPECT_EQ(r.svc.inter_layer_slice_alpha_c0_offset_div2, 2);
  EXPECT_EQ(r.svc.inter_layer_slice_beta_offset_div2, -1);
  EXPECT_EQ(r.svc.constrained_intra_resampling_flag, 1);
  EXPECT_EQ(r.svc.ref_layer_chroma_phase_y_plus1, 2);
  EXPECT_EQ(r.svc.scaled_ref_layer_left_offset, -2);
  EXPECT_EQ(r.svc.scaled_ref_layer_right_offset, 3);
  EXPECT_EQ(r.svc.default_base_mode_flag, 1);
  EXPECT_EQ(r.svc.adaptive_motion_prediction_flag, 0);
  EXPECT_EQ(r.svc.default_residual_prediction_flag, 1);
  EXPECT_EQ(r.svc.tcoeff_level_prediction_flag, 1);
  EXPECT_EQ(r.svc.scan_idx_end, 15);
  EXPECT_EQ(r.headerBits, headerBits);
}

TEST(ScalableSyntax, PrefixUnitBaseMarking) {
  // No parameter sets are given first: a prefix unit must parse without them.
  StreamParser p;
  Bits b({0x6E, 0x80, 0x00, 0x07});  // nal_ref_idc 3, type 14, not IDR
  b.u(1, 1);  // store_ref_base_pic_flag
  b.u(1, 1);  // adaptive_ref_base_pic_marking_mode_flag
  b.ue(2);
  b.ue(7);    // long_term_pic_num
  b.ue(0);
  b.u(1, 0);  // additional_prefix_nal_unit_extension_flag (not read)
  ASSERT_EQ(Parse(p, b.Finish()), 0);
  EXPECT_EQ(p.prefix.store_ref_base_pic_flag, 1);
  ASSERT_EQ(p.prefix.commandCount, 1);
  EXPECT_EQ(p.prefix.commands[0].op, 2u);
  EXPECT_EQ(p.prefix.commands[0].long_term_pic_num, 7u);
}

TEST(ScalableSyntax, MultiviewSliceOfAnIdrViewReadsItsIdrPicId) {
  StreamParser p;
  Bits sps({0x6F});
  SpsData(sps, 118, 0);  // a multiview subset set: no scalable extension
  ASSERT_EQ(Parse(p, sps.Finish()), 0);
  ASSERT_EQ(Parse(p, Pps(0, 0, false)), 0);
  // non_idr_flag 0, view_id 1, anchor_pic_flag 1, inter_view_flag 1.
  Bits sl({0x74, 0x00, 0x00, 0x47});
  sl.ue(0);
  sl.ue(7);   // I
  sl.ue(0);
  sl.u(4, 0);
  // The unit is type 20, not 5, so only non_idr_flag 0 tells the parser that this field is
  // present. Were it skipped, the fields after it would shift, which the check of slice_qp_delta
  // would show.
  sl.ue(300);  // idr_pic_id
  sl.u(1, 0);  // no_output_of_prior_pics_flag
  sl.u(1, 0);  // long_term_reference_flag
  sl.se(-3);
  sl.ue(1);
  ASSERT_EQ(Parse(p, sl.Finish()), 0);
  EXPECT_EQ(p.slice.IdrPicFlag, 1);
  EXPECT_EQ(p.slice.idr_pic_id, 300u);
  EXPECT_EQ(p.slice.slice_qp_delta, -3);
}

TEST(ScalableSyntax, CabacSliceDataMustFollowAlignmentOnes) {
  // -1 keeps all alignment bits at one; 0 and 2 clear the first or the third, and the slice must
  // then be refused.
  for (int zeroAt : {-1, 0, 2}) {
    StreamParser p;
    Bits sps({0x67});
    SpsData(sps, 77, 0);
    ASSERT_EQ(Parse(p, sps.Finish()), 0);
    ASSERT_EQ(Parse(p, Pps(0, 0, true)), 0);
    Bits sl({0x65});
    sl.ue(0);
    sl.ue(7);
    sl.ue(0);
    sl.u(4, 0);
    sl.ue(0);   // idr_pic_id
    sl.u(2, 0);
    sl.se(0);
    sl.ue(1);   // disable_deblocking_filter_idc
    int bit = 0;
    while (!sl.Aligned()) sl.u(1, bit++ == zeroAt ? 0 : 1);
    // The header takes 20 bits, leaving 4 to fill: 0111 or 1101 in the bad cases. With fewer than
    // 3, the case of 2 would write no zero at all.
    ASSERT_GT(bit, 2) << "the header must leave room for alignment bits";
    sl.u(8, 0xA5);
    EXPECT_EQ(Parse(p, sl.Finish()) == 0, zeroAt < 0) << "zero at " << zeroAt;
  }
}

}  // namespace
