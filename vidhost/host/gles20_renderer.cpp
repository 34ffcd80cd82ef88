// GLES 2.0: the three I420 planes as luminance textures, converted to RGB in
// the fragment shader.
#include <GLES2/gl2.h>
#include <android/log.h>
#include <string.h>

#include "host/gles_renderer.h"
#include "host/image_planes.h"

namespace {

constexpr const char* kTag = "GLES20Renderer";

// Positions arrive in clip space with the zoom already applied, and rotation and mirroring sit in
// the texture coordinates, so no matrix is needed. The arrays supply two components; GL fills in z
// = 0 and w = 1.
const char kVertexShader[] =
    "precision mediump float;\n"
    "attribute vec4 vPosition;\n"
    "attribute vec2 texCoords;\n"
    "varying vec2 fshaderTexCoords;\n"
    "void main() {\n"
    "  gl_Position = vPosition;\n"
    "  fshaderTexCoords = texCoords;\n"
    "}\n";

// A luminance texture returns its sample in r. The constants expand video-range BT.601: luma byte
// 235 reads as 0.9216, and 1.1643 * (0.9216 - 0.0625) is about 1, while byte 16 gives about 0.
// Taking 0.5 off u and v centres them, so neutral chroma leaves r, g and b close to y.
const char kFragmentShader[] =
    "precision mediump float;\n"
    "uniform sampler2D ytex;\n"
    "uniform sampler2D utex;\n"
    "uniform sampler2D vtex;\n"
    "varying vec2 fshaderTexCoords;\n"
    "void main() {\n"
    "  float y = texture2D(ytex, fshaderTexCoords).r;\n"
    "  float u = texture2D(utex, fshaderTexCoords).r;\n"
    "  float v = texture2D(vtex, fshaderTexCoords).r;\n"
    "  y = 1.1643 * (y - 0.0625);\n"
    "  u = u - 0.5;\n"
    "  v = v - 0.5;\n"
    "  float r = y + 1.5958 * v;\n"
    "  float g = y - 0.39173 * u - 0.81290 * v;\n"
    "  float b = y + 2.017 * u;\n"
    "  gl_FragColor = vec4(r, g, b, 1.0);\n"
    "}\n";

// The index is at once the plane, the texture unit and the slot in textures_, so this order must
// match the plane arrays in DrawFrame.
const char* const kSamplers[3] = {"ytex", "utex", "vtex"};

void CheckGlError(const char* step) {
  // GL can hold several error flags, so this reads until none is left; a leftover one would be
  // logged against a later step.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    __android_log_print(ANDROID_LOG_ERROR, kTag, "after %s() glError (0x%x)\n\n", step, e);
}

GLuint LoadShader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  if (!shader) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[1024] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Could not compile shader %d:\n%s\n\n", kind, log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Returns 0 on any failure, with the shaders and program made so far deleted, so the caller has a
// single name to own.
GLuint CreateProgram() {
  GLuint vs = LoadShader(GL_VERTEX_SHADER, kVertexShader);
  if (!vs) return 0;
  GLuint fs = LoadShader(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  if (program) {
    glAttachShader(program, vs);
    CheckGlError("glAttachShader");
    glAttachShader(program, fs);
    CheckGlError("glAttachShader");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      char log[1024] = "";
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Could not link program:\n%s\n\n", log);
      glDeleteProgram(program);
      program = 0;
    }
  }
  // The program keeps its shaders alive; they go with it.
  glDeleteShader(vs);
  glDeleteShader(fs);
  return program;
}

}  // namespace

GLES20Renderer::~GLES20Renderer() { Release(); }

// Zeroed names make a repeated call do nothing, and DrawFrame tests program_ for 0. The three
// textures are generated together, so the first name stands for all. The destructor comes here too
// and therefore needs the GL context current.
void GLES20Renderer::Release() {
  if (program_) glDeleteProgram(program_);
  program_ = 0;
  if (textures_[0]) glDeleteTextures(3, textures_);
  memset(textures_, 0, sizeof textures_);
}

// Returns 1 without touching GL until both sizes are known, so either may be set first. On 0 the
// old program and textures are already gone, and DrawFrame returns 0 until a later run succeeds.
int GLES20Renderer::UpdateGeometry() {
  if (!SizesSet()) return 1;
  double w, h;
  RotatedSource(&w, &h);
  const double W = surfaceWidth_, H = surfaceHeight_;
  switch (EffectiveZoom()) {
    case kZoomOut:
      // The longer-fitting axis stays at 1 and the other shrinks. A 640 x 480 source on a 1080 x
      // 1920 surface gives x = min(1, 2.37) = 1 and y = 0.42, a picture 810 rows high between
      // black bars.
      SetQuad(static_cast<float>(std::min(1.0, (H * w) / (W * h))), static_cast<float>(std::min(1.0, (W * h) / (H * w))));
      SetTexRange(0, 0, 1, 1);
      break;
    case kZoomIn:
      // The quad grows past the clip range on one axis and GL cuts off the excess. For 640 x 480
      // on 1080 x 1920, 1.33 is not below 0.5625, so x becomes 2.37 and y stays 1.
      if (w / h < W / H) {
        SetQuad(1, static_cast<float>((W / H) / (w / h)));
      } else {
        SetQuad(static_cast<float>((w / h) / (W / H)), 1);
      }
      SetTexRange(0, 0, 1, 1);
      break;
    default: break;
  }

  // Each run builds a new program and textures; the old ones go first.
  Release();
  program_ = CreateProgram();
  if (!program_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Could not create program.\n");
    return 0;
  }
  // glUniform1i writes to the program in use, so this must come before the samplers are set below.
  glUseProgram(program_);
  positionAttrib_ = glGetAttribLocation(program_, "vPosition");
  texCoordAttrib_ = glGetAttribLocation(program_, "texCoords");
  CheckGlError("glGetAttribLocation");
  glGenTextures(3, textures_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    const GLint sampler = glGetUniformLocation(program_, kSamplers[i]);
    CheckGlError("glGetUniformLocation");
    glUniform1i(sampler, i);
    CheckGlError("glUniform1i");
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    CheckGlError("glBindTexture");
    // ES 2.0 samples textures whose sides are not powers of two only with edge clamping and a
    // filter without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLsizei tw = i ? sourceWidth_ / 2 : sourceWidth_, th = i ? sourceHeight_ / 2 : sourceHeight_;
    // The null pointer reserves storage only. DrawFrame later fills it with glTexSubImage2D, which
    // cannot resize it, so a new source size has to pass through here.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, tw, th, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    CheckGlError("glTexImage2D");
  }
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  // SetQuad lists the corners clockwise, which GL by default counts as back-facing; with culling
  // on, the picture could vanish.
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  CheckGlError("gl* Init");
  glClearColor(0, 0, 0, 1);
  CheckGlError("glClearColor");
  glClear(GL_COLOR_BUFFER_BIT);
  // A picture of the previous source size no longer fits the textures.
  picture_ = ImageDescriptor();
  return 1;
}

int GLES20Renderer::UpdateFrame(const ImageDescriptor& picture) {
  // The owner may rewrite or reallocate the picture before the draw, so the
  // planes are copied now, packed to their widths (a wider stride, such as
  // the decoder's pitch, is dropped here).
  const int32_t w = sourceWidth_, h = sourceHeight_;
  if (!SizesSet() || !image_planes::HoldsSize(picture, I420ImageType, w, h)) return 0;
  const ImageFormat packed = ImageFormat::I420(w, h);
  pixels_.resize(static_cast<size_t>(packed.size));
  // The descriptor points into pixels_, which the resize may have moved. That is why picture_ is
  // replaced after every resize.
  const ImageDescriptor copy(packed, pixels_.data());
  const uint8_t* from[3] = {picture.plane0, picture.plane1, picture.plane2};
  uint8_t* to[3] = {copy.plane0, copy.plane1, copy.plane2};
  const int32_t strides[3] = {picture.format.stride0, picture.format.stride1, picture.format.stride2};
  for (int p = 0; p < 3; ++p) {
    // With a width of 640 and a stride of 704, each luma row copies 640 bytes and the source
    // advances by 704. Chroma planes are half as wide and half as high.
    const int32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
    for (int32_t r = 0; r < ph; ++r)
      memcpy(to[p] + static_cast<size_t>(pw) * r, from[p] + static_cast<intptr_t>(strides[p]) * r, static_cast<size_t>(pw));
  }
  picture_ = copy;
  return 1;
}

int GLES20Renderer::DrawFrame() {
  if (!program_) return 0;
  glClearColor(0, 0, 0, 1);
  CheckGlError("glClearColor");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!picture_.IsValid()) return 1;  // nothing handed over yet: black
  const uint8_t* planes[3] = {picture_.plane0, picture_.plane1, picture_.plane2};
  // The packed rows have no padding. Under GL's default alignment of 4, a 90-byte row would be
  // read as 92 bytes and the picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    const GLsizei tw = i ? sourceWidth_ / 2 : sourceWidth_, th = i ? sourceHeight_ / 2 : sourceHeight_;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[i]);
    CheckGlError("glTexSubImage2D");
  }
  glUseProgram(program_);
  // No buffer object is bound here, so GL reads vertices_ from the object's own memory at
  // glDrawArrays.
  glVertexAttribPointer(static_cast<GLuint>(positionAttrib_), 2, GL_FLOAT, GL_FALSE, 0, vertices_);
  CheckGlError("glVertexAttribPointer");
  glEnableVertexAttribArray(static_cast<GLuint>(positionAttrib_));
  CheckGlError("glEnableVertexAttribArray");
  glVertexAttribPointer(static_cast<GLuint>(texCoordAttrib_), 2, GL_FLOAT, GL_FALSE, 0, texCoords_);
  CheckGlError("glVertexAttribPointer");
  glEnableVertexAttribArray(static_cast<GLuint>(texCoordAttrib_));
  CheckGlError("glEnableVertexAttribArray");
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  CheckGlError("glDrawArrays");
  return 1;
}
