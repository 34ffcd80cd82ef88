// The embedded JVM of the renderer tests: started once per process with the
// test's Java classes, the renderer natives registered on them.
#pragma once

#include <jni.h>

#include <string>

namespace renderer_test {

// The JNIEnv of the calling (main) thread; the JVM starts on first use.
JNIEnv* Env();

// A global reference to a new object of the class (slash-separated name)
// made by the constructor with the signature and arguments.
jobject New(const char* className, const char* signature, ...);

// Calls a boolean method of the object.
bool CallBoolean(jobject object, const char* name, const char* signature, ...);
void CallVoid(jobject object, const char* name, const char* signature, ...);
jlong LongField(jobject object, const char* name);
bool BooleanField(jobject object, const char* name);
// The embedded VM.
JavaVM* Vm();
// The newest call a hn.test.Peer recorded ("begin 320 240 main", ...).
std::string PeerLastCall(jobject peer);
// The pixels of a TestBitmap's direct buffer.
uint8_t* Pixels(jobject bitmap);

}  // namespace renderer_test
