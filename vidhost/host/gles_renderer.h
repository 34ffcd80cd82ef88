// The OpenGL ES renderers: GLES10Renderer uploads an RGB565 texture and draws
// it with the fixed pipeline; GLES20Renderer uploads the three I420 planes as
// luminance textures and converts in a fragment shader. Both zoom in (fill,
// cropped), out (fit, black bars) or to best fit, rotate by quarter turns and
// mirror. Every call runs on the GL thread whose context is current.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/image_format.h"
#include "host/image_processing_unit.h"

class GLESRenderer {
 public:
  enum ZoomMode : int32_t { kZoomIn = 0, kZoomOut = 1, kZoomBestFit = 2 };

  virtual ~GLESRenderer() = default;
  // Hands over the picture to draw next.
  virtual int UpdateFrame(const ImageDescriptor& picture) = 0;
  virtual int DrawFrame() = 0;
  // Stored by the GLES 1.x renderer, ignored by the GLES 2.0 one; nothing
  // calls it.
  virtual void SetEffect(bool on) = 0;
  // Recomputes the quad and texture coordinates and rebuilds the GL objects;
  // true at once while a size is still unset.
  virtual int UpdateGeometry() = 0;

  // Sizes from Java: false, with nothing changed, for sizes of 0 or less or
  // beyond what the GL can texture. Otherwise the result of UpdateGeometry.
  bool SetSourceSize(int32_t w, int32_t h);
  bool SetSurfaceSize(int32_t w, int32_t h);
  // 0, 90, 180 or 270 degrees; any other value is refused (false).
  bool SetRenderParameters(int32_t rotation, bool mirror);
  bool SetZoomMode(int32_t mode);

  int32_t SourceWidth() const { return sourceWidth_; }
  int32_t SourceHeight() const { return sourceHeight_; }
  const float* Vertices() const { return vertices_; }
  const float* TexCoords() const { return texCoords_; }

 protected:
  // Stores a checked size pair, then recomputes the geometry.
  bool SetSize(int32_t* width, int32_t* height, int32_t w, int32_t h);
  // Largest texture side the current context takes.
  static int32_t MaxTextureSize();
  // The zoom mode in effect (best fit resolved) and the rotated source size.
  int32_t EffectiveZoom() const;
  void RotatedSource(double* w, double* h) const;
  bool SwapsAxes() const { return rotation_ == 2 || rotation_ == 6; }
  // Writes the four vertices (-X, -Y), (-X, Y), (X, Y), (X, -Y).
  void SetQuad(float x, float y);
  // Writes the texture coordinates of the picture range, rotated and mirrored.
  void SetTexRange(float s0, float t0, float s1, float t1);
  bool SizesSet() const { return sourceWidth_ > 0 && sourceHeight_ > 0 && surfaceWidth_ > 0 && surfaceHeight_ > 0; }

  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
  int32_t surfaceWidth_ = 0;
  int32_t surfaceHeight_ = 0;
  int32_t zoom_ = kZoomOut;
  int32_t rotation_ = 0;  // 0, 2, 4, 6
  bool mirror_ = false;
  float vertices_[8] = {-1, -1, -1, 1, 1, 1, 1, -1};
  float texCoords_[8] = {0, 1, 0, 0, 1, 0, 1, 1};
};

class GLES10Renderer : public GLESRenderer {
 public:
  int UpdateFrame(const ImageDescriptor& picture) override;
  int DrawFrame() override;
  void SetEffect(bool on) override { effect_ = on; }
  int UpdateGeometry() override;

  int32_t TextureWidth() const { return textureWidth_; }
  int32_t TextureHeight() const { return textureHeight_; }

 private:
  ImageProcessingUnit unit_;
  ImageDescriptor texture_;  // the whole texture picture in the unit's output buffer
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
  bool effect_ = false;
};

class GLES20Renderer : public GLESRenderer {
 public:
  ~GLES20Renderer() override;
  int UpdateFrame(const ImageDescriptor& picture) override;
  int DrawFrame() override;
  void SetEffect(bool) override {}
  int UpdateGeometry() override;

  uint32_t Program() const { return program_; }

 private:
  void Release();

  uint32_t program_ = 0;
  uint32_t textures_[3] = {0, 0, 0};
  int32_t positionAttrib_ = -1;
  int32_t texCoordAttrib_ = -1;
  // The last picture, copied at hand-over (planes packed to their widths),
  // since its owner may rewrite or reallocate it before the draw.
  ImageDescriptor picture_;
  std::vector<uint8_t> pixels_;
};
