#include "host/java_object.h"

#include <android/log.h>
#include <pthread.h>
#include <stdlib.h>

namespace {

constexpr const char* kTag = "JavaObject";

pthread_key_t g_attachKey;
pthread_once_t g_attachOnce = PTHREAD_ONCE_INIT;

struct Attachment {
  JavaVM* vm;
};

// Runs when a thread that this code attached ends.
void DetachThread(void* value) {
  auto* record = static_cast<Attachment*>(value);
  if (record) {
    record->vm->DetachCurrentThread();
    free(record);
  }
  pthread_setspecific(g_attachKey, nullptr);
}

void CreateAttachKey() { pthread_key_create(&g_attachKey, DetachThread); }

// A pending Java exception is logged and cleared; true when there was one.
bool ClearException(JNIEnv* env, const char* what, const char* name) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s(%s): Java exception cleared\n", what, name);
  return true;
}

// The method of the object's class, or null (the lookup's exception is
// cleared and logged).
jmethodID FindMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jclass cls = env->GetObjectClass(object);
  jmethodID m = cls ? env->GetMethodID(cls, name, signature) : nullptr;
  if (!m) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, kTag, "no method %s%s\n", name, signature);
  }
  if (cls) env->DeleteLocalRef(cls);
  return m;
}

}  // namespace

JavaObject::JavaObject(JavaVM* vm, jobject object) : vm_(vm), object_(object) {
  pthread_once(&g_attachOnce, CreateAttachKey);
}

JNIEnv* JavaObject::AcquireEnv() {
  if (!vm_) return nullptr;
  JNIEnv* env = nullptr;
  const jint r = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (r == JNI_EDETACHED) {
    env = nullptr;
    if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
      if (!pthread_getspecific(g_attachKey)) {
        auto* record = static_cast<Attachment*>(malloc(sizeof(Attachment)));
        if (record) {
          record->vm = vm_;
          pthread_setspecific(g_attachKey, record);
        }
      }
    } else {
      env = nullptr;
    }
  } else if (r == JNI_EVERSION) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AcquireEnv: failed with JNI_EVERSION\n");
    env = nullptr;
  } else if (r != JNI_OK) {
    env = nullptr;
  }
  return env;
}

int JavaObject::CallIntArrayMethod(const char* name, const int32_t* values, int32_t count) {
  if (!vm_ || !object_) return 1;
  JNIEnv* env = AcquireEnv();
  if (!env) return 2;
  jmethodID m = FindMethod(env, object_, name, "([I)I");
  if (!m) return 3;
  jintArray array = env->NewIntArray(count);
  if (!array) {
    env->ExceptionClear();
    return 4;
  }
  env->SetIntArrayRegion(array, 0, count, reinterpret_cast<const jint*>(values));
  int result = env->CallIntMethod(object_, m, array);
  if (ClearException(env, "CallIntArrayMethod", name)) result = 5;
  env->DeleteLocalRef(array);
  return result;
}

int JavaObject::CallIntMethod(const char* name) {
  if (!vm_ || !object_) return -1;
  JNIEnv* env = AcquireEnv();
  if (!env) return -2;
  jmethodID m = FindMethod(env, object_, name, "()I");
  if (!m) return -1;
  int result = env->CallIntMethod(object_, m);
  if (ClearException(env, "CallIntMethod", name)) result = -3;
  return result;
}

void JavaObject::Release() {
  if (object_) {
    JNIEnv* env = AcquireEnv();
    if (env) env->DeleteGlobalRef(object_);
  }
  vm_ = nullptr;
  object_ = nullptr;
}
