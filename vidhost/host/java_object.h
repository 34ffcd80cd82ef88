// A Java object that native code of the video host calls from any thread.
// A two-word value: copies share the global reference, and only the copy on
// which Release is called deletes it. A native thread is attached to the VM
// on its first call and detached when it ends; a thread attached by someone
// else (a Java thread) is never detached here.
#pragma once

#include <jni.h>
#include <stdint.h>

class JavaObject {
 public:
  JavaObject() : JavaObject(nullptr, nullptr) {}
  // Borrows vm; takes over the global reference object.
  JavaObject(JavaVM* vm, jobject object);

  // The calling thread's environment (attaching it when needed), or null.
  JNIEnv* AcquireEnv();
  // Calls int name(int[]): 1 without vm or object, 2 without an environment,
  // 3 when no such method exists, 4 when the array cannot be made, 5 when
  // the method threw; otherwise the method's result.
  int CallIntArrayMethod(const char* name, const int32_t* values, int32_t count);
  // Calls int name(): -1 without vm or object or method, -2 without an
  // environment, -3 when the method threw; otherwise the method's result.
  int CallIntMethod(const char* name);
  // Deletes the global reference (when an environment is had) and clears both.
  void Release();

  JavaVM* vm() const { return vm_; }
  jobject object() const { return object_; }

 private:
  JavaVM* vm_;
  jobject object_;
};
