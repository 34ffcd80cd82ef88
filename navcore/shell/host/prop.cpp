#include "shell/host/prop.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/os/paths.h"
#include "shell/host/shell_log.h"

ruk_config g_ruk_config;

namespace {

int32_t clamp32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Copies `value` into a text field when it fits with its NUL; else false.
bool set_text(char* field, size_t size, const char* value) {
  size_t n = std::strlen(value);
  if (n >= size) return false;
  std::memcpy(field, value, n + 1);
  return true;
}

void default_text(char* field, size_t size, ruk_path_id id) {
  if (!set_text(field, size, ruk_path(id))) {
    RUK_LOGE("path too long for its field, using %s", ruk_path_default(id));
    set_text(field, size, ruk_path_default(id));
  }
}

bool is_value_end(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Sets the allowed uids from decimal numbers separated by commas; false
// (the list unchanged) for an empty or malformed list or more than fit.
bool set_uid_list(ruk_config* c, const char* value) {
  uint32_t uids[RUK_CFG_MAX_UIDS];
  int n = 0;
  const char* p = value;
  for (;;) {
    if (*p < '0' || *p > '9' || n == RUK_CFG_MAX_UIDS) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 10);
    if (errno != 0 || v > UINT32_MAX) return false;
    uids[n++] = static_cast<uint32_t>(v);
    p = end;
    if (*p == '\0') break;
    if (*p++ != ',') return false;
  }
  std::memcpy(c->socket_uids, uids, sizeof(uids[0]) * static_cast<size_t>(n));
  c->socket_uid_count = n;
  return true;
}

// The allowed uids as "0,1000" (for the settings log).
void format_uid_list(const ruk_config* c, char* out, size_t size) {
  size_t at = 0;
  out[0] = '\0';
  for (int i = 0; i < c->socket_uid_count && at < size; ++i) {
    int n = std::snprintf(out + at, size - at, i == 0 ? "%u" : ",%u", static_cast<unsigned>(c->socket_uids[i]));
    if (n < 0) break;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

int32_t ruk_atoi32(const char* text) { return clamp32(std::strtoll(text, nullptr, 10)); }

int32_t ruk_strtol16_32(const char* text) { return clamp32(std::strtoll(text, nullptr, 16)); }

void ruk_config_defaults(ruk_config* c) {
  std::memset(c, 0, sizeof(*c));
  c->init_speed = 38400;
  c->link_speed = 921600;
  c->debug_nmea = 1;
  c->debug_ruk = 1;
  c->pksn_conn = RUK_PKSN_CONN_SOCKET;
  c->socket_port = 7000;
  default_text(c->dev_dbg, sizeof(c->dev_dbg), RUK_PATH_DEV_DBG);
  default_text(c->dev_dsp, sizeof(c->dev_dsp), RUK_PATH_DEV_DSP);
  default_text(c->dev_gps, sizeof(c->dev_gps), RUK_PATH_DEV_GPS);
  default_text(c->hrz_path, sizeof(c->hrz_path), RUK_PATH_HRZ_DIR);
  default_text(c->qas_file, sizeof(c->qas_file), RUK_PATH_QAS_FILE);
  default_text(c->qas_tmp_file, sizeof(c->qas_tmp_file), RUK_PATH_QAS_TMP_FILE);
  c->delay_reset_dsp = 500;
  c->nmea2file = 0;
  c->dbg2file = 0;
  c->unused[0] = 1;
  c->unused[1] = 0;
  c->QAS_enabled = 1;
  c->HRZ_enabled = 1;
  c->SUPL_enabled = 1;
  c->SUPLSI_enabled = 1;
  c->QAS_priority = 64;
  c->HRZ_priority = 32;
  c->SUPL_priority = 96;
  c->AVAILIABLE_AGE = 2;
  c->RTC_DRIFT = 30;
  c->TIME_INTERVAL = 10;
  set_text(c->socket_addr, sizeof(c->socket_addr), "127.0.0.1");
  c->socket_idle = 60;
  c->supl_peer_uid = -1;
  c->socket_uids[0] = 0;     // root
  c->socket_uids[1] = 1000;  // system
  c->socket_uid_count = 2;
}

int get_prop(char* line, char** key, char** value) {
  *key = nullptr;
  *value = nullptr;
  size_t len = std::strlen(line);
  if (len == 0) return -1;
  if (line[0] == '#') return 0;
  if (line[len - 1] != '\n') {
    if (len > RUK_PROP_LINE_LEN - 2) {
      RUK_LOGD_RAW("%s: buffer is not enough!!", __func__);
      return -1;
    }
    line[len] = '\n';
    line[len + 1] = '\0';
  }
  char* eq = std::strchr(line, '=');
  if (eq == nullptr) {
    RUK_LOGD_RAW("%s: '=' is not found!!", __func__);
    return -1;
  }
  *eq = '\0';
  char* v = eq + 1;
  while (*v != '\0' && is_value_end(*v)) ++v;
  char* end = v;
  while (*end != '\0' && !is_value_end(*end)) ++end;
  *end = '\0';
  *key = line;
  *value = v;
  return 0;
}

int ruk_set_prop(ruk_config* c, const char* key, const char* value) {
  struct IntKey {
    const char* name;
    int32_t ruk_config::*field;
  };
  static const IntKey kInts[] = {
      {"init.speed", &ruk_config::init_speed},
      {"link.speed", &ruk_config::link_speed},
      {"pksn.serial.port", &ruk_config::socket_port},
      {"debug.dbg2file", &ruk_config::dbg2file},
      {"timeout.init", &ruk_config::timeout_init},
      {"timeout.monitor", &ruk_config::timeout_monitor},
      {"timeout.wakeup", &ruk_config::timeout_wakeup},
      {"timeout.sleep", &ruk_config::timeout_sleep},
      {"timeout.pwroff", &ruk_config::timeout_pwroff},
      {"timeout.ttff", &ruk_config::timeout_ttff},
      {"delay.reset_dsp", &ruk_config::delay_reset_dsp},
      {"QAS_enabled", &ruk_config::QAS_enabled},
      {"HRZ_enabled", &ruk_config::HRZ_enabled},
      {"SUPL_enabled", &ruk_config::SUPL_enabled},
      {"SUPLSI_enabled", &ruk_config::SUPLSI_enabled},
      {"QAS_priority", &ruk_config::QAS_priority},
      {"HRZ_priority", &ruk_config::HRZ_priority},
      {"SUPL_priority", &ruk_config::SUPL_priority},
      {"AVAILIABLE_AGE", &ruk_config::AVAILIABLE_AGE},
      {"RTC_DRIFT", &ruk_config::RTC_DRIFT},
      {"TIME_INTERVAL", &ruk_config::TIME_INTERVAL},
      {"pksn.socket.idle", &ruk_config::socket_idle},
      {"supl.peer.uid", &ruk_config::supl_peer_uid},
  };
  struct TextKey {
    const char* name;
    char (ruk_config::*field)[RUK_CFG_NAME_LEN];
  };
  static const TextKey kTexts[] = {
      {"dev.dsp", &ruk_config::dev_dsp},
      {"dev.gps", &ruk_config::dev_gps},
      {"hrz.path", &ruk_config::hrz_path},
      {"pksn.serial.dev", &ruk_config::dev_dbg},
      {"pksn.socket.addr", &ruk_config::socket_addr},
  };
  for (const IntKey& k : kInts) {
    if (std::strcmp(key, k.name) == 0) {
      c->*k.field = ruk_atoi32(value);
      return 0;
    }
  }
  for (const TextKey& k : kTexts) {
    if (std::strcmp(key, k.name) == 0) {
      if (!set_text(c->*k.field, RUK_CFG_NAME_LEN, value)) {
        RUK_LOGD_RAW("%s: value of %s too long, ignored", __func__, key);
      }
      return 0;
    }
  }
  if (std::strcmp(key, "debug.debug_nmea") == 0) {
    c->debug_nmea = ruk_atoi32(value) > 0 ? 1 : 0;
  } else if (std::strcmp(key, "debug.ruk") == 0) {
    c->debug_ruk = ruk_strtol16_32(value);
  } else if (std::strcmp(key, "pksn.socket.uids") == 0) {
    if (!set_uid_list(c, value)) RUK_LOGD_RAW("%s: value of %s not a uid list, ignored", __func__, key);
  } else if (std::strcmp(key, "pksn.conn") == 0) {
    if (std::strcmp(value, "serial") == 0) c->pksn_conn = RUK_PKSN_CONN_SERIAL;
    else if (std::strcmp(value, "socket") == 0) c->pksn_conn = RUK_PKSN_CONN_SOCKET;
  }
  return 0;
}

int read_prop_stream(ruk_config* config, FILE* f) {
  // One more byte than the 511 characters fgets stores leaves room for the
  // line feed get_prop may append.
  static char line[RUK_PROP_LINE_LEN + 1];
  while (std::fgets(line, RUK_PROP_LINE_LEN, f) != nullptr) {
    size_t len = std::strlen(line);
    // A line cut by the buffer: its tail is no line of its own.
    bool cut = len == RUK_PROP_LINE_LEN - 1 && line[len - 1] != '\n';
    char* key = nullptr;
    char* value = nullptr;
    if (get_prop(line, &key, &value) != 0) {
      RUK_LOGD_RAW("%s: Get Property fails!!", "read_prop");
      return -1;
    }
    if (key != nullptr && value != nullptr) ruk_set_prop(config, key, value);
    if (cut) {
      int c;
      do {
        c = std::fgetc(f);
      } while (c != EOF && c != '\n');
    }
  }
  return std::ferror(f) ? -1 : 0;
}

int read_prop(ruk_config* config, const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    RUK_LOGD_RAW("%s: open %s fail!", __func__, path);
    return -1;
  }
  int result = read_prop_stream(config, f);
  std::fclose(f);
  return result;
}

int ruk_utl_load_property(ruk_config* c) {
  const char* used = ruk_path(RUK_PATH_PROP_SHARED);
  int rc = read_prop(c, used);
  if (rc != 0) {
    used = ruk_path(RUK_PATH_PROP_SYSTEM);
    rc = read_prop(c, used);
  }
  RUK_LOGD_RAW("========================================");
  if (rc == 0) RUK_LOGD_RAW("[setting] reading from %s", used);
  else RUK_LOGD_RAW("[setting] load default value");
  RUK_LOGD_RAW("dev_dsp/dev_gps : %s %s", c->dev_dsp, c->dev_gps);
  RUK_LOGD_RAW("init_speed/link_speed: %d %d", c->init_speed, c->link_speed);
  RUK_LOGD_RAW("pksn_conn/socket_port/dev_dbg : %d %d %s", c->pksn_conn, c->socket_port,
               c->dev_dbg);
  char uids[RUK_CFG_MAX_UIDS * 11 + 1];
  format_uid_list(c, uids, sizeof(uids));
  RUK_LOGD_RAW("pksn_socket idle/uids : %d %s", c->socket_idle, uids);
  RUK_LOGD_RAW("debug_nmea/debug_ruk: %d 0x%04X", c->debug_nmea,
               static_cast<unsigned>(c->debug_ruk));
  RUK_LOGD_RAW("nmea2file/dbg2file: %d/%d", c->nmea2file, c->dbg2file);
  RUK_LOGD_RAW("time-out: %d %d %d %d %d %d", c->timeout_init, c->timeout_monitor,
               c->timeout_wakeup, c->timeout_ttff, c->timeout_sleep, c->timeout_pwroff);
  RUK_LOGD_RAW("QAS_Enabled: %d", c->QAS_enabled);
  RUK_LOGD_RAW("HRZ_Enabled: %d", c->HRZ_enabled);
  RUK_LOGD_RAW("SUPL_Enabled: %d", c->SUPL_enabled);
  RUK_LOGD_RAW("SUPLSI_Enabled: %d", c->SUPLSI_enabled);
  RUK_LOGD_RAW("QAS_priority: %d", c->QAS_priority);
  RUK_LOGD_RAW("HRZ_priority: %d", c->HRZ_priority);
  RUK_LOGD_RAW("SUPL_priority: %d", c->SUPL_priority);
  RUK_LOGD_RAW("AVAILIABLE_AGE: %d", c->AVAILIABLE_AGE);
  RUK_LOGD_RAW("RTC_DRIFT: %d", c->RTC_DRIFT);
  RUK_LOGD_RAW("TIME_INTERVAL: %d", c->TIME_INTERVAL);
  RUK_LOGD_RAW("========================================");
  return rc == 0 ? 0 : -1;
}
