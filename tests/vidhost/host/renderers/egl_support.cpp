/*
 * Builds a software-rendered GL ES context on a pbuffer and reads its pixels back for the renderer
 * tests. The constructor stops at the first failing EGL call and sets context_ last, so Ok()
 * vouches for the whole chain. Reading uses whichever context is current, so it belongs on the
 * constructing thread.
 */
#include "egl_support.h"

#include <GLES2/gl2.h>
#include <stdlib.h>

namespace renderer_test {

namespace {

constexpr EGLenum kPlatformSurfaceless = 0x31DD;

}  // namespace

EglSurface::EglSurface(int glesVersion, int width, int height) : width_(width), height_(height) {
  // Both variables must be set before EGL starts, because Mesa consults them when it picks its
  // driver. They stay set for the whole process.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  display_ = eglGetPlatformDisplay(kPlatformSurfaceless, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
  const EGLint renderable = glesVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(display_, attribs, &config, 1, &n) || n < 1) return;
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, size);
  if (surface_ == EGL_NO_SURFACE) return;
  // eglCreateContext makes a context for the API bound on this thread, so the bind comes first.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, glesVersion, EGL_NONE};
  EGLContext context = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
  if (context == EGL_NO_CONTEXT) return;
  if (!eglMakeCurrent(display_, surface_, surface_, context)) {
    eglDestroyContext(display_, context);
    return;
  }
  context_ = context;
  glViewport(0, 0, width, height);
}

// Copes with a constructor that stopped halfway. The context is unbound first, since EGL puts off
// destroying one that is still current.
EglSurface::~EglSurface() {
  if (display_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // The display stays initialised: terminating it unloads Mesa's driver,
  // whose process-long allocations would then have no module to be
  // recognised by.
}

std::vector<uint8_t> EglSurface::Read() const {
  std::vector<uint8_t> bottomUp(static_cast<size_t>(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> out(bottomUp.size());
  const size_t row = static_cast<size_t>(width_) * 4;
  // GL returns the bottom row first, so rows are swapped end for end: at height 240, output row 0
  // comes from row 239.
  for (int y = 0; y < height_; ++y)
    std::copy(bottomUp.begin() + static_cast<long>(row * (height_ - 1 - y)),
              bottomUp.begin() + static_cast<long>(row * (height_ - y)), out.begin() + static_cast<long>(row * y));
  return out;
}

}  // namespace renderer_test
