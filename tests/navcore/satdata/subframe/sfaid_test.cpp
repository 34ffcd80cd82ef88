// The subframe-aiding store: what wipes an SV's subframes, the parity of
// predicted subframes (checked by the RTCM decoder's parity test), the SV
// selection and the once-per-subframe send with its times.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "satdata/rtcm/rtcm_input.h"
#include "satdata/subframe/sfaid.h"
#include "solution/engine_ctx.h"

namespace {

// Subframe f of an SV starting at time of week t, with IOD byte iod.
void subframe(int f, double t, unsigned iod, uint32_t w[10]) {
  for (int k = 0; k < 10; ++k) w[k] = (0x123456u * (k + 3 * f)) & 0xFFFFFFu;
  w[0] = 0x8B0000u | 0x1234u;
  w[1] = (static_cast<uint32_t>(t / 6.0) + 1u) << 7 | static_cast<uint32_t>(f) << 2;
  if (f == 1) w[7] = (w[7] & 0x00FFFFu) | iod << 16;
  if (f == 2) w[2] = (w[2] & 0x00FFFFu) | iod << 16;
  if (f == 3) w[9] = (w[9] & 0x00FFFFu) | iod << 16;
}

TEST(Sfaid, NewIssueOfDataOrBlockWipesTheSvsSubframes) {
  static sfaid_store s;
  std::memset(&s, 0, sizeof s);
  sfaid_clear(&s);
  uint32_t w[10];
  for (int f = 1; f <= 3; ++f) {
    subframe(f, 7200.0 + 6 * f, 0x21, w);
    sfaid_put_eph_subframe(&s, 1000 + f, f, 5, w);
  }
  EXPECT_EQ(s.eph_flag[4][0] + s.eph_flag[4][1] + s.eph_flag[4][2], 3);
  subframe(2, 7200.0 + 36, 0x22, w);  // new IODE in subframe 2
  sfaid_put_eph_subframe(&s, 1010, 2, 5, w);
  EXPECT_EQ(s.eph_flag[4][0], 0);
  EXPECT_EQ(s.eph_flag[4][1], 1);
  EXPECT_EQ(s.eph_flag[4][2], 0);
  subframe(1, 7200.0 + 30, 0x22, w);
  sfaid_put_eph_subframe(&s, 1011, 1, 5, w);
  subframe(3, 14400.0 + 12, 0x22, w);  // same IOD, next 2-hour block
  sfaid_put_eph_subframe(&s, 8000, 3, 5, w);
  EXPECT_EQ(s.eph_flag[4][0], 0);
  EXPECT_EQ(s.eph_flag[4][2], 1);
  EXPECT_EQ(s.block[4], 2);
  // SV numbers outside 1..32 and other subframes are ignored.
  sfaid_put_eph_subframe(&s, 9000, 4, 5, w);
  sfaid_put_eph_subframe(&s, 9000, 1, 33, w);
  EXPECT_EQ(s.eph_flag[4][2], 1);
}

TEST(Sfaid, ParityPassesTheDecodersCheckAndTheHowEndsInZeros) {
  uint32_t w[10];
  subframe(2, 123456.0, 0x21, w);
  uint32_t data[10];
  std::memcpy(data, w, sizeof data);
  gps_parity_encode(w);
  uint32_t p29 = 0, p30 = 0;
  for (int k = 0; k < 10; ++k) {
    if (k == 2) p29 = p30 = 0;
    const uint32_t par = w[k] >> 24, d = w[k] & 0xFFFFFFu;
    const uint32_t plain = p30 ? (~d & 0xFFFFFFu) : d;
    EXPECT_TRUE(rtcm_word_parity_ok(p29 << 31 | p30 << 30 | plain << 6 | par)) << "word " << k + 1;
    if (k == 1) {
      EXPECT_EQ(plain & ~3u, data[1] & ~3u);
      EXPECT_EQ(par & 3u, 0u);
    } else {
      EXPECT_EQ(plain, data[k]) << "word " << k + 1;
    }
    p29 = (par >> 1) & 1u;
    p30 = par & 1u;
  }
}

struct Fixture {
  ruk_gps_time g{};
  meas_set ms{};
  ruk_sky_table sky{};
  aa_table aa{};
  sfaid_store s{};

  Fixture() {
    g.week_valid = 1;
    g.week = 2100;
    g.time_status = 11;
    g.tick = 100000;
    std::memset(sky.elevation, -99, sizeof sky.elevation);
    aa_table_reset(nullptr, nullptr, &aa);
    sfaid_clear(&s);
  }
  // SV sv tracked on channel c, with a table entry and its subframes.
  void track(int c, int sv, double tow) {
    ms.sv[c] = static_cast<uint8_t>(sv);
    ms.lock_grade[c] = 64;
    ms.lock_ms_a[c] = 200;
    ms.track_state[c] = 0xB88;
    ms.track_mode[c] = 5;
    sky.elevation[sv - 1] = 40;
    aa_entry& e = aa.entry[c];
    e.valid = 1;
    e.sv = static_cast<uint8_t>(sv);
    e.tick = g.tick;
    const double tx = tow - 0.072;
    e.blocks = static_cast<int32_t>(tx / 1.5);
    e.chips = static_cast<int32_t>((tx - e.blocks * 1.5) * 1023000.0);
    aa.sv_entry[sv - 1] = static_cast<int8_t>(c);
    uint32_t w[10];
    for (int f = 1; f <= 3; ++f) {
      subframe(f, tow - 30 + 6 * (f - 1), 0x21, w);
      sfaid_put_tlm(&s, w[0]);
      sfaid_put_eph_subframe(&s, 1000, f, sv, w);
    }
  }
};

TEST(Sfaid, OneSendInTheMiddleOfEachSubframeForTheNext) {
  Fixture x;
  const double t0 = 6000.0 * 6 + 0.5;  // subframe 1 of a frame, 0.5 s in
  x.g.tow = t0;
  x.track(0, 7, t0);
  x.track(1, 9, t0);
  sfaid_record r[SFAID_MAX_SVS];
  EXPECT_EQ(sfaid_build(&x.g, x.g.tick, &x.ms, &x.sky, &x.aa, &x.s, r), 0);  // arms at o < 1
  EXPECT_EQ(x.s.armed, 1);
  EXPECT_EQ(sfaid_build(&x.g, x.g.tick + 1500, &x.ms, &x.sky, &x.aa, &x.s, r), 0);  // o = 2.0: not yet
  ASSERT_EQ(sfaid_build(&x.g, x.g.tick + 2500, &x.ms, &x.sky, &x.aa, &x.s, r), 2);  // o = 3.0
  EXPECT_EQ(r[0].sv, 7);
  // The next subframe, 2, starts at t0 - 0.5 + 6; its HOW names it.
  // The HOW as sent: complemented when the TLM's last parity bit is 1.
  const uint32_t how = (r[0].words[1] >> 6) ^ ((r[0].words[0] & 1u) ? 0xFFFFFFu : 0u);
  EXPECT_EQ(how >> 7, static_cast<uint32_t>((t0 - 0.5 + 6) / 6) + 1);
  EXPECT_EQ((how >> 2) & 7u, 2u);
  // Its start tick: the entry's tick plus the whole seconds to the start.
  EXPECT_EQ(r[0].tick, x.g.tick + 5000u);
  EXPECT_EQ(sfaid_build(&x.g, x.g.tick + 3000, &x.ms, &x.sky, &x.aa, &x.s, r), 0);  // once per subframe
  // Below fine time nothing is sent.
  x.g.time_status = 10;
  x.s.armed = 1;
  EXPECT_EQ(sfaid_build(&x.g, x.g.tick + 2500, &x.ms, &x.sky, &x.aa, &x.s, r), 0);
}

TEST(Sfaid, TheWeekEndPredictsSubframeOneAtTimeZero) {
  Fixture x;
  x.g.tow = 604797.0;  // subframe 5's middle: the next is subframe 1 of week + 1
  x.track(0, 3, 604797.0);
  uint32_t w[10];
  subframe(1, 604770.0, 0x21, w);
  sfaid_put_eph_subframe(&x.s, 2000, 1, 3, w);
  x.s.armed = 1;
  sfaid_record r[SFAID_MAX_SVS];
  ASSERT_EQ(sfaid_build(&x.g, x.g.tick, &x.ms, &x.sky, &x.aa, &x.s, r), 1);
  const uint32_t how = (r[0].words[1] >> 6) ^ ((r[0].words[0] & 1u) ? 0xFFFFFFu : 0u);
  EXPECT_EQ(how >> 7, 1u);
  EXPECT_EQ((how >> 2) & 7u, 1u);
}

TEST(Sfaid, SelectionNeedsATableEntryAndStopsAtEleven) {
  Fixture x;
  for (int c = 0; c < 14; ++c) x.track(c, c + 1, 36000.5);
  x.aa.sv_entry[0] = -1;  // SV 1 without an entry
  uint8_t sel[32];
  const int n = sfaid_select_svs(sel, &x.ms, &x.sky, &x.aa);
  EXPECT_EQ(n, 11);
  for (int k = 0; k < n; ++k) EXPECT_NE(sel[k], 1);
}

}  // namespace
