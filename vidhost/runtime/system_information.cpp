#include "runtime/system_information.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/logging.h"

namespace TlxTl {

static std::string g_cpuinfo = "/proc/cpuinfo";
static std::string g_cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq";

void SystemInformation::setPathsForTesting(const char* cpuinfo, const char* cpufreqDir) {
  g_cpuinfo = cpuinfo ? cpuinfo : "/proc/cpuinfo";
  g_cpufreq = cpufreqDir ? cpufreqDir : "/sys/devices/system/cpu/cpu0/cpufreq";
}

const char* SystemInformation::CpuInfoPath() { return g_cpuinfo.c_str(); }

int32_t SystemInformation::GetTotalNumberOfLogicalCPUs() {
  int32_t n = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF));
  TLX_LOG_INFO("SystemInformation::GetTotalNumberOfLogicalCPUs - %d CPUs detected", n);
  return n;
}

ByteString SystemInformation::GetCPUName() {
  ByteString result("(unknown)");
  FILE* f = std::fopen(g_cpuinfo.c_str(), "r");
  if (!f) return result;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon && colon[1] != 0) result = ByteString(colon + 2);
    else if (colon) result = ByteString();
    break;
  }
  std::fclose(f);
  return result;
}

ByteString SystemInformation::GetCPUSpeedFromRegistry() {
  TLX_LOG_WARN("SystemInformation::GetCPUSpeedFromRegistry() - not yet implemented for this OS!");
  return ByteString("unknown");
}

int SystemInformation::GetCPUSpeed(unsigned long* current, unsigned long* maximum,
                                   unsigned long* maximum2) {
  bool haveCurrent = false, haveMax = false;
  std::string cur = g_cpufreq + "/scaling_cur_freq";
  if (FILE* f = std::fopen(cur.c_str(), "r")) {
    if (std::fscanf(f, "%lu", current) == 1) {
      *current /= 1000;
      haveCurrent = true;
    }
    std::fclose(f);
  }
  std::string max = g_cpufreq + "/scaling_max_freq";
  if (FILE* f = std::fopen(max.c_str(), "r")) {
    long v = 0;
    if (std::fscanf(f, "%li", &v) == 1) {
      *maximum = static_cast<unsigned long>(v) / 1000;
      haveMax = true;
    }
    std::fclose(f);
  }
  if (!haveCurrent) {
    if (FILE* f = std::fopen(g_cpuinfo.c_str(), "r")) {
      char line[80];
      while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "cpu MHz : %lu", current) == 1) {
          haveCurrent = true;
          break;
        }
      }
      std::fclose(f);
    }
  }
  if (!haveMax) {
    if (!haveCurrent) return 0;
    *maximum = *current;
  }
  *maximum2 = *maximum;
  return 1;
}

}  // namespace TlxTl
