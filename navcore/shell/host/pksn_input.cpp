#include "shell/host/pksn_input.h"

#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/pksn_sentence.h"
#include "shell/host/pksn_table.h"
#include "shell/host/supl_link.h"
#include "shell/host/supl_text.h"
#include "shell/log/dbglog.h"
#include "shell/log/log_hooks.h"
#include "shell/os/nmea_checksum.h"

namespace {

// The command port's assembler: lives for the whole process, so a sentence
// cut off by a client's disconnect is completed or replaced by the next.
pksn_assembler g_port;

}  // namespace

void pksn_input_reset() { g_port = pksn_assembler{}; }

int pksn_input(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr) return 0;
  for (size_t i = 0; i < count; ++i) {
    pksn_rx_byte(&g_port, bytes[i]);
    uint8_t buf[PKSN_TEXT_MAX];
    size_t len = 0;
    if (!pksn_rx_sentence(&g_port, buf, &len)) continue;
    const char* text = reinterpret_cast<const char*>(buf);
    if (!nmea_checksum_ok(text, len)) {
      rir_log(DBG_COM, DBG_ERR, "NmeaCsm", "%s", "");
      continue;
    }
    double fields[PKSN_FIELDS];
    if (!pksn_tokenize(text, len, fields)) {
      rir_log(DBG_COM, DBG_ERR, "NmeaTok", "%s", "");
      continue;
    }
    pksn_dispatch(fields, PKSN_SRC_PORT);
  }
  return 0;
}

int pksn_supl_input(const uint8_t* text, size_t length) {
  uint8_t buf[PKSN_TEXT_MAX] = {};
  // The text and its terminator must fit the 256-byte buffer.
  if (text == nullptr || length >= PKSN_TEXT_MAX) {
    rir_log(DBG_COM, DBG_ERR, "InpCsum", "%s", "");
    return -1;
  }
  supl_text_unscramble(buf, text, length);
  const char* s = reinterpret_cast<const char*>(buf);
  if (!nmea_checksum_ok(s, length)) {
    rir_log(DBG_COM, DBG_ERR, "InpCsum", "%s", "");
    return -1;
  }
  double fields[PKSN_FIELDS];
  if (!pksn_tokenize(s, length, fields)) {
    rir_log(DBG_AGP, DBG_ERR, "NmaTokn", "%s", "");
    return -1;
  }
  pksn_dispatch(fields, PKSN_SRC_SUPL);
  return 0;
}

int pksn_reply(const char* text, size_t length, int source) {
  ruk_nmea_out(text, length);
  if (source == PKSN_SRC_SUPL && length < PKSN_TEXT_MAX) {
    uint8_t buf[PKSN_TEXT_MAX] = {};
    supl_text_scramble(reinterpret_cast<const uint8_t*>(text), buf, length);
    ksn_gps_sys_agps_disaptcher_callback(0, length, buf);
  }
  return 0;
}

int pksn_post_record(const uint8_t record[104], int source) {
  return source == PKSN_SRC_SUPL ? ruk_send_supl_assist(record) : ruk_send_host_assist(record);
}
