// Stand-in for the three Android bitmap calls the renderers use. The bitmap
// is any Java object with the fields
//   int width, height, stride, format; java.nio.ByteBuffer pixels (direct);
//   boolean locked
// (format as the values below). Calls are made from a thread attached to
// the JVM with that thread's JNIEnv.
#pragma once

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ANDROID_BITMAP_RESULT_SUCCESS = 0,
  ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1,
  ANDROID_BITMAP_RESULT_JNI_EXCEPTION = -2,
  ANDROID_BITMAP_RESULT_ALLOCATION_FAILED = -3,
};

enum AndroidBitmapFormat {
  ANDROID_BITMAP_FORMAT_NONE = 0,
  ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
  ANDROID_BITMAP_FORMAT_RGB_565 = 4,
  ANDROID_BITMAP_FORMAT_RGBA_4444 = 7,
  ANDROID_BITMAP_FORMAT_A_8 = 8,
};

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  int32_t format;
  uint32_t flags;
} AndroidBitmapInfo;

// Size, stride and format of the bitmap. A missing field or a negative value
// gives an error (a pending Java exception is cleared first).
int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info);
// The address of the pixels (stride x height bytes) until unlockPixels. Fails
// for a bitmap already locked, without a direct buffer, or whose buffer is
// smaller than stride x height.
int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** addrPtr);
// Fails for a bitmap that is not locked.
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap);

#ifdef __cplusplus
}
#endif
