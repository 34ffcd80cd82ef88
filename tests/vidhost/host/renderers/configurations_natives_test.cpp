// The configuration natives as Java calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/configurations.h"
#include "jvm_support.h"
#include "picture_support.h"

namespace {

using renderer_test::Env;

// Calls a static method of the Java Configurations class with one or two
// string arguments; every call is checked for a pending exception.
class Natives {
 public:
  // The frame collects the local references made by the calls below. A native thread doesn't
  // return to Java between calls, so without it they would pile up. If the class isn't found,
  // class_ is null and ok() must stop the test before any other method is used.
  Natives() : env_(Env()) {
    env_->PushLocalFrame(64);
    class_ = env_->FindClass("com/tallix/AndroidVideoHost/Core/Configurations");
  }
  // Frees class_ and the strings made by S along with the frame.
  ~Natives() { env_->PopLocalFrame(nullptr); }
  bool ok() const { return class_ != nullptr; }

  void Set(const char* key, const char* value) {
    env_->CallStaticVoidMethod(class_, Id("SetValue", "(Ljava/lang/String;Ljava/lang/String;)V"), S(key), S(value));
    Check();
  }
  // A null result becomes "<null>", which keeps a missing key apart from an empty value.
  std::string String(const char* key) {
    auto s = static_cast<jstring>(
        env_->CallStaticObjectMethod(class_, Id("GetStringValue", "(Ljava/lang/String;)Ljava/lang/String;"), S(key)));
    Check();
    return Text(s);
  }
  int Integer(const char* key) {
    const int r = env_->CallStaticIntMethod(class_, Id("GetIntegerValue", "(Ljava/lang/String;)I"), S(key));
    Check();
    return r;
  }
  double Double(const char* key) {
    const double r = env_->CallStaticDoubleMethod(class_, Id("GetDoubleValue", "(Ljava/lang/String;)D"), S(key));
    Check();
    return r;
  }
  bool Boolean(const char* key) {
    const bool r = env_->CallStaticBooleanMethod(class_, Id("GetBooleanValue", "(Ljava/lang/String;)Z"), S(key));
    Check();
    return r;
  }
  // Null arrays give {"<null>"}.
  std::vector<std::string> Describe(const char* key) {
    auto a = static_cast<jobjectArray>(env_->CallStaticObjectMethod(
        class_, Id("DescribeKeyNative", "(Ljava/lang/String;)[Ljava/lang/String;"), S(key)));
    Check();
    return Texts(a);
  }
  std::vector<std::string> List() {
    auto a = static_cast<jobjectArray>(env_->CallStaticObjectMethod(class_, Id("ListKeys", "()[Ljava/lang/String;")));
    Check();
    return Texts(a);
  }

 private:
  // A wrong name or signature leaves a NoSuchMethodError pending; Check reports it here, at the
  // lookup.
  jmethodID Id(const char* name, const char* sig) {
    jmethodID m = env_->GetStaticMethodID(class_, name, sig);
    Check();
    return m;
  }
  jstring S(const char* s) {
    jstring r = env_->NewStringUTF(s);
    Check();
    return r;
  }
  // The exception must be cleared before the next JNI call, as most of them may not run with one
  // pending. The failure is non-fatal, so the test goes on.
  void Check() {
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
      ADD_FAILURE() << "Java exception";
    }
  }
  std::string Text(jstring s) {
    if (!s) return "<null>";
    const char* t = env_->GetStringUTFChars(s, nullptr);
    // Copied into the string before the characters are released.
    std::string out = t ? t : "";
    if (t) env_->ReleaseStringUTFChars(s, t);
    env_->DeleteLocalRef(s);
    return out;
  }
  std::vector<std::string> Texts(jobjectArray a) {
    if (!a) return {"<null>"};
    std::vector<std::string> out;
    const jsize n = env_->GetArrayLength(a);
    for (jsize i = 0; i < n; ++i) {
      auto e = static_cast<jstring>(env_->GetObjectArrayElement(a, i));
      Check();
      // Text drops each element's reference, so a long array doesn't fill the local frame.
      out.push_back(Text(e));
    }
    env_->DeleteLocalRef(a);
    return out;
  }

  JNIEnv* env_;
  jclass class_ = nullptr;
};

TEST(ConfigurationNatives, ReadWriteDescribeAndList) {
  ASSERT_NE(Env(), nullptr);
  Natives n;
  ASSERT_TRUE(n.ok());
  picture_test::LogCapture log;

  // The configurations are process-wide, so this change outlives n and is undone at the end.
  n.Set("TLXVC_speed", "7");
  const std::vector<std::string> d = n.Describe("TLXVC_speed");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], "Speed settings of TLXVC");
  EXPECT_EQ(d[1], "0 - 9, the higher the faster and lower quality\nThis option requires configuration reload to take "
                  "effect\n");
  // Entry 2 keeps 9 after the Set, while entry 3 follows the new value.
  EXPECT_EQ(d[2], "9");
  EXPECT_EQ(d[3], "7");
  EXPECT_EQ(n.Integer("TLXVC_speed"), 7);
  // The same stored text "7" is read as an integer and as a double.
  EXPECT_DOUBLE_EQ(n.Double("TLXVC_speed"), 7.0);
  EXPECT_EQ(n.String("preview_type"), "GLESv2");
  EXPECT_FALSE(n.Boolean("AndroidHardwareCameras_force_ffc_mirror"));
  n.Set("AndroidHardwareCameras_force_ffc_mirror", "true");
  EXPECT_TRUE(n.Boolean("AndroidHardwareCameras_force_ffc_mirror"));
  // Has to come before the failing calls below, since the log keeps growing and their messages
  // contain this word.
  EXPECT_FALSE(log.Contains("failed"));

  // Keys that are not defined, and a value that is no boolean.
  n.Set("no_such_key", "1");
  EXPECT_TRUE(log.Contains("E/Configurations: SetValue(no_such_key, ...) failed"));
  EXPECT_EQ(n.String("no_such_key"), "<null>");
  EXPECT_TRUE(log.Contains("GetStringValue(no_such_key) failed"));
  // A stored -1 would look the same to the caller, so the log line is what proves the failure; the
  // same goes for the double.
  EXPECT_EQ(n.Integer("no_such_key"), -1);
  EXPECT_TRUE(log.Contains("GetIntegerValue(no_such_key) failed"));
  EXPECT_DOUBLE_EQ(n.Double("no_such_key"), -1.0);
  EXPECT_TRUE(log.Contains("GetDoubleValue(no_such_key) failed"));
  // False is also a valid value, and again only the log tells the two apart.
  EXPECT_FALSE(n.Boolean("log_level"));
  EXPECT_TRUE(log.Contains("GetBooleanValue(log_level) failed"));
  EXPECT_EQ(n.Describe("no_such_key"), std::vector<std::string>{"<null>"});
  EXPECT_TRUE(log.Contains("DescribeKey cannot find key no_such_key"));

  const std::vector<std::string> keys = n.List();
  // Adding or removing a key changes this count and can shift the positions checked next.
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys.front(), "AndroidHardwareCameras_direct_preview_type");
  EXPECT_EQ(keys[4], "AndroidHardwareCameras_force_rfc_orientation");
  EXPECT_EQ(keys[14], "playback_type");
  EXPECT_EQ(keys[15], "preview_type");

  // Puts back the 9 and the false seen above, so that later tests in this process don't read the
  // changed values.
  Configurations::GetInstance().SetValue("TLXVC_speed", "9");
  Configurations::GetInstance().SetValue("AndroidHardwareCameras_force_ffc_mirror", "false");
}

}  // namespace
