/*
 * Reads two system files in the constructor and keeps a core count and a NEON flag, which
 * ApplyDefaults turns into text values in the shared configuration table. The resolution getters
 * read that table and not the probed fields, so they follow later changes to it.
 */
#include "host/quality_manager.h"

#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "host/configurations.h"

namespace {

constexpr const char* kTag = "QualityManager";

// Guards the two paths; the constructor copies them under it and reads the files unlocked.
std::mutex g_pathsMutex;
std::string g_cpuinfo = "/proc/cpuinfo";
std::string g_present = "/sys/devices/system/cpu/present";

int32_t Resolution(const char* key) {
  std::string v;
  Configurations::GetInstance().TryGetStringValue(key, &v);
  if (v == "qvga") return 2;
  if (v == "vga") return 3;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Invalid %s value : %s\n", key, v.c_str());
  return 0;
}

}  // namespace

void QualityManager::SetPathsForTesting(const char* cpuinfo, const char* present) {
  std::lock_guard<std::mutex> lock(g_pathsMutex);
  g_cpuinfo = cpuinfo ? cpuinfo : "/proc/cpuinfo";
  g_present = present ? present : "/sys/devices/system/cpu/present";
}

// Adds up comma-separated numbers and ranges: "0,2-5" gives 1 + 4 = 5. Parsing ends at the first
// malformed piece and keeps the sum so far, so "0-3,x" gives 4. The result is kept within 1 to
// 4096.
int32_t QualityManager::CountCores(const char* list) {
  int64_t count = 0;
  const char* p = list;
  while (*p) {
    char* end = nullptr;
    const long first = strtol(p, &end, 10);
    if (end == p || first < 0) break;
    long last = first;
    p = end;
    if (*p == '-') {
      last = strtol(p + 1, &end, 10);
      if (end == p + 1 || last < first) break;
      p = end;
    }
    count += last - first + 1;
    if (count > 4096) break;
    if (*p != ',') break;
    ++p;
  }
  return count < 1 ? 1 : count > 4096 ? 4096 : static_cast<int32_t>(count);
}

QualityManager::QualityManager() {
  std::string cpuinfo, present;
  {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    cpuinfo = g_cpuinfo;
    present = g_present;
  }
  if (FILE* f = fopen(cpuinfo.c_str(), "r")) {
    char line[1024];
    while (fgets(line, sizeof line, f)) {
      if (strstr(line, "Features") && strstr(line, "neon")) {
        hasNeon_ = true;
        break;
      }
    }
    fclose(f);
  }
  if (FILE* f = fopen(present.c_str(), "r")) {
    char text[256];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    text[n] = 0;
    fclose(f);
    // An unreadable or empty file leaves the count at 1.
    if (n > 0) cpuCount_ = CountCores(text);
  }
}

void QualityManager::ApplyDefaults() const {
  Configurations& c = Configurations::GetInstance();
  c.SetValue("TLXVC_max_sending_resolution", "qvga");
  // Two or more cores give level 3 with or without NEON; levels 1 and 2 both end up as qvga.
  const int level = cpuCount_ >= 2 ? 3 : hasNeon_ ? 2 : 1;
  c.SetValue("TLXVC_max_receiving_resolution", level == 3 ? "vga" : "qvga");
  // NEON matters only on a single core: with it the qqvga limit is 15, without it 10, while the
  // larger sizes get 10 either way.
  c.SetValue("max_sending_fps_for_qqvga", !hasNeon_ && cpuCount_ < 2 ? "10" : "15");
  c.SetValue("max_sending_fps_for_qvga", cpuCount_ == 1 ? "10" : "15");
  c.SetValue("max_sending_fps_for_vga", cpuCount_ == 1 ? "10" : "15");
}

bool QualityManager::GetMaxSendingResolution(int32_t* resolution) const {
  *resolution = Resolution("TLXVC_max_sending_resolution");
  return true;
}

bool QualityManager::GetMaxReceivingResolution(int32_t* resolution) const {
  *resolution = Resolution("TLXVC_max_receiving_resolution");
  return true;
}
