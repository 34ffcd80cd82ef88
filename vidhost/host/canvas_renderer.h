// CanvasRenderer: writes a picture as RGB565 pixels into an Android bitmap
// that Java draws on a canvas, rotated and mirrored as set. Used from the
// thread of the update natives; the producer and consumer serialise calls.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "host/image_processing_unit.h"

class CanvasRenderer {
 public:
  // Degrees (0, 90, 180, 270) and left-to-right mirror of later pictures.
  void SetRenderParameters(int32_t rotation, bool mirror) {
    rotation_ = rotation;
    mirror_ = mirror;
  }
  // Converts the I420 picture into the bitmap: same size copies; into an
  // 800 x 480 bitmap 160 x 120 and 320 x 240 pictures are cropped to the
  // bitmap's shape and scaled five and two and a half times. False (logged)
  // for any other combination or a bitmap that cannot be read or locked.
  // The bitmap is unlocked before returning.
  bool WriteAndReleaseAndroidBitmap(JNIEnv* env, const ImageDescriptor& picture, jobject bitmap);

 private:
  ImageProcessingUnit unit_;
  int32_t rotation_ = 0;
  bool mirror_ = false;
};
