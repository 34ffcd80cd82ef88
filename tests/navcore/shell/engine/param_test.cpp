// The engine parameter API between a caller thread and the running engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/link/chip_link.h"
#include "shell/os/engine_cfg.h"
#include "shell/engine/engine_run.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "navcore/shell/test_util.h"
#include "navcore/shell/engine/engine_ports.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(ParamApi, ValueSetFromAnotherThreadIsReadBackWhole) {
  nctest::TempDir dir;
  nctest::engine_ports(dir);
  ruk_init_cfg cfg{};
  cfg.fix_interval = 1000;  // option1 0: no chip boot
  int rc = -1;
  std::thread engine([&] { rc = ksn_gps_run(nullptr, &cfg); });

  uint8_t p[12] = {};
  ruk_put_le32(p, 2000);
  ruk_put_le32(p + 4, 3);
  p[8] = 10;
  ASSERT_EQ(ruk_set_param(RUK_PARAM_FIX_CONTROL, p), 0);
  uint8_t out[12] = {};
  for (int i = 0; i < 2000 && le32(out) != 2000; ++i) {
    ASSERT_EQ(ruk_get_param(7, out), 0);
    if (le32(out) != 2000) ruk_sleep_ms(1);
  }
  EXPECT_EQ(le32(out), 2000u);
  EXPECT_EQ(le32(out + 4), 0u);  // the datum takes effect at the next session start
  EXPECT_EQ(out[8], 10);

  uint8_t s6[24] = {};
  s6[4] = 1;    // setting 1
  s6[12] = 124;  // SBAS PRN; SBAS-off word 0 turns SBAS on
  ASSERT_EQ(ruk_set_param(6, s6), 0);
  uint8_t g6[24] = {};
  for (int i = 0; i < 2000 && g6[12] != 124; ++i) {
    ASSERT_EQ(ruk_get_param(6, g6), 0);
    if (g6[12] != 124) ruk_sleep_ms(1);
  }
  EXPECT_EQ(g6[12], 124);
  EXPECT_EQ(le32(g6 + 8), 0u);  // the SBAS option is 1

  EXPECT_EQ(ruk_set_param(20, p), -1);
  uint8_t w[8] = {3};
  EXPECT_EQ(ruk_get_param(38, w), -1);
  w[0] = 1;
  EXPECT_EQ(ruk_get_param(38, w), 0);
  char version[256];
  ASSERT_EQ(ruk_get_param(9, version), 0);
  EXPECT_EQ(std::string(version).rfind("$PKSN705,ZVK_1.50,1212,", 0), 0u) << version;

  ASSERT_EQ(ruk_set_param(RUK_PARAM_STOP, nullptr), 0);
  engine.join();
  EXPECT_EQ(rc, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("nv.dat").c_str(), &st), 0);  // saved by the stop
  EXPECT_EQ(st.st_size, 8336);
}

// The snapshot's Doppler of an SV comes from the first measurement slot
// holding it, and its weight is the share of its three flags set, n / 3.
TEST(ParamApi, SnapshotTakesTheFirstSlotOfAnSvAndTheShareOfItsFlags) {
  ruk_engine_ctx* c = Core_Context_Bind();
  c->meas->sv[3] = 5;
  c->meas->doppler[3] = 962.5f;
  c->meas->sv[7] = 5;  // a later slot of the same SV
  c->meas->doppler[7] = -1925.0f;
  c->meas->sv[31] = 32;
  c->meas->doppler[31] = 192.5f;
  c->meas->sv[9] = 40;  // no SV of this range
  c->meas->doppler[9] = 1.0f;
  c->sv_table->eph_state[0] = 1;
  for (int sv = 2; sv <= 5; ++sv)
    for (int k = 0; k < sv - 2; ++k) c->mgmt->sv_flags[sv - 1][k] = 1;
  ruk_param_publish();
  struct Case { uint8_t sv; float hz; };
  for (const Case& t : {Case{5, 10.0f}, Case{32, 2.0f}, Case{6, 0.0f}, Case{0, 0.0f}, Case{33, 0.0f}}) {
    uint8_t r[8] = {};
    r[4] = t.sv;
    ASSERT_EQ(ruk_get_param(10, r), 0);
    float hz;
    std::memcpy(&hz, r, 4);
    EXPECT_EQ(hz, t.hz) << static_cast<int>(t.sv);
  }
  float w[32];
  ASSERT_EQ(ruk_get_param(12, w), 0);
  EXPECT_EQ(w[0], 1.0f);
  volatile float three = 3.0f;  // worked out at run time
  for (int n = 0; n <= 3; ++n) {
    const float share = static_cast<float>(n) / three;
    EXPECT_EQ(std::memcmp(&w[n + 1], &share, sizeof(share)), 0) << n;
  }
  EXPECT_EQ(w[31], 0.0f);
  Core_Context_Bind();
}

}  // namespace
