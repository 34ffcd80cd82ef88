// A Java GLES renderer object on a Mesa pbuffer of the surface size.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "egl_support.h"
#include "host/gles_renderer.h"
#include "jvm_support.h"

namespace renderer_test {

// Tests call Start first, then Source and Surface, before they draw. The helpers go through the
// Java methods, while checks read the native object directly.
class GlesRendererTest : public ::testing::Test {
 protected:
  // kind 0: GLES 1.x; 1: GLES 2.0.
  void Start(int kind, int surfaceW, int surfaceH) {
    ASSERT_NE(Env(), nullptr) << "JVM did not start";
    // The context must be current on this thread before initSurface and the later GL calls.
    surface = std::make_unique<EglSurface>(kind == 0 ? 1 : 2, surfaceW, surfaceH);
    if (!surface->Ok()) GTEST_SKIP() << "no EGL pbuffer context";
    java = New("com/tallix/AndroidVideoHost/Renderers/GLESRenderer", "(I)V", kind);
    ASSERT_NE(java, nullptr);
    // The Java object's long field "cobj" holds the native renderer's address. The pointer is
    // borrowed: the fixture does not delete it, and it must not be used after release.
    native = reinterpret_cast<GLESRenderer*>(static_cast<intptr_t>(LongField(java, "cobj")));
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(CallBoolean(java, "initSurface", "()Z"));
  }
  void TearDown() override {
    // Null if Start ended early, or if a test that tore down by itself reset it to avoid a second
    // release.
    if (java) {
      CallVoid(java, "release", "()V");
      Env()->DeleteGlobalRef(java);
    }
    // Comes after release, so that the renderer still has a current context while it lets go.
    surface.reset();
  }
  bool Source(int w, int h) { return CallBoolean(java, "updateSourceSize", "(II)Z", w, h); }
  bool Surface(int w, int h) { return CallBoolean(java, "updateSurfaceSize", "(II)Z", w, h); }
  bool Turn(int degrees, bool mirror) {
    return CallBoolean(java, "updateRenderParametersN", "(IZ)Z", degrees, mirror ? JNI_TRUE : JNI_FALSE);
  }
  bool ZoomIn() { return CallBoolean(java, "setZoomInN", "()Z"); }
  bool ZoomOut() { return CallBoolean(java, "setZoomOutN", "()Z"); }
  bool BestFit() { return CallBoolean(java, "setZoomBestFitN", "()Z"); }
  bool Draw() { return CallBoolean(java, "drawFrame", "()Z"); }

  std::unique_ptr<EglSurface> surface;
  jobject java = nullptr;
  GLESRenderer* native = nullptr;
};

}  // namespace renderer_test
