// The configuration table: conversions of the stored texts, and readers on
// other threads while values change.
#include "host/configurations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "picture_support.h"

namespace {

TEST(Configurations, Conversions) {
  Configurations& c = Configurations::GetInstance();
  picture_test::LogCapture log;
  EXPECT_EQ(c.GetIntegerValue("playback_type"), 0);  // "GLESv2": no digits, no log line
  EXPECT_EQ(c.GetIntegerValue("AndroidHardwareCameras_force_ffc_orientation"), -1);
  EXPECT_EQ(c.GetIntegerValue("max_sending_fps_for_qqvga"), 15);
  EXPECT_FALSE(log.Contains("failed"));
  EXPECT_FALSE(c.GetBooleanValue("log_level"));
  EXPECT_TRUE(log.Contains("E/Configurations: GetBooleanValue(log_level) failed"));

  EXPECT_FALSE(c.SetValue("no_such_key", "1"));
  EXPECT_EQ(c.GetIntegerValue("no_such_key"), -1);
  EXPECT_TRUE(log.Contains("GetIntegerValue(no_such_key) failed"));
  std::string s;
  EXPECT_FALSE(c.GetStringValue("no_such_key", &s));

  struct Case {
    const char* value;
    int integer;
    double real;
  };
  for (const Case& k : {Case{"42abc", 42, 42}, Case{"-7", -7, -7}, Case{"2.5", 2, 2.5}, Case{"x", 0, 0},
                        Case{"99999999999", 2147483647, 99999999999.0}}) {
    ASSERT_TRUE(c.SetValue("log_level", k.value));
    EXPECT_EQ(c.GetIntegerValue("log_level"), k.integer) << k.value;
    EXPECT_DOUBLE_EQ(c.GetDoubleValue("log_level"), k.real) << k.value;
  }
  ASSERT_TRUE(c.SetValue("log_level", "3"));
  ConfigurationEntry e;
  ASSERT_TRUE(c.DescribeKey("log_level", &e));
  EXPECT_EQ(e.defaultValue, "3");
  EXPECT_EQ(e.value, "3");
  EXPECT_EQ(e.title, "Log level for videohost");
}

TEST(Configurations, ReadersWhileAValueChanges) {
  Configurations& c = Configurations::GetInstance();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::string v;
    while (!stop) {
      if (!c.TryGetStringValue("TLXVC_max_sending_resolution", &v) || (v != "qvga" && v != "a much longer vga text"))
        ++bad;
    }
  });
  for (int i = 0; i < 20000; ++i) c.SetValue("TLXVC_max_sending_resolution", i % 2 ? "qvga" : "a much longer vga text");
  stop = true;
  reader.join();
  c.SetValue("TLXVC_max_sending_resolution", "qvga");
  EXPECT_EQ(bad, 0);
}

}  // namespace
