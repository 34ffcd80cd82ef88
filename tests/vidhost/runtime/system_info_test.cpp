// System information, processor identification and exchange primitives.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/exchange_embedded.h"
#include "runtime/processor_info.h"
#include "runtime/system_information.h"
#include "test_support.h"

using namespace TlxTl;

TEST(SystemInformation, FromFixtureFiles) {
  TlxTlTest::TempDir dir;
  std::string info = dir.file("cpuinfo");
  // The value after the colon keeps its line end, which is why the expected name below ends in a
  // newline.
  TlxTlTest::writeFileText(info, "processor\t: 0\nmodel name\t: Test CPU v7\ncpu MHz\t\t: 1200.5\n");
  SystemInformation::setPathsForTesting(info.c_str(), dir.path().c_str());
  EXPECT_STREQ(SystemInformation::GetCPUName().c_str(), "Test CPU v7\n");
  unsigned long cur = 0, max = 0, max2 = 0;
  EXPECT_EQ(SystemInformation::GetCPUSpeed(&cur, &max, &max2), 1);  // from cpuinfo
  EXPECT_EQ(cur, 1200u);
  EXPECT_EQ(max2, 1200u);
  // The frequency file is in kHz and wins over cpuinfo: 998400 gives 998 MHz. Without a file for
  // the maximum, the current speed serves as the maximum too.
  TlxTlTest::writeFileText(dir.file("scaling_cur_freq"), "998400\n");
  EXPECT_EQ(SystemInformation::GetCPUSpeed(&cur, &max, &max2), 1);
  EXPECT_EQ(cur, 998u);
  EXPECT_EQ(max, 998u);
  TlxTlTest::writeFileText(dir.file("scaling_max_freq"), "1512000\n");
  EXPECT_EQ(SystemInformation::GetCPUSpeed(&cur, &max, &max2), 1);
  EXPECT_EQ(max, 1512u);
  EXPECT_EQ(max2, 1512u);

  TlxTlTest::writeFileText(info, "processor\t: 0\n");
  // The folder "none" is never created and cpuinfo now has neither a name nor a speed, so both
  // sources fail: the name falls back to a fixed text and the speed call returns 0.
  SystemInformation::setPathsForTesting(info.c_str(), dir.file("none").c_str());
  EXPECT_STREQ(SystemInformation::GetCPUName().c_str(), "(unknown)");
  EXPECT_EQ(SystemInformation::GetCPUSpeed(&cur, &max, &max2), 0);
  SystemInformation::setPathsForTesting(nullptr, nullptr);
  EXPECT_GE(SystemInformation::GetTotalNumberOfLogicalCPUs(), 1);
  EXPECT_STREQ(SystemInformation::GetCPUSpeedFromRegistry().c_str(), "unknown");
}

TEST(ProcessorInfo, EmptyAndFilledLeaves) {
  ProcessorInfo p;
  EXPECT_EQ(p.family(), 0u);
  EXPECT_EQ(p.simdLevel(), 0);
  // With no leaves filled in, 255 stands for an unknown state, distinct from the 1 that
  // hasHyperThreading() gives below.
  EXPECT_EQ(p.hyperThreadingState(), 255);
  char brand[49];
  p.brandString(brand);
  EXPECT_STREQ(brand, "");
  ASSERT_TRUE(p.basic.resize(5));
  p.basic[0] = {0, 0x756E6547, 0x6C65746E, 0x49656E69};  // GenuineIntel
  // The words are in the order EAX, EBX, ECX, EDX. EAX 0x000306A9 holds stepping 9, family 6 and
  // model A, with the extended model 3 in front making 0x3A. Bits 16 to 23 of EBX hold 0x10, so 16
  // logical processors.
  p.basic[1] = {0x000306A9, 0x00100800, 0x00000201, 0x1FEBFBFF};
  // The top six bits of EAX hold the core count less one: 0x0C000000 >> 26 is 3, so 4 cores.
  p.basic[4] = {0x0C000000, 0, 0, 0};
  EXPECT_EQ(p.stepping(), 9u);
  EXPECT_EQ(p.model(), 0x3Au);
  EXPECT_EQ(p.family(), 6u);
  EXPECT_EQ(p.simdLevel(), 15);
  EXPECT_EQ(p.hasHyperThreading(), 1);
  EXPECT_EQ(p.logicalPerPackage(), 16u);
  EXPECT_EQ(p.coresPerPackage(), 4u);
  EXPECT_TRUE(p.hyperThreadingActive());
}

TEST(ExchangeEmbedded, Effects) {
  int32_t w = INT_MAX;
  incrementEmbedded(&w);
  // Overflow wraps round in two's complement instead of being an error; adding 2 to INT_MAX below
  // likewise lands on INT_MIN + 1.
  EXPECT_EQ(w, INT_MIN);
  decrementEmbedded(&w);
  EXPECT_EQ(w, INT_MAX);
  exchangeAddEmbedded(&w, 0);
  EXPECT_EQ(w, INT_MAX);
  exchangeAddEmbedded(&w, 2);
  EXPECT_EQ(w, INT_MIN + 1);
  exchangeEmbedded(&w, 5);
  EXPECT_EQ(w, 5);
}
