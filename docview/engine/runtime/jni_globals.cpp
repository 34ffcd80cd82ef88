/*
 * Keeps two process-wide pointers, written with release stores and read with acquire loads, so a
 * thread that sees a pointer also sees the writes made before it was stored.
 */
#include "engine/runtime/jni_globals.h"

#include <cstdlib>

namespace {
JavaVM* g_vm = nullptr;
jclass g_cryptorClass = nullptr;
}  // namespace

JavaVM* JNIGlobals::getJavaVM() { return __atomic_load_n(&g_vm, __ATOMIC_ACQUIRE); }

void JNIGlobals::setJavaVM(JavaVM* vm) { __atomic_store_n(&g_vm, vm, __ATOMIC_RELEASE); }

jclass JNIGlobals::getCryptorClass() { return __atomic_load_n(&g_cryptorClass, __ATOMIC_ACQUIRE); }

void JNIGlobals::setCryptorClass(jclass cls) {
  __atomic_store_n(&g_cryptorClass, cls, __ATOMIC_RELEASE);
}

JNIEnv* JNIGlobals::getEnv() {
  JavaVM* vm = getJavaVM();
  void* env = nullptr;
  // GetEnv does not attach the calling thread, so that must have happened before.
  if (vm == nullptr || vm->GetEnv(&env, JNI_VERSION_1_2) != JNI_OK || env == nullptr) std::abort();
  return static_cast<JNIEnv*>(env);
}
