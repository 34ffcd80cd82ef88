// Main and tile-part header parsing: accepted segments and the result code of
// each malformed one.
#include <gtest/gtest.h>

#include "codestream_builder.h"
#include "jpx/JP2KCodestreamHeader.h"
#include "jpx_test_support.h"

namespace {

using jpxtest::Bytes;

struct Parsed {
  int32_t result;
  JP2KCodestreamHeader header;
  int64_t position;
};

// Runs the main header parser over bytes held in memory. The position is taken before stm.Die()
// ends the stream, and the header is returned even when the result is an error code.
Parsed Parse(const std::vector<uint8_t>& bytes) {
  jpxtest::InstallHeap();
  jpxtest::MemStream s;
  s.bytes = bytes;
  JP2KCodeStm stm{};
  EXPECT_EQ(stm.InitJP2KCodeStm(0, 1, &s, jpxtest::MemProcs(), 0, 0), 0);
  JP2KDecDataMgr dm;
  dm.Init(&stm, 204800);
  Parsed p;
  p.result = JP2KParseMarkers(p.header, dm, 0);
  p.position = dm.Position();
  stm.Die();
  return p;
}

// Puts SOC before the segments and a SOT segment after them. The SOT is what ends a main header,
// so a well-formed set of segments has a place to stop.
std::vector<uint8_t> Main(const Bytes& segments) {
  Bytes b;
  b.u16(0xFF4F).raw(segments.v).raw(jpxtest::Sot(0, 0).v);
  return b.v;
}

Bytes Std() {
  Bytes b;
  b.raw(jpxtest::Siz(16, 16).v).raw(jpxtest::Cod().v).raw(jpxtest::Qcd().v);
  return b;
}

}  // namespace

TEST(JpxMarkers, MinimalMainHeaderStopsOnSot) {
  std::vector<uint8_t> bytes = Main(Std());
  Parsed p = Parse(bytes);
  EXPECT_EQ(p.result, 0);
  // A SOT segment is 12 bytes long: marker 2, length 2, content 8. The parser must stop in front
  // of it, leaving the marker for the tile-part reader.
  EXPECT_EQ(p.position, static_cast<int64_t>(bytes.size()) - 12);
  EXPECT_EQ(p.header.siz.Xsiz, 16u);
  EXPECT_EQ(p.header.cod.xcb, 6);
  EXPECT_EQ(p.header.cod.ppx[0], 15);
}

struct MarkerCase {
  const char* name;
  Bytes segments;
  int32_t result;
};

class MarkerResults : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerResults, GivesCode) { EXPECT_EQ(Parse(Main(GetParam().segments)).result, GetParam().result); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.raw(p.v);
  return b;
}

// The length field counts its own two bytes but not the marker, so a content of {0, 1, 3} is
// written with length 5.
Bytes Seg(uint32_t marker, std::vector<uint8_t> content) {
  Bytes b;
  b.u16(marker).u16(2 + static_cast<uint32_t>(content.size())).raw(content);
  return b;
}

// Limits are tested in pairs, one value on each side: width 32766 passes and 32767 gives 14. The
// SIZ depth byte holds depth - 1 with the sign in its top bit, so 0x25 is 38 bits and 0x87 is
// signed 8 bits. Marker 0xFF64 carries a length and is skipped by it, while 0xFF30 has none and
// the next marker follows at once. The last POC entry starts and ends at resolution 1, an empty
// range. Names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerResults,
    ::testing::Values(
        MarkerCase{"no_qcd", Cat({jpxtest::Siz(16, 16), jpxtest::Cod()}), 10},
        MarkerCase{"width_32766", Cat({jpxtest::Siz(32766, 8), jpxtest::Cod(), jpxtest::Qcd()}), 0},
        MarkerCase{"width_32767", Cat({jpxtest::Siz(32767, 8), jpxtest::Cod(), jpxtest::Qcd()}), 14},
        MarkerCase{"depth_38", Cat({jpxtest::Siz(8, 8, {0x25}), jpxtest::Cod(), jpxtest::Qcd()}), 0},
        MarkerCase{"depth_39", Cat({jpxtest::Siz(8, 8, {0x26}), jpxtest::Cod(), jpxtest::Qcd()}), 10},
        MarkerCase{"signed_parses", Cat({jpxtest::Siz(8, 8, {0x87}), jpxtest::Cod(), jpxtest::Qcd()}), 0},
        MarkerCase{"cblk_sum_8", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(0, 4, 4), jpxtest::Qcd()}), 0},
        MarkerCase{"cblk_sum_9", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(0, 5, 4), jpxtest::Qcd()}), 10},
        MarkerCase{"levels_33", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(33), jpxtest::Qcd()}), 10},
        MarkerCase{"layers_0", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(0, 4, 4, 0, 0, 0), jpxtest::Qcd()}), 10},
        MarkerCase{"cod_precinct_flag_without_bytes",
                   Cat({jpxtest::Siz(8, 8), jpxtest::Cod(0, 4, 4, 0, 1), jpxtest::Qcd()}), 18},
        MarkerCase{"qcd_too_long", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(), jpxtest::Qcd(195)}), 10},
        MarkerCase{"rgn_length_7",
                   Cat({jpxtest::Siz(8, 8), jpxtest::Cod(), jpxtest::Qcd(), Seg(0xFF5E, {0, 0, 0, 0, 0})}), 18},
        MarkerCase{"rgn_odd_style",
                   Cat({jpxtest::Siz(8, 8), jpxtest::Cod(), jpxtest::Qcd(), Seg(0xFF5E, {0, 1, 3})}), 18},
        MarkerCase{"ppm", Cat({jpxtest::Siz(8, 8), jpxtest::Cod(), jpxtest::Qcd(), Seg(0xFF60, {0})}), 29},
        MarkerCase{"unknown_segment_skipped",
                   Cat({jpxtest::Siz(8, 8), Seg(0xFF64, {0, 1, 'h', 'i'}), jpxtest::Cod(), jpxtest::Qcd()}), 0},
        MarkerCase{"reserved_marker_ignored",
                   Cat({jpxtest::Siz(8, 8), Bytes().u16(0xFF30), jpxtest::Cod(), jpxtest::Qcd()}), 0},
        MarkerCase{"not_a_marker", Cat({jpxtest::Siz(8, 8), Bytes().u16(0x0005), jpxtest::Cod()}), 10},
        MarkerCase{"cod_before_siz", Cat({jpxtest::Cod(), jpxtest::Siz(8, 8), jpxtest::Qcd()}), 10},
        MarkerCase{"truncated_siz", Bytes().u16(0xFF51).u16(41).u16(0), 10},
        MarkerCase{"lsiz_40", Bytes().u16(0xFF51).u16(40).raw(std::vector<uint8_t>(38, 1)), 10},
        MarkerCase{"segment_length_1",
                   Cat({jpxtest::Siz(8, 8), Bytes().u16(0xFF64).u16(1), jpxtest::Cod(), jpxtest::Qcd()}), 10},
        MarkerCase{"poc_ends_before_start",
                   Cat({jpxtest::Siz(8, 8), jpxtest::Cod(), jpxtest::Qcd(), Seg(0xFF5F, {1, 0, 0, 1, 1, 1, 0})}),
                   10}),
    [](const ::testing::TestParamInfo<MarkerCase>& i) { return std::string(i.param.name); });

TEST(JpxMarkers, SecondCodIsSkippedAndPocZeroMeans256) {
  // Two COD segments with different level counts show which one is kept. The POC bytes are start
  // resolution 0, start component 0, end layer 1 in two bytes, end resolution 3, end component 0
  // and order 2; an end component of 0 stands for 256.
  Bytes b = Cat({jpxtest::Siz(8, 8), jpxtest::Cod(2), jpxtest::Cod(5), jpxtest::Qcd(7),
                 Seg(0xFF5F, {0, 0, 0, 1, 3, 0, 2})});
  Parsed p = Parse(Main(b));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.header.cod.levels, 2);
  ASSERT_EQ(p.header.poc.size(), 1u);
  EXPECT_EQ(p.header.poc[0].CEpoc, 256);
  EXPECT_EQ(p.header.poc[0].Ppoc, 2);
}

TEST(JpxMarkers, DerivedQuantisationAndComponentStyles) {
  Bytes qcd;
  // The style byte 0x41 has the guard bits in its top three bits (2) and the style in the low five
  // (1, derived). The 16-bit step has the exponent 10 in its top five bits and the mantissa 100 in
  // the low eleven.
  qcd.u16(0xFF5C).u16(5).u8(0x41).u16((10u << 11) | 100u);  // derived, 2 guard bits
  Bytes coc = Seg(0xFF53, {1, 0, 3, 2, 2, 0, 0});               // component 1: 3 levels, 9/7
  // Style 0x40 means no quantisation with 2 guard bits; each band is then one byte with the
  // exponent in its top five bits, so 9 << 3 reads back as 9.
  Bytes qcc = Seg(0xFF5D, {1, 0x40, 9 << 3});
  // Two components are declared so that index 1, used by the COC and QCC segments, exists.
  Parsed p = Parse(Main(Cat({jpxtest::Siz(8, 8, {7, 7}), jpxtest::Cod(1), qcd, coc, qcc})));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.header.qcd.derived, 1);
  EXPECT_EQ(p.header.qcd.expn[0], 10);
  EXPECT_EQ(p.header.qcd.mant[0], 100);
  EXPECT_EQ(p.header.qcd.guard, 2);
  ASSERT_EQ(p.header.coc.size(), 1u);
  EXPECT_EQ(p.header.coc[0].component, 1);
  EXPECT_EQ(p.header.coc[0].levels, 3);
  EXPECT_EQ(p.header.coc[0].irreversible, 1);
  ASSERT_EQ(p.header.qcc.size(), 1u);
  EXPECT_EQ(p.header.qcc[0].component, 1);
  EXPECT_EQ(p.header.qcc[0].expn[0], 9);
}
