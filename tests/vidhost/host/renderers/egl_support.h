// An OpenGL ES context of the given version on an offscreen pbuffer of
// Mesa's surfaceless EGL platform (software rendering), current on the
// calling thread while the object lives.
#pragma once

#include <EGL/egl.h>
#include <stdint.h>

#include <vector>

namespace renderer_test {

class EglSurface {
 public:
  EglSurface(int glesVersion, int width, int height);
  ~EglSurface();
  EglSurface(const EglSurface&) = delete;
  EglSurface& operator=(const EglSurface&) = delete;

  bool Ok() const { return context_ != EGL_NO_CONTEXT; }
  // RGBA bytes of the surface, top row first.
  std::vector<uint8_t> Read() const;

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  int width_, height_;
};

}  // namespace renderer_test
