/*
 * Holds the sizes, zoom, rotation and mirroring that the renderers share, and turns them into
 * vertex and texture coordinates. Each setter stores its value and then calls the virtual
 * UpdateGeometry, which uses the helpers here to fill the two arrays. A value stays stored even
 * when that call fails.
 */
#include "host/gles_renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>

namespace {

// When the context gives no answer (none current), a limit every ES device
// meets.
constexpr int32_t kFallbackTextureSize = 2048;

}  // namespace

int32_t GLESRenderer::MaxTextureSize() {
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  while (glGetError() != GL_NO_ERROR) {
  }
  return v > 0 ? v : kFallbackTextureSize;
}

bool GLESRenderer::SetSize(int32_t* width, int32_t* height, int32_t w, int32_t h) {
  const int32_t limit = MaxTextureSize();
  if (w <= 0 || h <= 0 || w > limit || h > limit) return false;
  *width = w;
  *height = h;
  return UpdateGeometry() != 0;
}

bool GLESRenderer::SetSourceSize(int32_t w, int32_t h) { return SetSize(&sourceWidth_, &sourceHeight_, w, h); }

bool GLESRenderer::SetSurfaceSize(int32_t w, int32_t h) { return SetSize(&surfaceWidth_, &surfaceHeight_, w, h); }

bool GLESRenderer::SetRenderParameters(int32_t rotation, bool mirror) {
  int32_t code;
  switch (rotation) {
    case 0: code = 0; break;
    case 90: code = 2; break;
    case 180: code = 4; break;
    case 270: code = 6; break;
    default: return false;
  }
  rotation_ = code;
  mirror_ = mirror;
  return UpdateGeometry() != 0;
}

bool GLESRenderer::SetZoomMode(int32_t mode) {
  zoom_ = mode;
  return UpdateGeometry() != 0;
}

// Best fit fills the surface only when both are strictly landscape or both strictly portrait; a
// square source or surface falls to zoom out.
int32_t GLESRenderer::EffectiveZoom() const {
  if (zoom_ != kZoomBestFit) return zoom_;
  const bool landscape = sourceWidth_ > sourceHeight_ && surfaceWidth_ > surfaceHeight_;
  const bool portrait = sourceWidth_ < sourceHeight_ && surfaceWidth_ < surfaceHeight_;
  return landscape || portrait ? kZoomIn : kZoomOut;
}

void GLESRenderer::RotatedSource(double* w, double* h) const {
  *w = SwapsAxes() ? sourceHeight_ : sourceWidth_;
  *h = SwapsAxes() ? sourceWidth_ : sourceHeight_;
}

void GLESRenderer::SetQuad(float x, float y) {
  const float v[8] = {-x, -y, -x, y, x, y, x, -y};
  std::copy(v, v + 8, vertices_);
}

void GLESRenderer::SetTexRange(float s0, float t0, float s1, float t1) {
  if (mirror_) std::swap(s0, s1);
  const float base[8] = {s0, t1, s0, t0, s1, t0, s1, t1};
  // The code counts floats, two per corner, so 2 moves each picture corner one vertex clockwise.
  // Mirroring reverses the turn, so the result is the mirror image of the rotated view; 8 - 0
  // wraps back to 0.
  const int32_t start = mirror_ ? 8 - rotation_ : rotation_;
  for (int k = 0; k < 8; ++k) texCoords_[(start + k) % 8] = base[k];
}
