// The Java natives of the renderer classes. Java holds each native renderer
// in the long field "cobj" of its renderer object (a pointer-sized value).
#include <jni.h>
#include <stdint.h>

#include "host/renderer_natives.h"

#include "host/canvas_renderer.h"
#include "host/gles_renderer.h"

namespace {

// The renderer the Java object holds, or null (also when "cobj" is missing).
template <typename T>
T* Held(JNIEnv* env, jobject thiz) {
  // The field is an untyped number, so T has to be the type the handle was made from; nothing here
  // can check it.
  if (!env || !thiz) return nullptr;
  jclass c = env->GetObjectClass(thiz);
  jfieldID f = c ? env->GetFieldID(c, "cobj", "J") : nullptr;
  if (c) env->DeleteLocalRef(c);
  // A failed GetFieldID leaves a Java exception pending. It is cleared so that the caller sees
  // only a null renderer and the native returns its failure value.
  if (!f) {
    env->ExceptionClear();
    return nullptr;
  }
  return reinterpret_cast<T*>(static_cast<intptr_t>(env->GetLongField(thiz, f)));
}

// Goes through intptr_t so that the pointer keeps its value in the 64-bit jlong on 32-bit
// platforms too; FromHandle reverses the same steps.
template <typename T>
jlong Handle(T* p) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

template <typename T>
T* FromHandle(jlong h) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(h));
}

jboolean Bool(bool b) { return b ? JNI_TRUE : JNI_FALSE; }

}  // namespace

extern "C" {

// The JVM finds these natives by their exported names, which spell out the Java package, class and
// method, so a rename on either side breaks the link. The caller owns the returned renderer until
// it passes the handle to CObjDelete.
JNIEXPORT jlong JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjNew(JNIEnv*, jobject) {
  return Handle(new CanvasRenderer());
}

// Takes the handle as an argument and leaves the field "cobj" alone, so Java must not call the
// other natives with the old value still there. A zero handle does nothing.
JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_CObjDelete(JNIEnv*, jobject,
                                                                                          jlong cobj) {
  delete FromHandle<CanvasRenderer>(cobj);
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_CanvasRenderer_setRenderParameters(
    JNIEnv* env, jobject thiz, jint rotation, jboolean mirror) {
  CanvasRenderer* r = Held<CanvasRenderer>(env, thiz);
  if (!r) return JNI_FALSE;
  // JNI_TRUE here means only that a renderer was held; the GLES counterpart also passes on the
  // result of its setter.
  r->SetRenderParameters(rotation, mirror != JNI_FALSE);
  return JNI_TRUE;
}

JNIEXPORT jlong JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjNew(JNIEnv*, jobject, jint kind) {
  // The explicit GLESRenderer argument converts the pointer to the base type before it becomes a
  // number. Held and CObjDelete turn the number back into a GLESRenderer pointer, so both sides
  // must use that type. Any kind other than 0 gives a GLES20Renderer.
  if (kind == 0) return Handle<GLESRenderer>(new GLES10Renderer());
  return Handle<GLESRenderer>(new GLES20Renderer());
}

JNIEXPORT void JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_CObjDelete(JNIEnv*, jobject,
                                                                                        jlong cobj) {
  delete FromHandle<GLESRenderer>(cobj);
}

// Does no work and needs no renderer, so it succeeds even before "cobj" is set.
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_initSurface(JNIEnv*, jobject) {
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSourceSize(
    JNIEnv* env, jobject thiz, jint width, jint height) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  // The null test comes first, so a Java object without a renderer gets JNI_FALSE and no call is
  // made; the natives below follow the same pattern.
  return Bool(r && r->SetSourceSize(width, height));
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateSurfaceSize(
    JNIEnv* env, jobject thiz, jint width, jint height) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->SetSurfaceSize(width, height));
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_updateRenderParametersN(
    JNIEnv* env, jobject thiz, jint rotation, jboolean mirror) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->SetRenderParameters(rotation, mirror != JNI_FALSE));
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomInN(JNIEnv* env,
                                                                                             jobject thiz) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->SetZoomMode(GLESRenderer::kZoomIn));
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomOutN(JNIEnv* env,
                                                                                              jobject thiz) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->SetZoomMode(GLESRenderer::kZoomOut));
}

JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_setZoomBestFitN(JNIEnv* env,
                                                                                                  jobject thiz) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->SetZoomMode(GLESRenderer::kZoomBestFit));
}

// False covers both a missing renderer and a failed draw; Java cannot tell them apart from the
// result.
JNIEXPORT jboolean JNICALL Java_com_tallix_AndroidVideoHost_Renderers_GLESRenderer_drawFrame(JNIEnv* env,
                                                                                            jobject thiz) {
  GLESRenderer* r = Held<GLESRenderer>(env, thiz);
  return Bool(r && r->DrawFrame());
}

}  // extern "C"
