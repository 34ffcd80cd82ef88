// GLES 1.x: the picture converted into an RGB565 texture of power-of-two
// size, drawn with the fixed pipeline on the default texture object.
#include <GLES/gl.h>
#include <android/log.h>
#include <string.h>

#include "host/gles_renderer.h"

namespace {

constexpr const char* kTag = "GLES10Renderer";

void CheckGlError(const char* step) {
  // glGetError returns one flag per call, so the loop runs until none is left and old errors are
  // not blamed on a later step.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    __android_log_print(ANDROID_LOG_ERROR, kTag, "after %s() glError (0x%x)\n\n", step, e);
}

// 240 gives 256, 256 stays 256, and anything below 2 gives 1.
int32_t PowerOfTwoAtLeast(int32_t v) {
  int32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

}  // namespace

int GLES10Renderer::UpdateGeometry() {
  // Not an error: there is nothing to lay out until the sizes are known.
  if (!SizesSet()) return 1;
  const int32_t tw = PowerOfTwoAtLeast(sourceWidth_), th = PowerOfTwoAtLeast(sourceHeight_);
  const int32_t limit = MaxTextureSize();
  if (tw > limit || th > limit) return 0;
  if (!unit_.AllocateOutput(ImageFormat::RGB565(tw, th))) return 0;
  // Kept apart because UpdateFrame points the unit's output at just a part of this buffer.
  texture_ = unit_.GetOutput();
  // All bits set is white in RGB565; the padding beside the picture keeps that colour.
  memset(texture_.base, 0xFF, static_cast<size_t>(texture_.format.size));
  textureWidth_ = tw;
  textureHeight_ = th;

  double w, h;
  RotatedSource(&w, &h);
  const double W = surfaceWidth_, H = surfaceHeight_;
  // The share of the texture that the picture fills: 320 x 240 in 512 x 256 gives 0.625 and
  // 0.9375.
  const double sm = sourceWidth_ / static_cast<double>(tw), tm = sourceHeight_ / static_cast<double>(th);
  switch (EffectiveZoom()) {
    case kZoomOut:
      // Shrinks one side to keep the picture's shape: 320 x 240 on 800 x 480 gives 0.8 and 1, a
      // 640 x 480 image.
      SetQuad(static_cast<float>(std::min(1.0, (H * w) / (W * h))), static_cast<float>(std::min(1.0, (W * h) / (H * w))));
      SetTexRange(0, 0, static_cast<float>(sm), static_cast<float>(tm));
      break;
    case kZoomIn: {
      SetQuad(1, 1);
      // Crop along the screen axis the picture overflows; with a quarter
      // turn the screen's vertical is the texture's s axis.
      double s0 = 0, t0 = 0, s1 = sm, t1 = tm;
      const bool cropVertical = H * w <= W * h;
      if (cropVertical != SwapsAxes()) {
        // For 320 x 240 unrotated on 800 x 480, visible is 0.75, so t runs from 0.09375 to
        // 0.84375: rows 24 to 216, or 192 rows scaled by 2.5.
        const double visible = cropVertical ? (H * w) / (W * th) : (W * h) / (H * th);
        t0 = (tm - visible) / 2;
        t1 = tm - t0;
      } else {
        const double visible = cropVertical ? (H * w) / (W * tw) : (W * h) / (H * tw);
        // Halving the surplus keeps the crop centred.
        s0 = (sm - visible) / 2;
        s1 = sm - s0;
      }
      SetTexRange(static_cast<float>(s0), static_cast<float>(t0), static_cast<float>(s1), static_cast<float>(t1));
      break;
    }
    default: break;
  }

  CheckGlError("InitGLTexture");
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  CheckGlError("glTexParameteri");
  // Modulate multiplies texels by the current colour, which is white by default and leaves them
  // unchanged.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  CheckGlError("glTexEnvf");
  // Rows of two-byte pixels: a one-pixel-wide texture has 2-byte rows.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  // Sets the storage size once; DrawFrame then replaces only the pixels and relies on the same
  // width and height.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tw, th, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texture_.base);
  CheckGlError("glTexImage2D");
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glClearColor(0, 0, 0, 1);
  // Both arrays stay enabled for DrawFrame, which does not enable them itself.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glClear(GL_COLOR_BUFFER_BIT);
  CheckGlError("gl* Init");
  return 1;
}

int GLES10Renderer::UpdateFrame(const ImageDescriptor& picture) {
  unit_.SetInput(picture);
  if (!texture_.IsValid()) return 0;
  // Limits writing to the picture's corner of the texture. No GL call is made here, so the new
  // pixels show at the next DrawFrame.
  unit_.SetOutput(ImageDescriptor::CropInput(texture_, 0, 0, sourceWidth_, sourceHeight_));
  if (!unit_.GetOutput().IsValid()) return 0;
  return unit_.Copy() ? 1 : 0;
}

int GLES10Renderer::DrawFrame() {
  // Fails until UpdateGeometry has set up the texture buffer.
  if (unit_.GetOutput().format.type != RGB565ImageType || !texture_.IsValid()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GLESRenderer only supports RGB565 image rendering\n");
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  // Uploads the padding as well: GLES 1.x has no row-length setting, so the source rows must be
  // exactly as wide as the upload.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, textureWidth_, textureHeight_, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                  texture_.base);
  glTexCoordPointer(2, GL_FLOAT, 0, texCoords_);
  glVertexPointer(2, GL_FLOAT, 0, vertices_);
  // The fan makes two triangles from four corners, so vertices_ and texCoords_ must go round the
  // rectangle in the same order.
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisable(GL_TEXTURE_2D);
  return 1;
}
