#include "shell/host/qas_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ephext/port.h"
#include "shell/host/agent.h"

namespace {

char g_file[30] = "/data/misc/QAS.DAT";
char g_tmp[30] = "/data/misc/QASTMP.DAT";

enum { LOCK_FILE = 0, LOCK_TMP = 1 };

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void copy_path(char dst[30], const char* src) {
  if (src == nullptr) return;
  std::snprintf(dst, 30, "%s", src);
}

struct Locked {
  explicit Locked(unsigned i) : idx(i) { hrz_port_mutex_lock(idx); }
  ~Locked() { hrz_port_mutex_unlock(idx); }
  unsigned idx;
};

struct File {
  explicit File(FILE* f) : f(f) {}
  ~File() {
    if (f) std::fclose(f);
  }
  FILE* f;
};

// Size by seeking to the end; -1 on failure.
long file_size(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long n = std::ftell(f);
  return n;
}

bool read_at(FILE* f, long offset, uint8_t* buf, size_t n) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

// Start and end of an open file; false with its log line when not readable.
bool times_of(FILE* f, uint32_t* start, uint32_t* end) {
  uint8_t rec[QAS_RECORD];
  agt_log("[AGT],epsgt");
  if (!read_at(f, 0, rec, sizeof rec)) {
    agt_log("[AGT],snoExp");
    agt_log("[AGT],eStF");
    return false;
  }
  *start = (le32(rec) & 0xFFFFFFu) * 3600u;
  agt_log("[AGT],epegt");
  const long size = file_size(f);
  agt_log("[AGT],gfisiz()");
  if (size < static_cast<long>(QAS_RECORD)) {
    agt_log("[AGT],noExp");
    agt_log("[AGT],EfeTe");
    return false;
  }
  if (!read_at(f, size - static_cast<long>(QAS_RECORD), rec, sizeof rec)) {
    agt_log("[AGT],snoExp");
    agt_log("[AGT],EfeTe");
    return false;
  }
  *end = (le32(rec) & 0xFFFFFFu) * 3600u + 21600u;
  return true;
}

// Shape of an open file: size and the 6-hour step (its log lines).
bool shape_of(FILE* f, const char* path, long* size_out) {
  agt_log("[AGT]epfiver");
  const long size = file_size(f);
  *size_out = size;
  if (size <= 0 || size % static_cast<long>(QAS_SEGMENT) != 0 || size >= static_cast<long>(QAS_MAX_SIZE)) {
    agt_log("[AGT],fnoExp");
    return false;
  }
  if (size == static_cast<long>(QAS_SEGMENT)) {
    agt_log("[AGT],!epMxSi");
    return true;
  }
  uint8_t w0[4], w1[4];
  if (!read_at(f, 0, w0, 4)) {
    agt_log("[AGT],r,%s,4bF1", path);
    return false;
  }
  if (!read_at(f, static_cast<long>(QAS_SEGMENT), w1, 4)) {
    agt_log("[AGT],r,%s,4bF2", path);
    return false;
  }
  if (!qas_shape_ok(static_cast<size_t>(size), le32(w0), le32(w1))) {
    agt_log("[AGT],dnm6h");
    agt_log("[AGT],noV");
    return false;
  }
  return true;
}

// GPS seconds to calendar seconds without leap seconds: the calendar fields
// of the GPS date, converted as UTC.
bool gps_to_calendar(uint32_t gps, uint32_t* out) {
  const int64_t days = gps / 86400u + 5;  // days from 1 January 1980
  const int64_t secs = gps % 86400u;
  struct tm tm {};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = static_cast<int>(1 + days);  // timegm normalises the day count
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  const time_t t = timegm(&tm);
  // Negative or beyond 32 bits (either shows in the high word).
  if (t == static_cast<time_t>(-1) || (static_cast<uint64_t>(static_cast<int64_t>(t)) >> 32) != 0) {
    agt_log("[AGT],u2sf");
    return false;
  }
  *out = static_cast<uint32_t>(t);
  return true;
}

}  // namespace

void qas_set_paths(const char* file, const char* tmp_file) {
  copy_path(g_file, file);
  copy_path(g_tmp, tmp_file);
}
const char* qas_path() { return g_file; }
const char* qas_tmp_path() { return g_tmp; }

int qas_shape_ok(size_t size, uint32_t first0, uint32_t first1) {
  if (size == 0 || size % QAS_SEGMENT != 0 || size >= QAS_MAX_SIZE) return 0;
  if (size == QAS_SEGMENT) return 1;
  return (first1 & 0xFFFFFFu) == (first0 & 0xFFFFFFu) + 6 ? 1 : 0;
}

int qas_file_times(const char* path, uint32_t* start, uint32_t* end) {
  agt_log("[AGT],ergt");
  Locked lock(LOCK_FILE);
  File f(std::fopen(path, "rb"));
  if (!f.f) {
    agt_log("Open %s fail, return", path);
    return -1;
  }
  if (!times_of(f.f, start, end)) return -1;
  agt_log("[AGT],Esgt %d", static_cast<int>(*start));
  agt_log("[AGT],egtEf,%d", static_cast<int>(*end));
  agt_log("Rdon");
  return 0;
}

int qas_validity(uint32_t* start, uint32_t* end) {
  agt_log("[AGT],erut");
  uint32_t s = 0, e = 0;
  if (qas_file_times(g_file, &s, &e) != 0) {
    agt_log("[AGT],efstf");
    return -1;
  }
  if (!gps_to_calendar(s, start) || !gps_to_calendar(e, end)) return -1;
  char a[32] = "", b[32] = "";
  const time_t ts = static_cast<time_t>(*start), te = static_cast<time_t>(*end);
  ctime_r(&ts, a);
  ctime_r(&te, b);
  a[strcspn(a, "\n")] = '\0';
  b[strcspn(b, "\n")] = '\0';
  agt_log("[AGT],sute,%s", a);
  agt_log("[AGT],eute,%s", b);
  agt_log("[AGT],rdon");
  return 0;
}

int qas_update() {
  agt_log("[AGT],efup");
  Locked tmp_lock(LOCK_TMP);
  File src(std::fopen(g_tmp, "rb"));
  if (!src.f) {
    agt_log("[AGT],onf (%s) dnExt", g_tmp);
    return -1;
  }
  long size = 0;
  if (!shape_of(src.f, g_tmp, &size)) return -1;
  // The new contents go to a file of their own, renamed over the old one
  // only once they are complete.
  char fresh[64];
  std::snprintf(fresh, sizeof fresh, "%s.new", g_file);
  Locked file_lock(LOCK_FILE);
  const int fd = ::open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    agt_log("[AGT]ef (%s)", g_file);
    return -1;
  }
  bool ok = std::fseek(src.f, 0, SEEK_SET) == 0;
  uint8_t block[QAS_SEGMENT];
  for (long done = 0; ok && done < size; done += static_cast<long>(QAS_SEGMENT)) {
    ok = std::fread(block, 1, sizeof block, src.f) == sizeof block &&
         ::write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(fresh, g_file) != 0) {
    std::remove(fresh);
    agt_log("[AGT],cfe");
    return -1;
  }
  agt_log("[AGT],updonUpdates QAS file done");
  return 0;
}

int qas_extract(uint32_t t, uint8_t out[32][QAS_EXTRACTED]) {
  agt_log("[AGT],eextd");
  Locked lock(LOCK_FILE);
  File f(std::fopen(g_file, "rb"));
  if (!f.f) {
    agt_log("Open %s fail, return", g_file);
    return -1;
  }
  long size = 0;
  if (!shape_of(f.f, g_file, &size)) return -1;
  uint32_t start = 0, end = 0;
  if (!times_of(f.f, &start, &end)) {
    agt_log("[AGT],efste");
    return -1;
  }
  if (t < start || t > end) {
    agt_log("[AGT],re,%u,%u,%u", t, start, end);
    return -1;
  }
  long seg = static_cast<long>((t - start) / 21600u);
  const long segments = size / static_cast<long>(QAS_SEGMENT);
  if (seg >= segments) seg = segments - 1;  // the end instant belongs to the last segment
  for (int sv = 0; sv < 32; ++sv) {
    std::memset(out[sv], 0, QAS_EXTRACTED);
    if (!read_at(f.f, seg * static_cast<long>(QAS_SEGMENT) + sv * static_cast<long>(QAS_RECORD), out[sv],
                 QAS_RECORD)) {
      agt_log("[AGT],ssv[%d]f", sv);
      return -1;
    }
    out[sv][QAS_RECORD] = static_cast<uint8_t>(sv + 1);
  }
  agt_log("[AGT],Extdon");
  return 0;
}
