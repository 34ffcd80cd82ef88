/*
 * Chooses the set of picture operations for the CPU and creates it. The level comes from scanning
 * a cpuinfo text file, and the process-wide result is cached, so the file is read and the choice
 * logged once for callers that ask for the detected level.
 */
#include "host/image_operations.h"

#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include "runtime/system_information.h"

namespace {

constexpr const char* kTag = "ImageOperations";

}  // namespace

int32_t DetectImageOperationsLevel(const char* cpuinfoPath) {
  int32_t level = kImageOperationsARMv7;
  if (FILE* f = fopen(cpuinfoPath, "r")) {
    char line[1024];
    while (fgets(line, sizeof line, f)) {
      // Both words must be on the same line; the scan stops at the first match.
      if (strstr(line, "Features") && strstr(line, "neon")) {
        level = kImageOperationsARMv7Neon;
        break;
      }
    }
    fclose(f);
  }
  if (level == kImageOperationsARMv7Neon) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "Use ARMv7NEONImageOperatinos\n");
  } else {
    __android_log_print(ANDROID_LOG_WARN, kTag, "Use ARMv7ImageOperations\n");
  }
  return level;
}

int32_t DetectedImageOperationsLevel() {
  // Once per process, on first use (thread-safe).
  static const int32_t level = DetectImageOperationsLevel(TlxTl::SystemInformation::CpuInfoPath());
  return level;
}

std::unique_ptr<ImageOperations> GetImageOperations(int32_t level) {
  // Resolved before the switch, which has no case for the detected level. Each call builds a
  // separate object that the caller owns.
  if (level == kImageOperationsDetected) level = DetectedImageOperationsLevel();
  switch (level) {
    case kImageOperationsBasic: return std::make_unique<ImageOperationsBase>();
    case kImageOperationsARMv7: return std::make_unique<ARMv7ImageOperations>();
    case kImageOperationsARMv7Neon: return std::make_unique<ImageOperations_ARMv7NEON>();
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTag, "GetImageOperations: unknown type %d\n", level);
      return nullptr;
  }
}
