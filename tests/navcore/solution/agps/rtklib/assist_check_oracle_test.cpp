// The "BCHK" line of the assistance checks: an assisted ephemeris equal to
// the broadcast one reports 0.0 m and 0.0 ns; with Crs raised by 10 m the
// orbit difference is what librtklib's eph2pos gives for the two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "navcore/shell/test_util.h"
#include "satdata/assist/assist_store.h"
#include "shell/log/dbglog.h"
#include "shell/os/build_constants.h"
#include "solution/agps/agpsmgr.h"
#include "solution/agps/assist_checks.h"
#include "solution/engine_ctx.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

const std::string kNav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";

// The BCHK text of the first scrambled record in `out` ("#" field "&").
std::string bchk_text(const std::string& out) {
  const size_t hash = out.find('#');
  const size_t amp = out.find('&', hash);
  if (hash == std::string::npos || amp == std::string::npos) return "";
  std::string t;
  for (size_t i = hash + 1; i < amp; ++i)
    t += static_cast<char>(static_cast<uint8_t>(out[i]) - DBG_FIELD_BASE - (i - hash - 1));
  return t;
}

double field(const std::string& t, const std::string& name) {
  const size_t at = t.find(name + ",");
  return at == std::string::npos ? NAN : std::atof(t.c_str() + at + name.size() + 1);
}

void eph_pos(const eph_raw& raw, int sv, int16_t week, double tow, double rs[3]) {
  eph_params p{};
  p.sv = static_cast<uint8_t>(sv);
  int32_t age;
  eph_decode(week, static_cast<int32_t>(tow), 0, &age, &raw, nullptr, &p);
  const rtk_eph e = rtk_eph_from(p);
  double dts, var;
  eph2pos(gpst2time(week, tow), &e, rs, &dts, &var);
}

TEST(AssistCheckOracle, BchkReportsTheOrbitDifferenceOfTheTwoEphemerides) {
  rinex::NavFile nav;
  if (!rinex::read_nav(kNav, &nav)) GTEST_SKIP() << "test data absent: " << kNav;
  ASSERT_FALSE(nav.eph.empty());
  const rinex::Ephemeris& re = nav.eph.front();
  const int sv = re.prn;
  const int16_t week = static_cast<int16_t>(re.week);
  const double tow = re.toe + 600;
  ruk_engine_ctx* c = Core_Context_Bind();
  agpsmgr_init();
  c->gps_time->week_valid = 1;
  c->gps_time->week = week;
  c->gps_time->tow = tow;
  c->gps_time->time_status = 9;
  eph_raw b{};
  rinex::eph_words(re, b.words);
  // The broadcast in the SV table, recorded from the navigation message.
  ruk_sv_table* t = c->sv_table;
  std::memcpy(t->eph[sv - 1], &b.time, 4);
  std::memcpy(t->eph[sv - 1] + 4, b.words, sizeof b.words);
  t->eph_state[sv - 1] = 1;
  t->eph_recorded_mask |= 1u << (sv - 1);
  dbg_filter_set(DBG_GPS, 3);
  nctest::SinkCapture sink;
  for (int crs_step : {0, 320}) {  // Crs in 2^-5 m: 320 is 10 m
    SCOPED_TRACE(crs_step);
    eph_raw a = b;
    a.words[8] = (a.words[8] & 0xFF0000u) | ((a.words[8] + crs_step) & 0xFFFFu);
    assist_store_clear();
    eph_pack_words3(&a, assist_store_get()->eph[sv - 1]);
    agps_assist()->eph_flag[sv - 1] = 1;
    *agps_check_sv_mask() = 1u << (sv - 1);
    agpsmgr_assist_check();
    const std::string line = bchk_text(sink.take());
    ASSERT_EQ(line.rfind("BCHK," + std::to_string(sv) + ",", 0), 0u) << line;
    double ra[3], rb[3];
    eph_pos(a, sv, week, tow, ra);
    eph_pos(b, sv, week, tow, rb);
    const double want = std::sqrt((ra[0] - rb[0]) * (ra[0] - rb[0]) + (ra[1] - rb[1]) * (ra[1] - rb[1]) +
                                  (ra[2] - rb[2]) * (ra[2] - rb[2]));
    EXPECT_NEAR(field(line, "OrbD_m"), want, 0.1) << line;
    EXPECT_EQ(field(line, "ClkBD_ns"), 0.0) << line;
    if (crs_step == 0) EXPECT_NE(line.find("OrbD_m,0.0,ClkBD_ns,0.0"), std::string::npos) << line;
    else EXPECT_GT(want, 1.0);
    // The check runs once per SV.
    agpsmgr_assist_check();
    EXPECT_EQ(sink.take().find('#'), std::string::npos);
  }
  dbg_filter_clear();
}

}  // namespace
