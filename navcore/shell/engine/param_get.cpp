// Engine parameter reads for other threads. The engine thread publishes the
// values after every message it handles; readers copy them under a lock, so
// a value is always whole (no torn 64-bit reads on a 32-bit target) and from
// one publication.
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "shell/link/chip_link.h"
#include "shell/link/chip_reg.h"
#include "shell/os/nmea_checksum.h"
#include "shell/engine/param.h"
#include "solution/engine_ctx.h"

namespace {

struct Published {
  uint32_t dgps_mode;
  uint8_t setting1;
  uint32_t sbas_flag;
  uint8_t sbas_prn;
  uint32_t setting4;
  uint32_t setting5;
  uint32_t fix_interval;
  uint32_t datum;
  uint8_t elevation;
  uint16_t empty_threshold;
  uint16_t rx_free;
  double clock_drift;
  uint32_t sv_in_use;
  uint32_t counters[2];
  float doppler[32];  // Hz per SV 1..32 (0 without a measurement slot)
  float weights[32];
  uint8_t gps_time_known;
  int16_t gps_week;
  double gps_tow;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Published g_pub{};

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void ruk_param_publish() {
  Published p{};
  if (ruk_engine_ctx* c = Core_Get_Context()) {
    const ruk_nav_config* n = c->nav_config;
    p.dgps_mode = n->dgps_mode;
    p.setting1 = n->setting1;
    p.sbas_flag = n->sbas_flag;
    p.sbas_prn = n->sbas_prn;
    p.setting4 = n->setting4;
    p.setting5 = n->setting5;
    p.fix_interval = n->fix_interval;
    p.datum = n->datum;
    p.elevation = c->filter ? c->filter->status[0] : 0;
    p.clock_drift = c->fix ? c->fix->clock_drift : 0;
    // Each SV's Doppler from the first measurement slot holding it: the
    // slots are visited from the last, so that the first one is written last.
    if (const meas_set* m = c->meas)
      for (int k = MEAS_CHANNELS - 1; k >= 0; --k) {
        const int sv = m->sv[k];
        if (sv >= 1 && sv <= RUK_MAX_SV) p.doppler[sv - 1] = m->doppler[k];
      }
    Core_Get_Sv_Weights(p.weights);
    if (c->gps_time && c->gps_time->week_valid) {
      p.gps_time_known = 1;
      p.gps_week = c->gps_time->week;
      p.gps_tow = c->gps_time->tow;
    }
    for (int i = 0; i < 32; ++i) {
      uint8_t st = c->sv_table->eph_state[i];
      if ((st == 1 || st == 2) && n->sv_mask[i] == 0) p.sv_in_use |= 1u << i;
    }
  }
  p.empty_threshold = link_buffer_notice();
  if (ruk_port* port = ruk_port_get(1))
    if (port->rx.first) p.rx_free = static_cast<uint16_t>(ring_free_space(&port->rx));
  pthread_mutex_lock(&g_lock);
  p.counters[0] = g_pub.counters[0];
  p.counters[1] = g_pub.counters[1];
  g_pub = p;
  pthread_mutex_unlock(&g_lock);
}

void ruk_param_count(int which) {
  pthread_mutex_lock(&g_lock);
  if (which == 0 || which == 1) ++g_pub.counters[which];
  pthread_mutex_unlock(&g_lock);
}

void ruk_param_clear_counters() {
  pthread_mutex_lock(&g_lock);
  g_pub.counters[0] = g_pub.counters[1] = 0;
  pthread_mutex_unlock(&g_lock);
}

int ruk_version_sentence(char* out, size_t size) {
  char text[200];
  std::snprintf(text, sizeof(text), "PKSN705,%s_%d.%d,%s,%s,%x,%x", "ZVK", 1, 50, "1212",
                ruk_release_text(), 0u, 0u);
  int n = std::snprintf(out, size, "$%s*%02X\r\n", text, nmea_xor(text, std::strlen(text)));
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : n;
}

const char* ruk_release_text() { return "NC1"; }

int ruk_get_param(int key, void* record) {
  if (key == 0 || key == 1004 || key == 1005) return 0;
  if (record == nullptr) return -1;
  uint8_t* r = static_cast<uint8_t*>(record);
  pthread_mutex_lock(&g_lock);
  Published p = g_pub;
  pthread_mutex_unlock(&g_lock);
  switch (key) {
    case 6:
      std::memset(r, 0, 24);
      ruk_put_le32(r, p.dgps_mode);
      r[4] = p.setting1;
      ruk_put_le32(r + 8, p.sbas_flag != 1 ? 1 : 0);
      r[12] = p.sbas_prn;
      ruk_put_le32(r + 16, p.setting4 == 0 ? 1 : 0);
      ruk_put_le32(r + 20, p.setting5 == 1 ? 1 : 0);
      return 0;
    case 7:
      std::memset(r, 0, 12);
      ruk_put_le32(r, p.fix_interval);
      ruk_put_le32(r + 4, p.datum);
      r[8] = p.elevation;
      return 0;
    case 8:
      put_le16(r, p.empty_threshold);
      put_le16(r + 2, p.rx_free);
      return 0;
    case 9:
      return ruk_version_sentence(static_cast<char*>(record), 256) < 0 ? -1 : 0;
    case 11: {
      float f = static_cast<float>(p.clock_drift * 16368000.0);
      std::memcpy(r, &f, 4);
      return 0;
    }
    case 10: {
      uint8_t sv = r[4];
      float f = sv >= 1 && sv <= 32 ? static_cast<float>(p.doppler[sv - 1] / 96.25) : 0.0f;
      std::memcpy(r, &f, 4);
      return 0;
    }
    case 12:
      std::memcpy(r, p.weights, sizeof(p.weights));
      return 0;
    case 13:
      ruk_put_le32(r, p.sv_in_use);
      return 0;
    case 39: {
      uint32_t w0 = get_le32(r);
      ruk_put_le32(r + 4, w0 == 1 ? ruk_chip_status_refresh() : ruk_chip_status_word());
      return 0;
    }
    case 38: {
      uint32_t w0 = get_le32(r);
      if (w0 != 1 && w0 != 2) return -1;
      ruk_put_le32(r + 4, p.counters[w0 - 1]);
      return 0;
    }
    default:
      return -1;
  }
}

int ruk_get_gps_time(int16_t* week, double* seconds) {
  pthread_mutex_lock(&g_lock);
  Published p = g_pub;
  pthread_mutex_unlock(&g_lock);
  if (!p.gps_time_known) return -1;
  if (week) *week = p.gps_week;
  if (seconds) *seconds = p.gps_tow;
  return 0;
}
