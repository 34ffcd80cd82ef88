// Logging of the remote-call framework: verbose level, tag "KEL".
#pragma once

#include <android/log.h>

#define KEL_LOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "KEL", __VA_ARGS__)
// Messages that name a place get "file:line(function): " first.
#define KEL_LOG_AT(fmt, ...) \
  __android_log_print(ANDROID_LOG_VERBOSE, "KEL", "%s:%d(%s): " fmt, __FILE__, __LINE__, __func__, ##__VA_ARGS__)
