// QualityManager: probes the processor once (core count from the list of
// present cores, NEON from cpuinfo) and writes the resolution and sending
// frame-rate limits into the configuration table.
#pragma once

#include <stdint.h>

class QualityManager {
 public:
  // Probes the files of SetPathsForTesting (or the system's).
  QualityManager();

  // Writes the five limit values into the configuration table.
  void ApplyDefaults() const;
  // Resolution ids (1 160x120, 2 320x240, 3 640x480, 0 invalid, logged)
  // read from the configuration; always true.
  bool GetMaxSendingResolution(int32_t* resolution) const;
  bool GetMaxReceivingResolution(int32_t* resolution) const;

  int32_t CpuCount() const { return cpuCount_; }
  bool HasNeon() const { return hasNeon_; }

  // Cores in a present-cores list such as "0", "0-3" or "0,2-5" (1 when it
  // cannot be read).
  static int32_t CountCores(const char* list);
  // Replaces "/proc/cpuinfo" and "/sys/devices/system/cpu/present" (null
  // restores the system's); for tests, before a video host is built.
  static void SetPathsForTesting(const char* cpuinfo, const char* present);

 private:
  int32_t cpuCount_ = 1;
  bool hasNeon_ = false;
};
