// Process-wide Java VM state saved when the Java runtime loads the library.
// Where no VM is registered (host tools, unit tests) getJavaVM returns null
// and the engine's thread attachment does nothing.
#pragma once

#include <jni.h>

class JNIGlobals {
 public:
  // The registered VM, or null.
  static JavaVM* getJavaVM();
  static void setJavaVM(JavaVM* vm);
  // Global reference to the app's AES helper class, or null.
  static jclass getCryptorClass();
  static void setCryptorClass(jclass cls);
  // The calling thread's environment (JNI 1.2); aborts when the thread has
  // none or no VM is registered.
  static JNIEnv* getEnv();
};
