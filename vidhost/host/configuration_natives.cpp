/*
 * Passes Java calls on to the one Configurations table, turning Java strings into UTF-8 for the
 * lookup and results back into Java values. A JavaText holds the key, and in SetValue the value
 * too, only for the length of the call; the table hands out copies, so no lock is held while Java
 * objects are built. A failed lookup is logged and comes back as a fixed value, not as a Java
 * exception.
 */
#include "host/configuration_natives.h"

#include <android/log.h>

#include <string>
#include <vector>

#include "host/configurations.h"

namespace {

constexpr const char* kTag = "Configurations";

// The UTF-8 text of a Java string for the scope (empty for null).
class JavaText {
 public:
  // A null string is never passed to JNI: text_ stays null, get() gives an empty text and ok()
  // tells the two cases apart.
  JavaText(JNIEnv* env, jstring s) : env_(env), s_(s), text_(s ? env->GetStringUTFChars(s, nullptr) : nullptr) {}
  ~JavaText() {
    if (text_) env_->ReleaseStringUTFChars(s_, text_);
  }
  // A copy would release the same characters twice.
  JavaText(const JavaText&) = delete;
  JavaText& operator=(const JavaText&) = delete;
  const char* get() const { return text_ ? text_ : ""; }
  bool ok() const { return text_ != nullptr; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* text_;
};

// A new String[] of the texts, or null (with the pending exception cleared).
jobjectArray StringArray(JNIEnv* env, const std::vector<std::string>& texts) {
  // JNI calls that create objects must not follow a pending exception, so each failure below
  // clears it before returning null.
  jclass cls = env->FindClass("java/lang/String");
  if (!cls) {
    env->ExceptionClear();
    return nullptr;
  }
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), cls, nullptr);
  // The array keeps its own link to the element class, so the local reference can go at once.
  env->DeleteLocalRef(cls);
  if (!array) {
    env->ExceptionClear();
    return nullptr;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    jstring s = env->NewStringUTF(texts[i].c_str());
    if (!s) {
      env->ExceptionClear();
      env->DeleteLocalRef(array);
      return nullptr;
    }
    env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
    // Dropped on every round, so the number of live local references does not grow with the number
    // of texts.
    env->DeleteLocalRef(s);
  }
  return array;
}

}  // namespace

void Java_com_tallix_AndroidVideoHost_Core_Configurations_SetValue(JNIEnv* env, jobject, jstring key, jstring value) {
  JavaText k(env, key);
  JavaText v(env, value);
  // The null checks come first, so a null key or value never reaches the table. The value itself
  // is left out of the log line.
  if (!k.ok() || !v.ok() || !Configurations::GetInstance().SetValue(k.get(), v.get())) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "SetValue(%s, ...) failed\n", k.get());
  }
}

jstring Java_com_tallix_AndroidVideoHost_Core_Configurations_GetStringValue(JNIEnv* env, jobject, jstring key) {
  JavaText k(env, key);
  std::string v;
  if (!Configurations::GetInstance().TryGetStringValue(k.get(), &v)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GetStringValue(%s) failed\n", k.get());
    return nullptr;
  }
  // v is a copy, so a SetValue on another thread cannot change it during the conversion.
  return env->NewStringUTF(v.c_str());
}

jdouble Java_com_tallix_AndroidVideoHost_Core_Configurations_GetDoubleValue(JNIEnv* env, jobject, jstring key) {
  JavaText k(env, key);
  double d = 0;
  if (!Configurations::GetInstance().TryGetDoubleValue(k.get(), &d)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GetDoubleValue(%s) failed\n", k.get());
    return -1.0;
  }
  return d;
}

jint Java_com_tallix_AndroidVideoHost_Core_Configurations_GetIntegerValue(JNIEnv* env, jobject, jstring key) {
  JavaText k(env, key);
  int n = 0;
  if (!Configurations::GetInstance().TryGetIntegerValue(k.get(), &n)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GetIntegerValue(%s) failed\n", k.get());
    // A setting may hold -1 itself, as the forced orientations do by default; only the log line
    // marks a failure.
    return -1;
  }
  return n;
}

jboolean Java_com_tallix_AndroidVideoHost_Core_Configurations_GetBooleanValue(JNIEnv* env, jobject, jstring key) {
  JavaText k(env, key);
  bool b = false;
  if (!Configurations::GetInstance().TryGetBooleanValue(k.get(), &b)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GetBooleanValue(%s) failed\n", k.get());
    return JNI_FALSE;
  }
  return b ? JNI_TRUE : JNI_FALSE;
}

jobjectArray Java_com_tallix_AndroidVideoHost_Core_Configurations_DescribeKeyNative(JNIEnv* env, jobject,
                                                                                   jstring key) {
  JavaText k(env, key);
  ConfigurationEntry e;
  if (!Configurations::GetInstance().DescribeKey(k.get(), &e)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "DescribeKey cannot find key %s\n", k.get());
    return nullptr;
  }
  // Java tells the four texts apart by position alone, so their order is fixed.
  return StringArray(env, {e.title, e.description, e.defaultValue, e.value});
}

jobjectArray Java_com_tallix_AndroidVideoHost_Core_Configurations_ListKeys(JNIEnv* env, jobject) {
  std::vector<std::string> keys;
  Configurations::GetInstance().ListKeys(&keys);
  return StringArray(env, keys);
}
