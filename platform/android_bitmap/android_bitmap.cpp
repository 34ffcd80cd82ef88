/*
 * Implements the bitmap calls by reading the Java object's fields through JNI. Both getInfo and
 * lockPixels validate the object through the same reader before they use it. The Java field
 * "locked" holds the lock state, so nothing is kept on the native side, and each successful
 * lockPixels has to be paired with one unlockPixels.
 */
#include "android/bitmap.h"

namespace {

// Reads an int field; false (exception cleared) when the object lacks it.
bool IntField(JNIEnv* env, jobject o, const char* name, jint* out) {
  jclass c = env->GetObjectClass(o);
  jfieldID f = c ? env->GetFieldID(c, name, "I") : nullptr;
  if (c) env->DeleteLocalRef(c);
  // A failed GetFieldID leaves a Java exception pending, and it must be cleared before further
  // ordinary JNI calls are made.
  if (!f) {
    env->ExceptionClear();
    return false;
  }
  *out = env->GetIntField(o, f);
  return true;
}

// Returns null with the exception cleared when there is no boolean field "locked"; both callers
// turn that into a JNI_EXCEPTION result.
jfieldID LockedField(JNIEnv* env, jobject o) {
  jclass c = env->GetObjectClass(o);
  jfieldID f = c ? env->GetFieldID(c, "locked", "Z") : nullptr;
  if (c) env->DeleteLocalRef(c);
  if (!f) env->ExceptionClear();
  return f;
}

int ReadInfo(JNIEnv* env, jobject bitmap, jint* w, jint* h, jint* stride, jint* format) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (!IntField(env, bitmap, "width", w) || !IntField(env, bitmap, "height", h) ||
      !IntField(env, bitmap, "stride", stride) || !IntField(env, bitmap, "format", format))
    return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  // Zero sizes pass. Negative ones must stop here, because getInfo casts the values to unsigned.
  if (*w < 0 || *h < 0 || *stride < 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  jint w = 0, h = 0, stride = 0, format = 0;
  const int r = ReadInfo(env, bitmap, &w, &h, &stride, &format);
  if (r != ANDROID_BITMAP_RESULT_SUCCESS) return r;
  if (info) {
    info->width = static_cast<uint32_t>(w);
    info->height = static_cast<uint32_t>(h);
    info->stride = static_cast<uint32_t>(stride);
    info->format = format;
    info->flags = 0;
  }
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** addrPtr) {
  jint w = 0, h = 0, stride = 0, format = 0;
  const int r = ReadInfo(env, bitmap, &w, &h, &stride, &format);
  if (r != ANDROID_BITMAP_RESULT_SUCCESS) return r;
  jfieldID locked = LockedField(env, bitmap);
  if (!locked) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  // A second lock is refused, not counted, so one unlock is enough to release the bitmap.
  if (env->GetBooleanField(bitmap, locked)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jclass c = env->GetObjectClass(bitmap);
  jfieldID pf = env->GetFieldID(c, "pixels", "Ljava/nio/ByteBuffer;");
  env->DeleteLocalRef(c);
  if (!pf) {
    env->ExceptionClear();
    return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  }
  jobject buffer = env->GetObjectField(bitmap, pf);
  void* address = buffer ? env->GetDirectBufferAddress(buffer) : nullptr;
  // JNI gives a null address or a capacity of -1 for a buffer without direct access; a null field
  // is mapped to the same values, so one test below covers both.
  const jlong capacity = buffer ? env->GetDirectBufferCapacity(buffer) : -1;
  if (buffer) env->DeleteLocalRef(buffer);
  // The product is taken in 64 bits: a stride of 65536 with height 65536 gives 4294967296, which a
  // 32-bit product could not hold.
  if (!address || capacity < static_cast<jlong>(stride) * h) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  // Set after the last check, so a failed call leaves the bitmap unlocked. A null addrPtr still
  // locks it.
  env->SetBooleanField(bitmap, locked, JNI_TRUE);
  if (addrPtr) *addrPtr = address;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jfieldID locked = LockedField(env, bitmap);
  if (!locked) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  if (!env->GetBooleanField(bitmap, locked)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  env->SetBooleanField(bitmap, locked, JNI_FALSE);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
