/*
 * Keeps the settings as text in a map that the constructor fills and later calls never grow or
 * shrink. SetValue replaces only the current value, and the typed getters all go through
 * TryGetStringValue, which copies the text under the mutex; conversion then runs on the copy with
 * the mutex free. The mutex is not recursive, so no method may call another one while holding it.
 * The TryGet forms fail silently, while the Get forms add a log line and a fallback value.
 */
#include "host/configurations.h"

#include <android/log.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr const char* kTag = "Configurations";

// Used as a format string: it needs exactly one %s, and a literal percent sign would have to be
// doubled.
const char kPlaybackTypes[] =
    "Currently two types of %s are supported:\n - Canvas\n - GLES\n - GLESv2\n"
    "This option will only take effect when next time SurfaceView is created\n";
const char kOrientation[] = "Valid valus: orientation [-1, 0, 90, 180, 270]\n-1 means no forcing orientation value\n";
const char kLevels[] = "Valid values: <10-51>\n";

std::string Types(const char* what) {
  // The longest text built now, for "playback", is 147 characters; snprintf would cut a longer one
  // at 255.
  char text[256];
  snprintf(text, sizeof text, kPlaybackTypes, what);
  return text;
}

}  // namespace

Configurations& Configurations::GetInstance() {
  // C++11 makes the first call construct the table once, even when threads race for it, so the
  // constructor can fill the map without the mutex.
  static Configurations instance;
  return instance;
}

Configurations::Configurations() {
  // The temporary from Types lives until the call ends, which is enough because Define copies its
  // texts into the entry.
  Define("playback_type", "Type of playback", Types("playback").c_str(), "GLESv2");
  Define("preview_type", "Type of preview", Types("preview").c_str(), "GLESv2");
  Define("AndroidHardwareCameras_direct_preview_type", "Use direct preview for AndroidHardwareCameras",
         "Direct preview for cameras instead of rendering raw frames in VideoHost: \n"
         " - None, do not use direct preview\n"
         " - Display, old-fashion display preview, rotatioin/zoom/aspect ratio control features are not "
         "available for this\n"
         " - Texture, (Unimplemented) GL texture preview, starting from Android 3.0\n"
         "This option will only take effect when next time SurfaceView is created\n",
         "None");
  // Stored as text like the rest; TryGetIntegerValue turns "-1" into the number.
  Define("AndroidHardwareCameras_force_ffc_orientation",
         "Forced AndroidHardwareCameras camera orientation value for Front Facing Camera", kOrientation, "-1");
  Define("AndroidHardwareCameras_force_ffc_mirror",
         "Forced AndroidHardwareCameras camera mirror correction for Front Facing Camera",
         "Valid valus: true/false\nOn some firmwares, the raw frame data from ffc is not mirrored, set this value "
         "to force the mirroring\n",
         "false");
  Define("AndroidHardwareCameras_force_rfc_orientation",
         "Forced AndroidHardwareCameras camera orientation value for Rear Facing Camera", kOrientation, "-1");
  Define("AndroidHardwareCameras_enable_mobile_camerainfo_hack",
         "Certain firmwares (for example some older firmwares) have errata camera info, this hack tries to adjust "
         "the value\n",
         "Valid valus: true/false\n", "false");
  Define("TLXVC_speed", "Speed settings of TLXVC",
         "0 - 9, the higher the faster and lower quality\nThis option requires configuration reload to take effect\n",
         "9");
  Define("TLXVC_h264_level_idc_for_sending", "TLXVC H264 levec idc for sending", kLevels, "30");
  Define("TLXVC_max_sending_resolution", "Maximum sending resolution for TLXVC",
         "The maximum sending resolution when using TLXVC, valid values:\n - qvga (320x240)\n - vga (640x480)\n",
         "qvga");
  Define("max_sending_fps_for_qqvga", "Maximum sending fps for qqvga resolution",
         "The maximum sending fps for qqvga resolution\n", "15");
  Define("max_sending_fps_for_qvga", "Maximum sending fps for qvga resolution",
         "The maximum sending fps for qvga resolution\n", "10");
  Define("max_sending_fps_for_vga", "Maximum sending fps for vga resolution",
         "The maximum sending fps for vga resolution\n", "10");
  Define("TLXVC_h264_level_idc_for_receiving", "TLXVC H264 levec idc for receiving", kLevels, "30");
  Define("TLXVC_max_receiving_resolution", "Maximum receiving resolution for TLXVC",
         "The maximum receiving resolution when using TLXVC, valid values:\n - qvga (320x240)\n - vga (640x480)\n",
         "qvga");
  Define("log_level", "Log level for videohost",
         "Valid values:\t1 - error\n\t\t\t\t2 - warning\n\t\t\t\t3 - info\n\t\t\t\t4 - debug\n\t\t\t\t5 - verbose "
         "debug\n",
         "3");
}

void Configurations::Define(const char* key, const char* title, const char* description, const char* defaultValue) {
  // Current value and default start out equal. Defining a key a second time would replace the
  // whole entry.
  entries_[key] = ConfigurationEntry{title, description, defaultValue, defaultValue};
}

bool Configurations::SetValue(const char* key, const char* value) {
  // Neither null may reach std::string, which cannot be built or assigned from one.
  if (!key || !value) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  // An unknown key is refused, not added, so a misspelt name cannot create a setting.
  if (it == entries_.end()) return false;
  // The text is taken as it is, with no check against the valid values in the description; a bad
  // one shows up only when it is read. defaultValue stays untouched.
  it->second.value = value;
  return true;
}

bool Configurations::TryGetStringValue(const char* key, std::string* out) const {
  if (!key) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  *out = it->second.value;
  return true;
}

bool Configurations::GetStringValue(const char* key, std::string* out) const {
  if (TryGetStringValue(key, out)) return true;
  // The key may be null here, and a null must not be given to %s.
  __android_log_print(ANDROID_LOG_ERROR, kTag, "GetStringValue(%s) failed\n", key ? key : "");
  return false;
}

bool Configurations::TryGetBooleanValue(const char* key, bool* out) const {
  std::string v;
  if (!TryGetStringValue(key, &v)) return false;
  // The match is exact and case-sensitive: "True" and "1" both fail and leave *out alone.
  if (v == "true") {
    *out = true;
    return true;
  }
  if (v == "false") {
    *out = false;
    return true;
  }
  return false;
}

bool Configurations::GetBooleanValue(const char* key) const {
  bool b = false;
  // A defined key whose text is neither word also ends in the log line and false, so false alone
  // does not show what is stored.
  if (TryGetBooleanValue(key, &b)) return b;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "GetBooleanValue(%s) failed\n", key ? key : "");
  return false;
}

bool Configurations::TryGetDoubleValue(const char* key, double* out) const {
  std::string v;
  // Only a missing key fails. strtod reads as far as the text is numeric: "2.5x" gives 2.5 and
  // "abc" gives 0, both with true.
  if (!TryGetStringValue(key, &v)) return false;
  *out = strtod(v.c_str(), nullptr);
  return true;
}

double Configurations::GetDoubleValue(const char* key) const {
  double d = 0;
  if (TryGetDoubleValue(key, &d)) return d;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "GetDoubleValue(%s) failed\n", key ? key : "");
  return -1.0;
}

bool Configurations::TryGetIntegerValue(const char* key, int* out) const {
  std::string v;
  if (!TryGetStringValue(key, &v)) return false;
  // Like atoi, but a value out of range is held to the int range.
  errno = 0;
  // Parsing stops at the first non-digit: "30fps" gives 30 and "abc" gives 0, both with true.
  // "3000000000" ends as INT_MAX; where long has 32 bits, strtol itself already stops at that
  // limit.
  const long n = strtol(v.c_str(), nullptr, 10);
  *out = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  return true;
}

int Configurations::GetIntegerValue(const char* key) const {
  int n = 0;
  if (TryGetIntegerValue(key, &n)) return n;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "GetIntegerValue(%s) failed\n", key ? key : "");
  return -1;
}

bool Configurations::DescribeKey(const char* key, ConfigurationEntry* out) const {
  if (!key) return false;
  // One lock covers all four texts, so the copy never mixes the states before and after a
  // SetValue.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  *out = it->second;
  return true;
}

void Configurations::ListKeys(std::vector<std::string>* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Earlier contents of the caller's vector are dropped, not appended to.
  out->clear();
  // The map's order puts capitals before small letters: the "AndroidHardwareCameras_" keys, then
  // "TLXVC_", then "log_level", "max_sending_" and the rest.
  for (const auto& e : entries_) out->push_back(e.first);
}
