// The hand-over words of the shared day's broadcast ephemerides, decoded by
// the generator, against the engine's own decoding, and the generator's
// broadcast position against librtklib over toe +- 2 h.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ephext/broadcast.h"
#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

// Each ephemeris in the navigation file is packed into broadcast words and decoded twice, by
// eph_decode and by hrz_decode_broadcast_words, and the fields are compared. Both results are then
// turned into positions, the second decoding through hrz_broadcast_position and the first through
// the library's eph2pos, at steps of 900 s around toe. Without the data file the test is skipped.
const std::string kNav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";

TEST(HrzBroadcastOracle, DecodedWordsGiveTheLibrarysPositions) {
  rinex::NavFile nav;
  if (!rinex::read_nav(kNav, &nav)) GTEST_SKIP() << "test data absent: " << kNav;
  int compared = 0;
  for (const rinex::Ephemeris& re : nav.eph) {
    eph_raw raw{};
    rinex::eph_words(re, raw.words);
    eph_params p{};
    p.sv = static_cast<uint8_t>(re.prn);
    int32_t age;
    const int16_t week = static_cast<int16_t>(re.week);
    eph_decode(week, static_cast<int32_t>(re.toe), 0, &age, &raw, nullptr, &p);
    // Bits above the 24 data bits are not part of the words.
    for (uint32_t& w : raw.words) w |= 0xA5000000u;
    // eph_decode read the words before their upper bits were set, so agreement below shows that
    // this decoder ignores those bits.
    hrz_broadcast_eph h{};
    hrz_decode_broadcast_words(raw.words, &h);
    // got and want must list the fields in the same order, as they are compared by index.
    const double got[] = {h.M0, h.sqrtA, h.omega0, h.i0, h.omega, h.e, h.omega_dot,
                          h.af0, h.af1, h.af2, h.crs, h.delta_n, h.cuc, h.cus, h.cic, h.cis,
                          h.crc, h.idot};
    const double want[] = {p.m0, p.sqrt_a, p.omega0, p.i0, p.omega, p.e, p.omega_dot,
                           p.af0, p.af1, p.af2, p.crs, p.delta_n, p.cuc, p.cus, p.cic, p.cis,
                           p.crc, p.idot};
    for (size_t k = 0; k < sizeof got / sizeof got[0]; ++k)
      ASSERT_NEAR(got[k], want[k], 1e-12 * std::fabs(want[k]) + 1e-30) << re.prn << " field " << k;
    EXPECT_EQ(h.toe, p.toe);
    EXPECT_EQ(h.toc, p.toc);
    EXPECT_EQ(h.week, week % 1024);
    EXPECT_EQ(h.iodc, p.iodc);
    EXPECT_EQ(h.health, static_cast<int>(re.health) & 0x3F);
    EXPECT_TRUE(hrz_broadcast_plausible(h));
    // The words carry the week modulo 1024, for example 292 for 1316; the full week is put back to
    // match the w passed below.
    h.week = week;
    const rtk_eph ref = rtk_eph_from(p);
    for (double dt = -7200; dt <= 7200; dt += 900) {
      double sow = re.toe + dt;
      int32_t w = week;
      // Keeps the time inside the week: toe 0 with dt -900 becomes second 603900 of the week
      // before.
      if (sow < 0) { sow += 604800; --w; }
      if (sow >= 604800) { sow -= 604800; ++w; }
      double xyz[3], rs[6], dts, var;
      hrz_broadcast_position(w, sow, h, xyz);
      eph2pos(gpst2time(w, sow), &ref, rs, &dts, &var);
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(xyz[i], rs[i], 0.01) << re.prn << " dt " << dt;
      ++compared;
    }
  }
  // Each ephemeris adds 17 epochs, so at least 18 must have been compared; a nearly empty file
  // cannot pass.
  EXPECT_GT(compared, 300);
}

}  // namespace
