#include "host/canvas_renderer.h"

#include <android/bitmap.h>
#include <android/log.h>

namespace {

constexpr const char* kTag = "CanvasRenderer";

}  // namespace

bool CanvasRenderer::WriteAndReleaseAndroidBitmap(JNIEnv* env, const ImageDescriptor& picture, jobject bitmap) {
  unit_.SetInput(picture);
  const ImageFormat& in = picture.format;
  // Rotations and mirrors write I420 of the picture's size (an NV21 picture
  // could not be written in its own format).
  const ImageFormat turned = ImageFormat::I420(in.width, in.height);
  if (rotation_ != 0) {
    int32_t code = -1;
    switch (rotation_) {
      case 90: code = kRotateClockwise; break;
      case 180: code = kRotateHalfTurn; break;
      case 270: code = kRotateCounterClockwise; break;
      default: __android_log_print(ANDROID_LOG_ERROR, kTag, "Invalid rotateStreamFrame value %d\n", rotation_);
    }
    // A failed step leaves the picture as it was rather than showing an
    // unwritten buffer.
    if (code >= 0 && unit_.AllocateOutput(turned) && unit_.CropRotate(code)) unit_.Swap();
  }
  if (mirror_ && unit_.AllocateOutput(turned) && unit_.FlipHorizontally()) unit_.Swap();

  AndroidBitmapInfo info;
  int r = AndroidBitmap_getInfo(env, bitmap, &info);
  if (r < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AndroidBitmap_getInfo() failed ! error=%d\n", r);
    return false;
  }
  if (info.format != ANDROID_BITMAP_FORMAT_RGB_565) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Bitmap format is not RGB_565 !\n");
    return false;
  }
  void* pixels = nullptr;
  r = AndroidBitmap_lockPixels(env, bitmap, &pixels);
  if (r < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AndroidBitmap_lockPixels() failed ! error=%d\n", r);
    return false;
  }
  // Java's sizes are held to 31 bits; a format that cannot describe them is
  // cleared and no operation writes through it.
  const int32_t bw = info.width > INT32_MAX ? -1 : static_cast<int32_t>(info.width);
  const int32_t bh = info.height > INT32_MAX ? -1 : static_cast<int32_t>(info.height);
  const int32_t bs = info.stride > INT32_MAX ? -1 : static_cast<int32_t>(info.stride);
  const ImageDescriptor target(ImageFormat::RGB565(bw, bh, bs), static_cast<uint8_t*>(pixels));
  const int32_t w = unit_.GetInput().format.width, h = unit_.GetInput().format.height;
  bool ok = false;
  if (w == bw && h == bh) {
    unit_.SetOutput(target);
    ok = unit_.Copy();
  } else if (bw == 800 && bh == 480 && w == 160 && h == 120) {
    unit_.SetOutput(target);
    ok = unit_.CropInput(0, 12, 160, 96) && unit_.Scale1x5();
  } else if (bw == 800 && bh == 480 && w == 320 && h == 240) {
    unit_.SetOutput(target);
    ok = unit_.CropInput(0, 24, 320, 192) && unit_.Scale2x5();
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "WriteAndReleaseAndroidBitmap: don't know what to do, source: %d %d bitmap: %d %d\n", w, h,
                        bw, bh);
  }
  // The bitmap's pixels are not kept past the unlock.
  unit_.SetOutput(ImageDescriptor());
  AndroidBitmap_unlockPixels(env, bitmap);
  return ok;
}
