// Per-SV fast, long-term and ionospheric SBAS corrections against librtklib
// on the same messages: a PRN mask, degradation factors, two rounds of fast
// corrections, long-term corrections of both velocity codes (types 24 and
// 25), and IGP masks with their vertical delays over two bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "navcore/satdata/sbas/sbas_scenario.h"

namespace {

using namespace sbas_scenario;

TEST(SbasOracle, CorrectionsMatchLibrary) {
  double llh[3], rx[3];
  sbas_epoch_in in{};
  scenario_input(&in, llh, rx);

  sbas_store store;
  sbas_store_clear(&store);
  sbas_ipp_record ipp{};
  sbas_sv_out out[SBAS_SVS];

  std::unique_ptr<void, void (*)(void*)> nav(std::calloc(1, kRtkNavBytes), std::free);
  ASSERT_NE(nav.get(), nullptr);

  const std::vector<timed_msg> msgs = messages();
  for (size_t i = 0; i < msgs.size();) {
    // One epoch per reception time, at most two messages each.
    const int tow = msgs[i].tow;
    uint8_t slots[2][SBAS_SLOT_BYTES];
    in.msg_count = 0;
    for (; i < msgs.size() && msgs[i].tow == tow && in.msg_count < 2; ++i) {
      ASSERT_LE(msgs[i].w.pos, SBAS_DATA_BITS) << "type " << int(msgs[i].type);
      sbas_slot(135, msgs[i].type, msgs[i].w.data, slots[in.msg_count]);
      in.msg[in.msg_count] = slots[in.msg_count];
      ++in.msg_count;
      uint32_t words[8];
      sbas_message_words(msgs[i].type, msgs[i].w.data, words);
      rtk_sbsmsg m{};
      ASSERT_EQ(sbsdecodemsg(gpst2time(kWeek, tow), 135, words, &m), 1) << "CRC of type "
                                                                        << int(msgs[i].type);
      ASSERT_EQ(m.msg[0], 0x53);
      m.tow = tow;
      EXPECT_EQ(sbsupdatecorr(&m, nav.get()), msgs[i].type);
    }
    in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(tow) * 1000;
    EXPECT_EQ(sbas_epoch(in, &store, &ipp, out), in.msg_count) << tow;
  }

  const int eval = 300010;
  in.msg_count = 0;
  in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(eval) * 1000;
  sbas_epoch(in, &store, &ipp, out);
  const rtk_gtime t = gpst2time(kWeek, eval);
  int moved = 0;
  for (int prn : kMask) {
    SCOPED_TRACE(prn);
    double rs[6] = {0, 0, 0, 0, 0, 0}, dts[2] = {0, 0}, var = 0;
    ASSERT_EQ(sbssatcorr(t, satno(kRtkSysGps, prn), nav.get(), rs, dts, &var), 1);
    const sbas_sv_out& o = out[prn - 1];
    ASSERT_TRUE(o.fast_valid);
    ASSERT_TRUE(o.lt_valid);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.dpos[k], rs[k], 0.01);
    EXPECT_NEAR(o.dclk + o.fc, dts[0] * kC, 0.01);
    if (std::fabs(o.fc) > 1.0 && std::fabs(o.dclk) > 0.1 && std::fabs(o.dpos[0]) > 0.1) ++moved;
  }
  EXPECT_GE(moved, 8);
  // The correction to the measured range: the range change of the moved SV
  // taken off, the clock terms added.
  for (const sky_sv& k : kSky) {
    SCOPED_TRACE(k.sv);
    const double* p = in.sv[k.sv - 1].pos;
    double rs[6] = {p[0], p[1], p[2], 0, 0, 0}, dts[2] = {0, 0}, var = 0;
    ASSERT_EQ(sbssatcorr(t, satno(kRtkSysGps, k.sv), nav.get(), rs, dts, &var), 1);
    const double r0 = std::sqrt((p[0] - rx[0]) * (p[0] - rx[0]) + (p[1] - rx[1]) * (p[1] - rx[1]) +
                                (p[2] - rx[2]) * (p[2] - rx[2]));
    const double r1 = std::sqrt((rs[0] - rx[0]) * (rs[0] - rx[0]) + (rs[1] - rx[1]) * (rs[1] - rx[1]) +
                                (rs[2] - rx[2]) * (rs[2] - rx[2]));
    ASSERT_TRUE(out[k.sv - 1].corr_valid);
    EXPECT_NEAR(out[k.sv - 1].range_corr, -(r1 - r0) + dts[0] * kC, 0.01);
  }
  for (const sky_sv& k : kSky) {
    SCOPED_TRACE(k.sv);
    const double azel[2] = {k.az * kD2R, k.el * kD2R};
    double delay = 0, var = 0;
    ASSERT_EQ(sbsioncorr(t, nav.get(), llh, azel, &delay, &var), 1);
    const sbas_sv_out& o = out[k.sv - 1];
    ASSERT_TRUE(o.iono_valid);
    EXPECT_GT(delay, 1.0);
    EXPECT_NEAR(-o.iono, delay, 0.1);
  }
}

}  // namespace
