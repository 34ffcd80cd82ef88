/*
 * Drives a stage's hooks and records new state only once they agree, so a refused start, stop,
 * format or settings change leaves the recorded state as it was and can be tried again. Logging
 * and a format check for codecs are kept here too.
 */
#include "host/media_component.h"

#include <android/log.h>
#include <stdio.h>

bool MediaComponent::Start() {
  if (!started_) started_ = OnStart();
  return started_;
}

bool MediaComponent::Stop() {
  if (!started_) return true;
  const bool ok = OnStop();
  if (ok) started_ = false;
  return ok;
}

bool MediaComponent::SetFormat(const ImageFormat& format) {
  // A format that differs only in other fields counts as the same and is not stored.
  if (format.type == format_.type && format.width == format_.width && format.height == format_.height) {
    return true;
  }
  if (!OnSetFormat(format)) return false;
  format_ = format;
  return true;
}

bool EncodingComponent::SetRefreshRequest(int32_t mode) {
  refresh_ = mode;
  return true;
}

bool EncodingComponent::SetSettings(const EncodingSettings& s) {
  if (s.fps == settings_.fps && s.bitrate == settings_.bitrate && s.speed == settings_.speed) return true;
  if (!OnSetSettings(s)) return false;
  settings_ = s;
  return true;
}

void LogCodecLine(const char* tag, const char* prefix, const char* format, va_list args) {
  char text[500];
  const int n = snprintf(text, sizeof text, "%s", prefix);
  // snprintf returns the prefix's full length even when it was cut, so from 500 on there is no
  // room left and the message is dropped.
  if (format && n >= 0 && static_cast<size_t>(n) < sizeof text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
#pragma GCC diagnostic pop
  }
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s\n", text);
}

bool CheckCodecFormat(const char* tag, bool started, const ImageFormat& format, const char* phase) {
  if (started) {
    __android_log_print(ANDROID_LOG_ERROR, tag, "OnSetFormat: set format after %s start not supported\n", phase);
    return false;
  }
  if (format.type != I420ImageType) {
    __android_log_print(ANDROID_LOG_ERROR, tag,
                        "OnSetFormat: unsupported image type, TLXVC only supports I420ImageType\n");
    return false;
  }
  return true;
}
