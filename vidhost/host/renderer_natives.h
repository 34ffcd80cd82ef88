// The renderer natives, declared for whoever registers or calls them (the
// JVM finds them by name in the library).
#pragma once

#include <jni.h>

extern "C" {
// The JVM derives this symbol from the Java package, class and method names, so renaming one side
// alone ends in an UnsatisfiedLinkError at the first call. The extern "C" block matters for the
// same reason: a mangled C++ name would not be found.
JNIEXPORT jlong JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjNew(JNIEnv*, jobject);
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjDelete(JNIEnv*, jobject, jlong);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_setRenderParameters(
    JNIEnv*, jobject, jint, jboolean);
JNIEXPORT jlong JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjNew(JNIEnv*, jobject, jint);
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjDelete(JNIEnv*, jobject, jlong);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_initSurface(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSourceSize(JNIEnv*, jobject,
                                                                                                    jint, jint);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSurfaceSize(JNIEnv*, jobject,
                                                                                                     jint, jint);
// The short symbol form carries no parameter types, so a second native overload of this name in
// the Java class would need the long form with the signature appended.
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateRenderParametersN(
    JNIEnv*, jobject, jint, jboolean);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomInN(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomOutN(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomBestFitN(JNIEnv*, jobject);
// The JNIEnv belongs to the calling thread and the jobject is a local reference, so an
// implementation must not keep either one after it returns.
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_drawFrame(JNIEnv*, jobject);
}
