// Oscillator calibration: the 36-byte record of the NVRAM store.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "prstore/prstore.h"
#include "shell/host/shell.h"
#include "shell/host/shell_log.h"

ruk_calib_values g_calib;

namespace {
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly n bytes; false on a short read or an error.
bool read_exact(int fd, uint8_t* buf, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

ruk_calib_values ruk_calib_decode(const uint8_t* raw) {
  ruk_calib_values v{};
  v.valid = raw[0] != 0;
  v.gps_tcxo_hz = le32(raw + 24);
  v.gps_tcxo_ppb = le32(raw + 28);
  v.gps_tcxo_type = raw[32];
  v.gps_lna_mode = raw[33];
  return v;
}

int ksn_gps_sys_init() {
  g_calib = ruk_calib_values{};
  uint8_t raw[RUK_CALIB_SIZE] = {};
  int size = 0, count = 0;
  prs_file_desc* desc = PRS_GetFileDesc(PRS_FILE_GPS_CALIB, PRS_ACCESS_READ, &size, &count);
  if (desc == nullptr) {
    NVRAM_LOGE("GPS NVRam gps_nvram_fd == NULL ");
    return 0;
  }
  // The store's sizes are checked before they size a read: only the record
  // that fits the 36 bytes is taken, and only a complete one counts.
  bool complete = false;
  if (size > 0 && count > 0 && static_cast<long long>(size) * count >= static_cast<long long>(RUK_CALIB_SIZE)) {
    complete = read_exact(desc->fd, raw, RUK_CALIB_SIZE);
  }
  PRS_CloseFileDesc(desc);
  if (complete && raw[0] != 0) {
    g_calib = ruk_calib_decode(raw);
    NVRAM_LOGD("GPS NVRam (%d * %d) : ", count, size);
    NVRAM_LOGD("gps_tcxo_hz : %d", static_cast<int>(g_calib.gps_tcxo_hz));
    NVRAM_LOGD("gps_tcxo_ppb : %d", static_cast<int>(g_calib.gps_tcxo_ppb));
    NVRAM_LOGD("gps_tcxo_type : %d", g_calib.gps_tcxo_type);
    NVRAM_LOGD("gps_lna_mode : %d", g_calib.gps_lna_mode);
  } else {
    NVRAM_LOGE("GPS NVRam ruk_config.dev_dsp == NULL ");
  }
  return 0;
}
