#include "shell/engine/pksn_result.h"

#include <cstdio>
#include <cstring>

#include "satdata/nvrec_bytes.h"
#include "shell/engine/engine_run.h"
#include "shell/host/pksn_input.h"
#include "shell/os/nmea_checksum.h"
#include "solution/agps/agps_hooks.h"
#include "solution/agps/agpsmgr.h"

namespace {

struct pksn_result_rec {
  uint16_t kind = 0;
  uint16_t command = 0;
  uint8_t flag = 0;
  uint16_t source = 0;
  // The report handed to the 731 and 732 triggers, and the request mode of 733.
  uint8_t location[AGPS_LOC_REPORT_LEN] = {};
  uint8_t meas[AGPS_MEAS_REPORT_LEN] = {};
  int request_mode = 0;
};

struct pksn_record_result_rec {
  uint16_t pending = 0;
  uint16_t command = 0;
  uint8_t flag = 0;
};

pksn_result_rec g_result;
pksn_record_result_rec g_record;

// Appends the checksum and hands the sentence to the reply path.
void reply(char* buf, size_t size) {
  const int len = nmea_append_checksum(buf, size);
  if (len > 0) pksn_reply(buf, static_cast<size_t>(len), g_result.source);
}

float getf32(const uint8_t* p) {
  const uint32_t u = nvb::get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// A float accuracy as the unsigned integer the sentence carries.
unsigned cut(float v) { return v > 0.0f && v < 4294967040.0f ? static_cast<unsigned>(v) : 0u; }

void send_location(char* buf, size_t size) {
  const uint8_t* r = g_result.location;
  std::snprintf(buf, size - 6, "$PKSN%03d,%d,%d,%d,%d,%.6f,%.6f,%d,%d,%d,%d,%d,%d,%d,%d", 731,
                static_cast<int>(nvb::get32(r)), nvb::get16(r + 4), static_cast<int>(nvb::get32(r + 8)), r[12],
                nvb::getf64(r + 16), nvb::getf64(r + 24), static_cast<int16_t>(nvb::get16(r + 32)),
                cut(getf32(r + 36)), cut(getf32(r + 40)), nvb::get16(r + 44), cut(getf32(r + 48)), r[52],
                nvb::get16(r + 54), nvb::get16(r + 56));
  reply(buf, size);
}

void send_meas(char* buf, size_t size) {
  const uint8_t* r = g_result.meas;
  const int n = r[4] < AGPS_MEAS_MAX ? r[4] : AGPS_MEAS_MAX;
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = r + 12 + 12 * i;
    std::memset(buf, 0, size);
    std::snprintf(buf, size - 6, "$PKSN%03d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", 732, static_cast<int>(nvb::get32(r)),
                  static_cast<int>(nvb::get32(r + 8)), n, i, e[0], e[1], static_cast<int16_t>(nvb::get16(e + 2)),
                  nvb::get16(e + 4), nvb::get16(e + 6), e[8], e[10], e[9]);
    reply(buf, size);
  }
}

void notify_result() { ruk_engine_notify(KSN_GPS_MSG_CMD_RESULT); }

}  // namespace

void pksn_result_set_source(int source) { g_result.source = static_cast<uint16_t>(source); }
int pksn_result_source() { return g_result.source; }

void pksn_send_result() {
  char buf[256] = {};
  switch (g_result.kind) {
    case PKSN_RESULT_COMMAND:
      std::snprintf(buf, sizeof(buf) - 6, "$PKSN%03d,%d,%d", 1, g_result.command, g_result.flag);
      reply(buf, sizeof(buf));
      break;
    case 290:
      std::snprintf(buf, sizeof(buf) - 6, "$PKSN%03d,%d,%d", 290, 2, static_cast<int>(Core_Get_Agps_Mode()));
      reply(buf, sizeof(buf));
      break;
    case 730: {
      const uint16_t needs = agpsmgr_assist_needs();
      int n = std::snprintf(buf, sizeof(buf), "$PKSN%03d", 730);
      for (int bit = 0; bit < 9; ++bit) n += std::snprintf(buf + n, sizeof(buf) - static_cast<size_t>(n), ",%d", (needs >> bit) & 1);
      reply(buf, sizeof(buf));
      break;
    }
    case 731: send_location(buf, sizeof(buf)); break;
    case 732: send_meas(buf, sizeof(buf)); break;
    case 733:
      std::snprintf(buf, sizeof(buf) - 6, "$PKSN%03d,%d", 733, g_result.request_mode);
      reply(buf, sizeof(buf));
      break;
    default: break;
  }
}

void pksn_command_result(uint16_t command, uint8_t flag) {
  g_result.kind = PKSN_RESULT_COMMAND;
  g_result.command = command;
  g_result.flag = flag;
  pksn_send_result();
  notify_result();
}

void pksn_record_result(uint16_t command, uint8_t flag) {
  g_record.pending = 1;
  g_record.command = command;
  g_record.flag = flag;
  pksn_send_record_result();
  ruk_engine_notify(KSN_GPS_MSG_RECORD_RESULT);
}

void pksn_send_record_result() {
  if (g_record.pending != 1) return;
  char buf[64] = {};
  std::snprintf(buf, sizeof(buf) - 6, "$PKSN%03d,%d,%d", 1, g_record.command, g_record.flag);
  reply(buf, sizeof(buf));
}

namespace {

void trigger(uint16_t kind) {
  g_result.kind = kind;
  pksn_send_result();
  notify_result();
}

}  // namespace

void pksn_report_290() { trigger(290); }
void pksn_report_730() { trigger(730); }
void pksn_report_731(const uint8_t* report) {
  if (report == nullptr) return;
  std::memcpy(g_result.location, report, AGPS_LOC_REPORT_LEN);
  trigger(731);
}
void pksn_report_732(const uint8_t* report) {
  if (report == nullptr) return;
  std::memcpy(g_result.meas, report, AGPS_MEAS_REPORT_LEN);
  trigger(732);
}
void pksn_report_733(int request_mode) {
  g_result.request_mode = request_mode;
  trigger(733);
}
