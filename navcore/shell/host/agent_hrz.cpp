// The agent's side of the extension hand-over: broadcast ephemerides from
// the engine go to the generator, and the generator's predictions go back to
// the engine as texts (engine key 27). Texts are parsed with bounds whatever
// the sender wrote: at most 24 words of at most 8 digits, SVs 1..32.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ephext/service.h"
#include "shell/engine/param.h"
#include "shell/host/agent.h"
#include "shell/os/events.h"

namespace {

// One comma-separated field of at most 8 digits of the given base, read up
// to the next comma or the end; false for any other character, an empty or
// an over-long field. *at moves past the field and its comma.
bool next_field(const char* t, size_t n, size_t* at, int base, uint32_t* out) {
  uint32_t v = 0;
  int digits = 0;
  size_t i = *at;
  for (; i < n && t[i] != ','; ++i) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    if (++digits > 8) return false;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (digits == 0) return false;
  *out = v;
  *at = i < n ? i + 1 : i;
  return true;
}

int reply(const char* text) {
  char buf[256] = {};
  std::snprintf(buf, sizeof buf, "%s", text);
  return ruk_set_param(AGT_RUK_HRZ_TEXT, buf);
}

int on_eph(const char* t, size_t n) {
  size_t at = 10;  // past "PKSNDTEPH,"
  if (n < at || t[9] != ',') return -1;
  uint32_t sv = 0;
  if (!next_field(t, n, &at, 16, &sv)) return -1;
  uint32_t words[24] = {};
  for (int k = 0; k < 24 && at < n; ++k)
    if (!next_field(t, n, &at, 16, &words[k])) return -1;
  if (sv < 1 || sv > 32) return -1;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  struct tm lt {};
  const time_t now = tv.tv_sec;
  localtime_r(&now, &lt);
  agt_log("[AGT],sid = %d,tt = (%d/%d/%d %.2d:%.2d:%.2d.%d)", static_cast<int>(sv), lt.tm_year + 1900,
          lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  hrz_api_put_broadcast_eph(static_cast<int>(sv), words);
  char ack[32];
  std::snprintf(ack, sizeof ack, "PKSNACKEPH,%u", sv);
  reply(ack);
  const int status = hrz_api_check_status(0, 0);
  agt_log("[AGT],eEnu = %d\n", status);
  if (status == 0) {
    agt_log("[AGT],Nee");
  } else {
    ruk_event_signal(RUK_EVENT_HRZ);
    agt_log("[AGT],bEnu,%d", status);
  }
  return 0;
}

int on_request(const char* t, size_t n) {
  size_t at = 11;  // past "PKSNRQTEPH,"
  if (n < at || t[10] != ',') return -1;
  uint32_t week = 0, tow = 0, count = 0;
  if (!next_field(t, n, &at, 10, &week) || !next_field(t, n, &at, 10, &tow) || !next_field(t, n, &at, 10, &count))
    return -1;
  bool wanted[32] = {};
  for (int k = 0; k < 32 && at < n; ++k) {
    uint32_t sv = 0;
    if (!next_field(t, n, &at, 10, &sv)) return -1;
    if (sv >= 1 && sv <= 32) wanted[sv - 1] = true;
  }
  if (week > 0x7FFF || tow > 604800) return -1;
  uint8_t covered[32] = {};
  if (hrz_api_get_sv_flags(static_cast<int16_t>(week), static_cast<int32_t>(tow), covered)) {
    char list[160];  // 32 x ",nn" at most
    int len = 0, ncov = 0;
    for (int s = 0; s < 32; ++s)
      if (covered[s]) {
        ++ncov;
        len += std::snprintf(list + len, sizeof list - static_cast<size_t>(len), ",%d", s + 1);
      }
    char text[256];
    std::snprintf(text, sizeof text, "PKSNHOSTHRZ,%d%s", ncov, ncov ? list : "");
    reply(text);
    for (int s = 0; s < 32; ++s) {
      if (!wanted[s] || !covered[s]) continue;
      uint8_t rec[48] = {};
      if (hrz_api_get_predicted_eph(s + 1, static_cast<int16_t>(week), static_cast<int32_t>(tow), rec) != 1)
        continue;
      char data[16 + 96 + 1];
      int m = std::snprintf(data, sizeof data, "PKSNDTHRZ,");
      for (uint8_t b : rec) m += std::snprintf(data + m, sizeof data - static_cast<size_t>(m), "%02X", b);
      reply(data);
    }
  }
  reply("PKSNENDHRZ");
  return 1;
}

}  // namespace

int agt_hrz_text(const char* text, size_t length) {
  agt_log("[AGT],rv %.*s", static_cast<int>(length), text);
  if (length >= 10 && std::strncmp(text, "PKSNRTSEPH", 10) == 0) return reply("PKSNCTSEPH") == 0 ? 0 : -1;
  if (length >= 9 && std::strncmp(text, "PKSNDTEPH", 9) == 0) return on_eph(text, length);
  if (length >= 10 && std::strncmp(text, "PKSNRQTEPH", 10) == 0) return on_request(text, length);
  return 0;
}
