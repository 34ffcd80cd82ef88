/*
 * Creates a Java virtual machine inside the test process and gives tests short C++ helpers to
 * build Java objects, call their methods and read their fields. The helpers get their JNIEnv from
 * one cached start, which also binds the native methods to their Java classes, so no separate
 * setup call is needed. The calling helpers look a method up by name and signature on the object's
 * class, pass the variadic arguments through, and turn a Java exception into a test failure. Local
 * references are deleted by hand, because the main thread never returns to Java, which would
 * otherwise free them.
 */
#include "jvm_support.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "host/configuration_natives.h"
#include "host/renderer_natives.h"

namespace renderer_test {

namespace {

// NOLINTNEXTLINE: JNI takes function pointers as void*.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}

// The ASSERT macros return from this function only, so after a failure the test is marked failed
// but Start goes on to the next class.
void Register(JNIEnv* env, const char* cls, const JNINativeMethod* methods, jint n) {
  jclass c = env->FindClass(cls);
  ASSERT_NE(c, nullptr) << cls;
  ASSERT_EQ(env->RegisterNatives(c, methods, n), 0) << cls;
  env->DeleteLocalRef(c);
}

JNIEnv* Start() {
  // Has to stay alive until JNI_CreateJavaVM returns, since the first option holds a pointer into
  // this string.
  const std::string classPath = std::string("-Djava.class.path=") + HN_RENDERER_CLASSES;
  JavaVMOption options[] = {
      {const_cast<char*>(classPath.c_str()), nullptr},
      {const_cast<char*>("-Xmx128m"), nullptr},
      {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
      {const_cast<char*>("-Xcheck:jni"), nullptr},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = sizeof options / sizeof options[0];
  args.options = options;
  // With JNI_FALSE an option the VM doesn't know makes the creation fail instead of being skipped,
  // so Start then returns null.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  // The natives live in this test program, not in a library Java loads.
  const JNINativeMethod canvas[] = {
      NATIVE("CObjNew", "()J", Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjNew),
      NATIVE("CObjDelete", "(J)V", Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjDelete),
      NATIVE("setRenderParameters", "(IZ)Z", Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_setRenderParameters),
  };
  const JNINativeMethod gles[] = {
      NATIVE("CObjNew", "(I)J", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjNew),
      NATIVE("CObjDelete", "(J)V", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjDelete),
      NATIVE("initSurface", "()Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_initSurface),
      NATIVE("updateSourceSize", "(II)Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSourceSize),
      NATIVE("updateSurfaceSize", "(II)Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSurfaceSize),
      NATIVE("updateRenderParametersN", "(IZ)Z",
             Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateRenderParametersN),
      NATIVE("setZoomInN", "()Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomInN),
      NATIVE("setZoomOutN", "()Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomOutN),
      NATIVE("setZoomBestFitN", "()Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomBestFitN),
      NATIVE("drawFrame", "()Z", Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_drawFrame),
  };
  const JNINativeMethod configurations[] = {
      NATIVE("SetValue", "(Ljava/lang/String;Ljava/lang/String;)V",
             Java_com_tallix_AndroidVideoHost_Core_Configurations_SetValue),
      NATIVE("GetStringValue", "(Ljava/lang/String;)Ljava/lang/String;",
             Java_com_tallix_AndroidVideoHost_Core_Configurations_GetStringValue),
      NATIVE("GetDoubleValue", "(Ljava/lang/String;)D", Java_com_tallix_AndroidVideoHost_Core_Configurations_GetDoubleValue),
      NATIVE("GetIntegerValue", "(Ljava/lang/String;)I",
             Java_com_tallix_AndroidVideoHost_Core_Configurations_GetIntegerValue),
      NATIVE("GetBooleanValue", "(Ljava/lang/String;)Z",
             Java_com_tallix_AndroidVideoHost_Core_Configurations_GetBooleanValue),
      NATIVE("DescribeKeyNative", "(Ljava/lang/String;)[Ljava/lang/String;",
             Java_com_tallix_AndroidVideoHost_Core_Configurations_DescribeKeyNative),
      NATIVE("ListKeys", "()[Ljava/lang/String;", Java_com_tallix_AndroidVideoHost_Core_Configurations_ListKeys),
  };
  // The last argument is the length of the table and must change with it: JNI reads exactly that
  // many entries, here 7, 3 and 10. The names and signatures must match native methods declared in
  // the Java classes, or RegisterNatives fails.
  Register(env, "com/tallix/AndroidVideoHost/Core/Configurations", configurations, 7);
  Register(env, "com/tallix/AndroidVideoHost/Renderers/CanvasRenderer", canvas, 3);
  Register(env, "com/tallix/AndroidVideoHost/Renderers/GLESRenderer", gles, 10);
  return env;
}

// Looks the method up on the runtime class of the object, so inherited methods are found too.
// Returns null with a Java exception pending when there is no match; the callers then report it
// through FailOnException.
jmethodID Method(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jclass c = env->GetObjectClass(object);
  jmethodID m = env->GetMethodID(c, name, signature);
  env->DeleteLocalRef(c);
  return m;
}

// Prints and clears the pending exception, because most JNI functions must not be called while one
// is pending. ADD_FAILURE doesn't stop the test, so callers still have to return a usable value.
void FailOnException(JNIEnv* env) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception";
  }
}

}  // namespace

JNIEnv* Env() {
  // The static is initialised once, so a failed start is remembered as null and not tried again. A
  // JNIEnv belongs to the thread that created it, so other threads can't use this one.
  static JNIEnv* env = Start();
  return env;
}

jobject New(const char* className, const char* signature, ...) {
  JNIEnv* env = Env();
  if (!env) return nullptr;
  jclass c = env->FindClass(className);
  if (!c) {
    FailOnException(env);
    return nullptr;
  }
  jmethodID ctor = env->GetMethodID(c, "<init>", signature);
  // Arguments go through C varargs, so their types must fit the Java signature exactly: pass a
  // jlong for J, as a plain int would be read with the wrong width.
  va_list ap;
  va_start(ap, signature);
  jobject local = ctor ? env->NewObjectV(c, ctor, ap) : nullptr;
  va_end(ap);
  // Comes before NewGlobalRef, which must not run with an exception pending. It also reports a
  // constructor that wasn't found, where NewObjectV was skipped.
  FailOnException(env);
  jobject global = local ? env->NewGlobalRef(local) : nullptr;
  env->DeleteLocalRef(local);
  env->DeleteLocalRef(c);
  return global;
}

bool CallBoolean(jobject object, const char* name, const char* signature, ...) {
  JNIEnv* env = Env();
  jmethodID m = Method(env, object, name, signature);
  if (!m) {
    FailOnException(env);
    return false;
  }
  va_list ap;
  va_start(ap, signature);
  const jboolean r = env->CallBooleanMethodV(object, m, ap);
  va_end(ap);
  FailOnException(env);
  return r != JNI_FALSE;
}

void CallVoid(jobject object, const char* name, const char* signature, ...) {
  JNIEnv* env = Env();
  jmethodID m = Method(env, object, name, signature);
  if (!m) {
    FailOnException(env);
    return;
  }
  va_list ap;
  va_start(ap, signature);
  env->CallVoidMethodV(object, m, ap);
  va_end(ap);
  FailOnException(env);
}

// Finds only a field declared as a Java long. A result of 0 can mean the value itself or that no
// such field was found.
jlong LongField(jobject object, const char* name) {
  JNIEnv* env = Env();
  jclass c = env->GetObjectClass(object);
  jfieldID f = env->GetFieldID(c, name, "J");
  env->DeleteLocalRef(c);
  return f ? env->GetLongField(object, f) : 0;
}

bool BooleanField(jobject object, const char* name) {
  JNIEnv* env = Env();
  jclass c = env->GetObjectClass(object);
  jfieldID f = env->GetFieldID(c, name, "Z");
  env->DeleteLocalRef(c);
  return f && env->GetBooleanField(object, f);
}

// Null when the VM didn't start.
JavaVM* Vm() {
  JavaVM* vm = nullptr;
  if (JNIEnv* env = Env()) env->GetJavaVM(&vm);
  return vm;
}

std::string PeerLastCall(jobject peer) {
  JNIEnv* env = Env();
  jclass c = env->GetObjectClass(peer);
  auto s = static_cast<jstring>(env->CallObjectMethod(peer, env->GetMethodID(c, "lastCall", "()Ljava/lang/String;")));
  env->DeleteLocalRef(c);
  // The marker text matches no recorded call, so a comparison in the test fails with a readable
  // message instead of the string functions running on null.
  if (env->ExceptionCheck() || !s) {
    env->ExceptionClear();
    return "<exception>";
  }
  const char* t = env->GetStringUTFChars(s, nullptr);
  std::string out = t;
  env->ReleaseStringUTFChars(s, t);
  env->DeleteLocalRef(s);
  return out;
}

// Returns the address of the buffer's own memory, not a copy. Deleting the local reference doesn't
// end its life, as the bitmap's field still refers to the buffer; the pointer is valid only while
// that buffer is reachable.
uint8_t* Pixels(jobject bitmap) {
  JNIEnv* env = Env();
  jclass c = env->GetObjectClass(bitmap);
  jfieldID f = env->GetFieldID(c, "pixels", "Ljava/nio/ByteBuffer;");
  env->DeleteLocalRef(c);
  jobject b = env->GetObjectField(bitmap, f);
  auto* p = static_cast<uint8_t*>(env->GetDirectBufferAddress(b));
  env->DeleteLocalRef(b);
  return p;
}

}  // namespace renderer_test
