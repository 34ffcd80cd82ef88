#include "indication.h"

#include "assistsupl.h"
#include "connection.h"
#include "log_levels.h"
#include "transfer.h"
#include "wire.h"

#include <cstring>

namespace {

constexpr size_t kSlot = AGPS_NAME_SLOT_SIZE;

// Length of a name slot's text, which may fill the slot without a terminator.
int32_t slot_length(const char* slot) { return static_cast<int32_t>(strnlen(slot, kSlot)); }

// Writes {code, -1, -1, -1, -1} without the indication log lines.
void write_gps_record(int32_t code) {
  uint8_t rec[kRecordSize];
  encode_indication(rec, code, -1, -1, -1, -1);
  std::lock_guard<std::mutex> lock(g_conn_mutex);
  safe_write(g_conn_fd.load(), rec, sizeof rec);
}

}  // namespace

void ksn_agps_indication(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, const char* texts) {
  int32_t len0 = 0, len1 = 0;
  if (texts != nullptr) {
    len0 = slot_length(texts);
    len1 = slot_length(texts + kSlot);
  }
  uint8_t rec[kRecordSize];
  encode_indication(rec, code, a, b, c, d);
  std::lock_guard<std::mutex> lock(g_conn_mutex);
  const int32_t fd = g_conn_fd.load();
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd ksn_agps_indication g_conn_fd[%d]", fd);
  safe_write(fd, rec, sizeof rec);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd ksn_agps_indication: (%d) [%d] [%d] [%d] [%d]\r\n", code, a,
                        b, c, d);
  if (texts != nullptr) {
    if (len0 > 0) safe_write(fd, texts, static_cast<size_t>(len0));
    if (len1 > 0) safe_write(fd, texts + kSlot, static_cast<size_t>(len1));
  }
}

void agps_indication_cb_1111(int32_t arg) { ksn_agps_indication(1111, arg, -1, -1, -1, nullptr); }

void agps_indication_cb_2222(int32_t arg) { ksn_agps_indication(2222, arg, -1, -1, -1, nullptr); }

void agps_indication_cb_4444(int32_t arg) { ksn_agps_indication(4444, arg, -1, -1, -1, nullptr); }

void agps_requestor_indication_cb(int32_t arg, const char* names) {
  int32_t req_len = 0, client_len = 0;
  if (names != nullptr) {
    req_len = slot_length(names);
    client_len = slot_length(names + kSlot);
    // Terminated copies for the log, in case a slot is full.
    char requestor[kSlot + 1] = {0};
    char client[kSlot + 1] = {0};
    std::memcpy(requestor, names, static_cast<size_t>(req_len));
    std::memcpy(client, names + kSlot, static_cast<size_t>(client_len));
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] ========================");
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] requestor_id_len: %d", req_len);
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] Requestor: %s", requestor);
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "\r\n");
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] client_name_len: %d", client_len);
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] Client Name: %s", client);
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "[ASSISTD] ========================");
  }
  ksn_agps_indication(3333, arg, req_len > 0 ? req_len : -1, client_len > 0 ? client_len : -1, -1, names);
}

void ksn_agps_open_gps(int32_t type) {
  switch (type) {
    case 1:
      write_gps_record(9000);
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "CM: -->assistd open open gps OK!");
      break;
    case 0:
      write_gps_record(9001);
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "CM: -->assistd close close gps OK!");
      break;
    case 2:
      write_gps_record(9002);
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "CM: -->assistd reset gps OK!");
      break;
    default:
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "=================== Error! Error! Error!========================");
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "====== CM: ksn_agps_open_gps()--> error opengps command !=======");
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "=================== Error! Error! Error!========================");
      break;
  }
}

void register_callbacks() {
  cm_agps_set_cb(agps_indication_cb_1111, agps_indication_cb_2222, agps_requestor_indication_cb,
                 agps_indication_cb_4444, ksn_agps_open_gps);
}
