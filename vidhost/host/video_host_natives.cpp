#include "host/video_host_natives.h"

#include <android/log.h>

#include <vector>

#include "host/canvas_renderer.h"
#include "host/gles_renderer.h"
#include "host/video_host_connection.h"

namespace {

constexpr const char* kTag = "VideoHost";

std::shared_ptr<VideoHost> Host() { return Kel::KelVideoHostConnection::Instance().Host(); }

}  // namespace

jint Java_com_tallix_AndroidVideoHost_Core_VideoHost_begin(JNIEnv* env, jobject, jobject producer, jobject consumer,
                                                           jstring prefix) {
  const char* text = prefix ? env->GetStringUTFChars(prefix, nullptr) : nullptr;
  if (!text) {
    env->ExceptionClear();
    return 0;
  }
  Kel::KelVideoHostConnection::Instance().StartVideohostThread(text);
  env->ReleaseStringUTFChars(prefix, text);
  std::shared_ptr<VideoHost> host = Host();
  if (!host) return 0;
  JavaVM* vm = nullptr;
  const jint rc = env->GetJavaVM(&vm);
  if (rc != 0 || !vm) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "VideoHostAttach: failed call to GetJavaVM() - rc=%d\n", rc);
    return rc;
  }
  jobject p = producer ? env->NewGlobalRef(producer) : nullptr;
  jobject c = consumer ? env->NewGlobalRef(consumer) : nullptr;
  if (!p || !c) {
    if (p) env->DeleteGlobalRef(p);
    if (c) env->DeleteGlobalRef(c);
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "VideoHostAttach: failed to create global references to producer and consumer\n");
    return -1;
  }
  host->producer().SetJavaPeer(JavaObject(vm, p));
  host->consumer().SetJavaPeer(JavaObject(vm, c));
  return 0;
}

void Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(JNIEnv*, jobject) {
  if (std::shared_ptr<VideoHost> host = Host()) {
    host->producer().Detach();
    host->consumer().Detach();
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Java_com_tallix_VideoHost_detach: videohost instance not created!!!\n");
  }
  Kel::KelVideoHostConnection::Instance().Stop();
}

jstring Java_com_tallix_AndroidVideoHost_Core_VideoHost_getVersion(JNIEnv* env, jobject) {
  return env->NewStringUTF("builder-20110929094600-release");
}

void Java_com_tallix_AndroidVideoHost_Core_VideoHost_setTLXVCSpeed(JNIEnv*, jobject, jint speed) {
  if (std::shared_ptr<VideoHost> host = Host()) host->SetSpeed(static_cast<int8_t>(speed & 0xff));
}

void Java_com_tallix_AndroidVideoHost_Core_Producer_processFrame(JNIEnv* env, jobject, jbyteArray data,
                                                                 jint imageType, jint width, jint height,
                                                                 jboolean preview, jboolean encode, jint,
                                                                 jint streamWidth, jint streamHeight, jboolean flip,
                                                                 jint rotation) {
  std::shared_ptr<VideoHost> host = Host();
  if (!host) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Java_com_tallix_Producer_write: videohost instance not created!!!\n");
    return;
  }
  // The frame is copied out of the Java array: the encode and the blocking
  // send then run outside any critical region, and the length is known.
  thread_local std::vector<uint8_t> frame;
  const jsize n = data ? env->GetArrayLength(data) : 0;
  frame.resize(static_cast<size_t>(n));
  if (n > 0) env->GetByteArrayRegion(data, 0, n, reinterpret_cast<jbyte*>(frame.data()));
  host->producer().ProcessFrame(n > 0 ? frame.data() : nullptr, static_cast<uint32_t>(n), imageType, width, height,
                                preview != JNI_FALSE, encode != JNI_FALSE, false, streamWidth, streamHeight,
                                flip != JNI_FALSE, rotation);
}

jboolean Java_com_tallix_AndroidVideoHost_Core_Producer_requestResolution(JNIEnv* env, jobject,
                                                                          jintArray cameraSizes, jint width,
                                                                          jint height, jintArray selected) {
  std::shared_ptr<VideoHost> host = Host();
  if (!host || !cameraSizes || !selected) return JNI_FALSE;
  if (env->GetArrayLength(selected) != 2) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "selectedCameraResolution must be size of 2\n");
    return JNI_FALSE;
  }
  const jsize n = env->GetArrayLength(cameraSizes);
  std::vector<jint> sizes(static_cast<size_t>(n));
  if (n > 0) env->GetIntArrayRegion(cameraSizes, 0, n, sizes.data());
  int32_t w = 0, h = 0;
  if (!host->producer().SelectCameraResolution(reinterpret_cast<const int32_t*>(sizes.data()), n / 2, width, height,
                                               &w, &h)) {
    return JNI_FALSE;
  }
  const jint chosen[2] = {w, h};
  env->SetIntArrayRegion(selected, 0, 2, chosen);
  return JNI_TRUE;
}

jint Java_com_tallix_AndroidVideoHost_Core_ProducerGLESRenderer_updateFrame(JNIEnv*, jobject, jlong renderer) {
  std::shared_ptr<VideoHost> host = Host();
  if (!host) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "ProducerGLESRenderer_updateFrame: videohost instance not created!!!\n");
    return 0;
  }
  return host->producer().UpdateFrame(reinterpret_cast<GLESRenderer*>(static_cast<intptr_t>(renderer)));
}

jint Java_com_tallix_AndroidVideoHost_Core_ProducerCanvasRenderer_updateBitmap(JNIEnv* env, jobject, jlong renderer,
                                                                               jobject bitmap) {
  std::shared_ptr<VideoHost> host = Host();
  if (!host) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "ProducerCanvasRenderer_updateBitmap: videohost instance not created!!!\n");
    return -1;
  }
  auto* r = reinterpret_cast<CanvasRenderer*>(static_cast<intptr_t>(renderer));
  return host->producer().UpdateBitmap(r, env, bitmap) ? 0 : 1;
}

jboolean Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(JNIEnv*, jobject) {
  std::shared_ptr<VideoHost> host = Host();
  return host && host->consumer().IsReady() ? JNI_TRUE : JNI_FALSE;
}

jint Java_com_tallix_AndroidVideoHost_Core_ConsumerGLESRenderer_updateFrame(JNIEnv*, jobject, jlong renderer) {
  std::shared_ptr<VideoHost> host = Host();
  auto* r = reinterpret_cast<GLESRenderer*>(static_cast<intptr_t>(renderer));
  if (!host || !r) return 0;
  return host->consumer().read([r](const ImageDescriptor& picture) { return r->UpdateFrame(picture); });
}

jint Java_com_tallix_AndroidVideoHost_Core_ConsumerCanvasRenderer_updateBitmap(JNIEnv* env, jobject, jlong renderer,
                                                                               jobject bitmap) {
  std::shared_ptr<VideoHost> host = Host();
  if (!host) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "ConsumerCanvasRenderer_updateBitmap: videohost instance not created!!!\n");
    return 0;
  }
  auto* r = reinterpret_cast<CanvasRenderer*>(static_cast<intptr_t>(renderer));
  if (!r) return 1;
  const int ok = host->consumer().read([&](const ImageDescriptor& picture) {
    return r->WriteAndReleaseAndroidBitmap(env, picture, bitmap) ? 1 : 0;
  });
  return ok ? 0 : 1;
}
