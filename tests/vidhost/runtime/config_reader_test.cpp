/*
 * Tests the key=value reader and the configuration object that reloads through it. The object
 * prefers a primary file, then a fallback file, then a supplied reader, and applies values again
 * when the file in use changes. Small subclasses below record what the reload hands over and how
 * often.
 */
#include "runtime/config_reader.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "runtime/file.h"
#include "test_support.h"

using namespace TlxTl;

TEST(ConfigFileReader, LinesKeysAndValues) {
  TlxTlTest::TempDir dir;
  std::string p = dir.file("c.cfg");
  // Keys and values are trimmed and lower-cased, the first '=' splits a line, and the last
  // duplicate wins. An empty key is legal. The 100000-character key shows that long lines are not
  // cut.
  TlxTlTest::writeFileText(p,
                           "Key = Value\r\n# comment\n\n  a=b=c\nnoequals\na2=\n=b\n"
                           "dup=1\ndup=2\n" +
                               std::string(100000, 'x') + "=long\nbin\x7f=\xff\n");
  bool ok = false;
  File f(p.c_str(), &ok);
  ASSERT_TRUE(ok);
  ConfigFileReader r(f);
  ByteString v;
  EXPECT_TRUE(r.GetValue("KEY", v));
  EXPECT_STREQ(v.c_str(), "value");
  EXPECT_TRUE(r.GetValue("a", v));
  EXPECT_STREQ(v.c_str(), "b=c");
  EXPECT_TRUE(r.GetValue("a2", v));
  EXPECT_STREQ(v.c_str(), "");
  EXPECT_TRUE(r.GetValue("", v));
  EXPECT_STREQ(v.c_str(), "b");
  EXPECT_TRUE(r.GetValue("dup", v));
  EXPECT_STREQ(v.c_str(), "2");
  EXPECT_TRUE(r.GetValue(std::string(100000, 'X').c_str(), v));
  EXPECT_STREQ(v.c_str(), "long");
  // A failed lookup must leave the caller's value alone, so it is preset here.
  v = ByteString("keep");
  EXPECT_FALSE(r.GetValue("noequals", v));
  EXPECT_STREQ(v.c_str(), "keep");
}

TEST(ConfigFileReader, GetInt) {
  // Nine digits are accepted and ten are refused, even though 1234567890 would fit in an int32_t.
  // Trailing letters, as in "12x", also fail and leave the 7.
  ConfigFileReader r(ByteString("a=-123456789\nb=123456789\nc=1234567890\nd=12x\ne=-\nf=-42\n"));
  struct Case {
    const char* key;
    bool ok;
    int32_t value;
  } cases[] = {{"a", true, -123456789}, {"b", true, 123456789}, {"c", false, 7},
               {"d", false, 7},         {"e", true, 7},         {"f", true, -42},
               {"missing", false, 7}};
  for (const auto& c : cases) {
    int32_t v = 7;
    EXPECT_EQ(r.GetInt(c.key, v), c.ok) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
}

namespace {
// Records every applyValues call. The reader may be null, so it is checked before use.
class Counting : public VoiceEngineConfig {
 public:
  using VoiceEngineConfig::VoiceEngineConfig;
  int applied = 0;
  bool hadReader = false;
  ByteString value;

 protected:
  void applyValues(ConfigFileReaderBase* reader) override {
    ++applied;
    hadReader = reader != nullptr;
    if (reader) reader->GetValue("k", value);
  }
};
struct Listener : ConfigListener {
  int calls = 0;
  void onConfigReloaded() override { ++calls; }
};
// Answers any key, standing in for a source that is not a file.
struct Provider : ConfigFileReaderBase {
  bool GetValue(const char*, ByteString& out) override {
    out = ByteString("provided");
    return true;
  }
};
}  // namespace

TEST(DualConfigReader, FallbackPrimaryAndReloadOnChange) {
  TlxTlTest::TempDir dir;
  std::string primary = dir.file("primary.cfg"), fallback = dir.file("fallback.cfg");
  TlxTlTest::writeFileText(fallback, "k=fallback\n");
  // The primary file does not exist yet, so the first reload settles on the fallback.
  Counting cfg(primary.c_str(), fallback.c_str());
  Listener l;
  cfg.addListener(&l);
  cfg.ReloadValues();
  EXPECT_STREQ(cfg.value.c_str(), "fallback");
  EXPECT_STREQ(cfg.pathInUse().c_str(), fallback.c_str());
  cfg.ReloadValues();  // unchanged: not applied again
  EXPECT_EQ(cfg.applied, 1);
  EXPECT_EQ(l.calls, 1);

  TlxTlTest::writeFileText(primary, "k=primary\n");
  // Both files are written within moments of each other, so an old date is forced on the primary
  // to make the change of date certain.
  struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimes(primary.c_str(), times), 0);
  cfg.ReloadValues();  // another file, another date
  EXPECT_STREQ(cfg.pathInUse().c_str(), primary.c_str());
  EXPECT_EQ(cfg.applied, 2);
  EXPECT_STREQ(cfg.value.c_str(), "primary");

  Provider p;
  Counting none(dir.file("x").c_str(), "", &p);
  none.ReloadValues();
  EXPECT_EQ(none.applied, 1);
  EXPECT_TRUE(none.hadReader);
  EXPECT_STREQ(none.value.c_str(), "provided");
  // With no file and no provider the values are still applied once, with a null reader.
  Counting nothing(dir.file("x").c_str(), "");
  nothing.ReloadValues();
  EXPECT_EQ(nothing.applied, 1);
  EXPECT_FALSE(nothing.hadReader);
}
