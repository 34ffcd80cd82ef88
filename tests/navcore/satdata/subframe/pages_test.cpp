// Page fields: ids, the two health pages and page 18 from the day's header.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "satdata/subframe/pages.h"
#include "solution/fix_output.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

TEST(Pages, HealthFieldsByPosition) {
  uint32_t w[10] = {};
  w[2] = 1u << 22 | 51u << 16;
  // SV 1 code 0 (usable), SV 2 code 2 (dead), SV 6 code 0x3F (low bits 31,
  // unusable), SV 24 code 4 (usable, its high bit set as 0x24).
  w[3] = 0u << 18 | 2u << 12;
  w[4] = 0x3Fu << 12;
  w[8] = 0x24u;
  uint8_t h[24];
  sf5p25_decode_health(w, h);
  EXPECT_EQ(sf_get_data_id(w), 1u);
  EXPECT_EQ(sf45_get_page_id(w), 51u);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[5], 0);
  EXPECT_EQ(h[23], 1);
  EXPECT_EQ(h[10], 1);

  uint32_t v[10] = {};
  v[7] = 2u;               // SV 25: code 2
  v[8] = 3u << 6;          // SV 28: code 3
  v[9] = 20u << 6;         // SV 32 sits in bits 11..6: code 20
  uint8_t g[8];
  sf4p25_decode_health(v, g);
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[1], 1);
  EXPECT_EQ(g[3], 0);
  EXPECT_EQ(g[7], 0);
  EXPECT_EQ(g[6], 1);
}

TEST(Pages, IonoUtcPageOfTheDay) {
  rinex::NavFile nav;
  const std::string path = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";
  if (!rinex::read_nav(path, &nav)) GTEST_SKIP() << "test data absent: " << path;
  uint32_t w[10];
  rinex::page18_words(nav, w);
  EXPECT_EQ(sf45_get_page_id(w), 56u);
  iono_params iono{};
  ruk_utc_params utc{};
  iono_utc_page_decode(w, &iono, &utc);
  // The file prints the broadcast values to four digits.
  EXPECT_NEAR(iono.alpha[0] * 0x1p-30, nav.ion_alpha[0], 1e-3 * std::fabs(nav.ion_alpha[0]));
  EXPECT_NEAR(iono.alpha[2] * 0x1p-24, nav.ion_alpha[2], 1e-3 * std::fabs(nav.ion_alpha[2]));
  EXPECT_NEAR(iono.beta[0] * 2048.0, nav.ion_beta[0], 1e-3 * std::fabs(nav.ion_beta[0]));
  EXPECT_NEAR(iono.beta[3] * 65536.0, nav.ion_beta[3], 1e-3 * std::fabs(nav.ion_beta[3]));
  EXPECT_EQ(utc.dt_ls, 13);
  EXPECT_NEAR(utc.a0 * 0x1p-30, nav.utc_a0, 1e-12);
  double off = 0;
  utc_offset_at(&utc, 1316, 7200, &off);
  EXPECT_NEAR(off, 13.0, 1e-8);
}

}  // namespace
