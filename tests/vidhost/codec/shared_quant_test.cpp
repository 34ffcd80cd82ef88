// Chroma DC quantisation, the rounding offsets and the CABAC context set-up.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "codec/common/cabac_tables.h"
#include "codec/common/shared_quant.h"

namespace {

TEST(ChromaDc, ForwardQuantisation) {
  struct Case {
    int16_t in[4];
    int qp, cls;
    int16_t out[4];
    int last;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 28, 0, {0, 0, 0, 0}, -1},
      {{64, 0, 0, 0}, 28, 0, {0, 0, 0, 0}, -1},  // (524288 + 174762) >> 20 = 0
      {{64, 0, 0, 0}, 10, 0, {4, 4, 4, 4}, 3},   // (524288 + 21845) >> 17 = 4
      {{-64, 0, 0, 0}, 10, 0, {-4, -4, -4, -4}, 3},
      {{10, 10, 0, 0}, 10, 0, {1, 0, 1, 0}, 2},
  };
  for (const Case& c : cases) {
    int16_t dc[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    EXPECT_EQ(TLXVC::ChromaDcForwardQuant(dc, c.qp, c.cls), c.last) << c.in[0] << " qp " << c.qp;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dc[i], c.out[i]) << i;
  }
  // Offset class 1 doubles the rounding: a level that rounds down for inter
  // blocks rounds up for intra ones.
  int16_t inter[4] = {44, 0, 0, 0}, intra[4] = {44, 0, 0, 0};
  TLXVC::ChromaDcForwardQuant(inter, 10, 0);
  TLXVC::ChromaDcForwardQuant(intra, 10, 1);
  EXPECT_LT(inter[0], intra[0]);
}

// Every QP (and clamped ones beyond) and both offset classes on blocks at the
// ends of the 16-bit range, mixed signs, cancelling ones and ones about the
// first nonzero level, against the 64-bit formula with saturation.
TEST(ChromaDc, ForwardQuantisationFollowsTheFormulaAtEveryQp) {
  static const int16_t kBlocks[][4] = {{0, 0, 0, 0},          {1, 0, 0, 0},       {-1, 0, 0, 0},
                                       {3, -3, 3, -3},        {-1, 2, -3, 4},     {7, -3, 100, -250},
                                       {4096, -4096, 0, 1},   {4080, 4080, 4080, 4080},
                                       {32767, 32767, 32767, 32767},              {-32768, -32768, -32768, -32768},
                                       {32767, -32768, 32767, -32768},            {-32768, 32767, 32767, -32768}};
  static const int64_t kMf[6] = {13107, 11916, 10082, 9362, 8192, 7282};
  for (int32_t cls = 0; cls < 2; ++cls)
    for (int32_t qp = -2; qp <= 53; ++qp) {
      const int32_t q = qp < 0 ? 0 : qp > 51 ? 51 : qp;
      // Blocks about the smallest magnitude quantised to 1, whole or split
      // over the four values.
      const int64_t one = ((int64_t(1) << (16 + q / 6)) - (int64_t(1) << (16 + q / 6 + cls)) / 6 + kMf[q % 6] - 1) /
                          kMf[q % 6];
      std::vector<std::array<int16_t, 4>> blocks;
      for (const auto& c : kBlocks) blocks.push_back({c[0], c[1], c[2], c[3]});
      for (int64_t a = one - 1; a <= one; ++a) {
        const int16_t v = static_cast<int16_t>(a), h = static_cast<int16_t>(a / 2);
        blocks.push_back({v, 0, 0, 0});
        blocks.push_back({0, 0, 0, static_cast<int16_t>(-v)});
        blocks.push_back({h, static_cast<int16_t>(v - h), 0, 0});
        blocks.push_back({h, 0, static_cast<int16_t>(h - v), 0});
      }
      for (const auto& c : blocks) {
        const int64_t f[4] = {(c[0] + c[1]) + (c[2] + c[3]), (c[0] - c[1]) + (c[2] - c[3]),
                              (c[0] + c[1]) - (c[2] + c[3]), (c[0] - c[1]) - (c[2] - c[3])};
        const int64_t o = (int64_t(1) << (16 + q / 6 + cls)) / 6;
        int16_t got[4];
        memcpy(got, c.data(), sizeof(got));
        int32_t last = -1;
        const int32_t gotLast = TLXVC::ChromaDcForwardQuant(got, qp, cls);
        for (int i = 0; i < 4; ++i) {
          const int64_t x = f[i] * kMf[q % 6];
          int64_t v = x >= 0 ? (x + o) >> (16 + q / 6) : -((-x + o) >> (16 + q / 6));
          v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
          if (v) last = i;
          EXPECT_EQ(got[i], v) << "qp " << qp << " cls " << cls << " block " << c[0] << " " << i;
        }
        EXPECT_EQ(gotLast, last) << "qp " << qp << " cls " << cls << " block " << c[0];
      }
    }
}

TEST(ChromaDc, Dequantisation) {
  int16_t a[4] = {1, 0, 0, 0};
  TLXVC::ChromaDcDequant(a, 0);
  for (int16_t v : a) EXPECT_EQ(v, 5);
  int16_t b[4] = {1, 0, 0, 0};
  TLXVC::ChromaDcDequant(b, 6);
  for (int16_t v : b) EXPECT_EQ(v, 10);
}

// Every QP (and clamped ones beyond) on blocks that saturate either way, mix
// signs or cancel, against the 64-bit formula.
TEST(ChromaDc, DequantisationFollowsTheFormulaAtEveryQp) {
  static const int16_t kBlocks[][4] = {{0, 0, 0, 0},           {1, 0, 0, 0},         {-1, 0, 0, 0},
                                       {1, 1, 1, 1},           {-1, 2, -3, 4},       {7, -3, 100, -250},
                                       {4096, -4096, 0, 1},    {32767, 32767, 32767, 32767},
                                       {-32768, -32768, -32768, -32768},             {32767, -32768, 32767, -32768},
                                       {-32768, 32767, 32767, -32768}};
  static const int64_t kScale[6] = {160, 176, 208, 224, 256, 288};
  for (int32_t qp = -2; qp <= 53; ++qp)
    for (const auto& c : kBlocks) {
      const int32_t q = qp < 0 ? 0 : qp > 51 ? 51 : qp;
      const int64_t f[4] = {(c[0] + c[1]) + (c[2] + c[3]), (c[0] - c[1]) + (c[2] - c[3]),
                            (c[0] + c[1]) - (c[2] + c[3]), (c[0] - c[1]) - (c[2] - c[3])};
      int16_t got[4];
      memcpy(got, c, sizeof(got));
      TLXVC::ChromaDcDequant(got, qp);
      for (int i = 0; i < 4; ++i) {
        const int64_t v = (f[i] * (kScale[q % 6] << (q / 6))) >> 5;
        EXPECT_EQ(got[i], v < -32768 ? -32768 : v > 32767 ? 32767 : v) << "qp " << qp << " block " << c[0] << " " << i;
      }
    }
}

TEST(QuantOffsets, DeadZoneByClassAndPosition) {
  TLXVC::BuildQuantOffsets();
  const TLXVC::QuantOffsets& t = TLXVC::QuantOffsetTables();
  EXPECT_EQ(t.o4x4[0][0][0], 32768 / 3);
  EXPECT_EQ(t.o4x4[0][0][1], 32768 / 6);
  EXPECT_EQ(t.o4x4[2][1][5], (32768 << 2) / 3);
  EXPECT_EQ(t.o8x8[0][0][9], 65536 / 4);  // position (1, 1)
  EXPECT_EQ(t.o8x8[0][0][2], 65536 / 6);
  EXPECT_EQ(t.o8x8[8][1][63], static_cast<int32_t>((int64_t(65536) << 8) / 3));
}

TEST(CabacContexts, InitialStatesFollowTheSliceQp) {
  uint8_t a[TLXVC::kCabacContexts], b[TLXVC::kCabacContexts];
  TLXVC::InitCabacContexts(a, 2, 0, 26);
  // Context 0 of the I set is (20, -15): (20 * 26 >> 4) - 15 = 17, below 64,
  // so pStateIdx 46 with valMPS 0.
  EXPECT_EQ(a[0], 46 * 2);
  EXPECT_EQ(a[TLXVC::kCabacEndOfSlice], 126);
  TLXVC::InitCabacContexts(b, 4, 2, 26);  // SI slices use the I set whatever the idc
  EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
  TLXVC::InitCabacContexts(b, 0, 0, -5);  // a negative slice QP counts as 0
  uint8_t c[TLXVC::kCabacContexts];
  TLXVC::InitCabacContexts(c, 0, 0, 0);
  EXPECT_EQ(0, memcmp(b, c, sizeof(b)));
  EXPECT_EQ(b[TLXVC::kCabacEndOfSlice], 126);
}

}  // namespace
