// Processor count, model name and clock speed from the kernel's text files.
#pragma once

#include <cstdint>

#include "runtime/byte_string.h"

namespace TlxTl {

// SystemInformation: stateless queries; any thread. The file locations can
// be redirected (tests point them at fixtures).
class SystemInformation {
 public:
  static int32_t GetTotalNumberOfLogicalCPUs();
  static int32_t GetNumberOfPhysicalCPUs() { return GetTotalNumberOfLogicalCPUs(); }
  static int32_t GetNumberOfCores() { return GetTotalNumberOfLogicalCPUs(); }
  // The "model name" text of cpuinfo (with its line end), or "(unknown)".
  static ByteString GetCPUName();
  static ByteString GetCPUSpeedFromRegistry();
  // 1 when a maximum speed was found (MHz); outputs as the reads left them.
  static int GetCPUSpeed(unsigned long* currentMHz, unsigned long* maxMHz,
                         unsigned long* maxMHz2);

  // Redirects "/proc/cpuinfo" and the cpufreq directory; null restores them.
  static void setPathsForTesting(const char* cpuinfo, const char* cpufreqDir);
  // The cpuinfo file the queries read (valid until the next redirection).
  static const char* CpuInfoPath();
};

}  // namespace TlxTl
