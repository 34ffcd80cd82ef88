// Bit reader, start-code scanning, NAL headers and the DPB size rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/common/bit_reader.h"
#include "codec/common/dpb.h"
#include "codec/common/stream_parser.h"

namespace {

using namespace TLXVC;

TEST(BitReader, ExpGolombAndBounds) {
  // 00111 -> 6; 1 -> 0
  const uint8_t d1[] = {0x3C};  // 0011 1100
  BitReader br;
  br.Init(d1, 1, 0);
  EXPECT_EQ(br.ReadUe(), 6u);
  EXPECT_EQ(br.ReadUe(), 0u);
  EXPECT_EQ(br.error, 0);
  // 40 = 000001 01001 with max 31 -> error and 0
  const uint8_t d2[] = {0x05, 0x20};
  br.Init(d2, 2, 0);
  EXPECT_EQ(br.ReadUe(31), 0u);
  EXPECT_EQ(br.error, 1);
  EXPECT_EQ(br.ReadBits(3), 1u);  // sticky
  // se: codes for 1,2,3,4 -> 1,-1,2,-2 : 010 011 00100 00101
  const uint8_t d3[] = {0x4C, 0x85, 0x00};
  br.Init(d3, 3, 0);
  EXPECT_EQ(br.ReadSe(), 1);
  EXPECT_EQ(br.ReadSe(), -1);
  EXPECT_EQ(br.ReadSe(), 2);
  EXPECT_EQ(br.ReadSe(), -2);
  // Reading past the end stops there.
  br.Init(d1, 1, 0);
  br.ReadBits(8);
  EXPECT_EQ(br.error, 0);
  EXPECT_EQ(br.ReadBits(1), 1u);
  EXPECT_EQ(br.error, 1);
}

TEST(BitReader, EmulationPreventionDropping) {
  const uint8_t d[] = {0x00, 0x00, 0x03, 0x01};
  BitReader br;
  br.Init(d, 4, 1);
  EXPECT_EQ(br.ReadBits(24), 0x000001u);
  br.Init(d, 4, 0);
  EXPECT_EQ(br.ReadBits(24), 0x000003u);
}

TEST(BitReader, MoreRbspData) {
  const uint8_t d[] = {0xA0, 0x80};  // 1010 0000 1000 0000
  BitReader br;
  br.Init(d, 2, 0);
  EXPECT_TRUE(br.MoreRbspData());
  br.ReadBits(8);
  EXPECT_FALSE(br.MoreRbspData());
}

TEST(StartCodes, NextNalUnitSkipsTrailingZeros) {
  const uint8_t d[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x00, 0x00, 0x01};
  const uint8_t* nal = nullptr;
  int32_t len = 0, consumed = 0;
  ASSERT_EQ(NextNalUnit(d, sizeof(d), &nal, &len, &consumed, 0), 0);
  EXPECT_EQ(nal, d + 4);
  EXPECT_EQ(len, 2);
  const uint8_t none[] = {0x01, 0x02};
  EXPECT_EQ(FindStartCode(none, 2, &nal, &consumed), -2);
}

TEST(NalHeader, ForbiddenBitAndRefIdcRewrite) {
  StreamParser p;
  uint8_t bad[] = {0x80};
  int32_t ref, type, eff;
  EXPECT_EQ(p.ParseNalHeaderOnly(bad, 1, &ref, &type, &eff), -4);
  uint8_t h[] = {0x41};
  ASSERT_EQ(p.ParseNalHeaderOnly(h, 1, &ref, &type, &eff), 0);
  EXPECT_EQ(ref, 3);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(h[0], 0x61);
  uint8_t fu[] = {0x7C, 0x85};  // FU-A with start bit, inner type 5
  ASSERT_EQ(p.ParseNalHeaderOnly(fu, 2, &ref, &type, &eff), 0);
  EXPECT_EQ(type, 28);
  EXPECT_EQ(eff, 5);
}

SeqParamSet MakeSps(int level, int wMbs, int hMbs) {
  SeqParamSet s;
  memset(&s, 0, sizeof(s));
  s.level_idc = static_cast<uint8_t>(level);
  s.pic_width_in_mbs_minus1 = static_cast<uint32_t>(wMbs - 1);
  s.pic_height_in_map_units_minus1 = static_cast<uint32_t>(hMbs - 1);
  s.frame_mbs_only_flag = 1;
  s.chroma_format_idc = 1;
  s.max_num_ref_frames = 1;
  return s;
}

TEST(Dpb, SizesFromLevelAndVui) {
  SeqParamSet a = MakeSps(30, 22, 18);
  DpbSizes r = ComputeDpbSize(&a, false);
  EXPECT_EQ(r.size, 16);
  EXPECT_EQ(r.numReorder, 15);  // one entry is the picture being decoded
  SeqParamSet b = MakeSps(9, 11, 9);
  EXPECT_EQ(ComputeDpbSize(&b, false).size, 5);
  EXPECT_EQ(ComputeDpbSize(&b, true).numReorder, 0);
  SeqParamSet c = MakeSps(40, 11, 9);
  c.profile_idc = 100;
  c.constraint_flags = 0x10;  // constraint_set3_flag
  c.max_num_ref_frames = 0;
  c.vui_parameters_present_flag = 1;
  c.vui.bitstream_restriction_flag = 1;
  r = ComputeDpbSize(&c, false);
  EXPECT_EQ(r.size, 1);
  EXPECT_EQ(r.numReorder, 0);
}

}  // namespace
