#include "commands.h"

#include "assistsupl.h"
#include "connection.h"
#include "indication.h"
#include "log_levels.h"
#include "poll_loop.h"
#include "transfer.h"
#include "wire.h"

#include <cstring>
#include <ctime>

namespace {

// Text buffers keep one byte past their capacity that stays 0, so a text that
// fills its buffer is still terminated.
constexpr size_t kNameCap = 32;
constexpr size_t kIpAddrCap = 16;
constexpr size_t kNiDataCap = 256;

// The configuration extension is never cleared: bytes that do not arrive
// keep the previous configuration's values.
uint8_t g_config_ext[kConfigExtSize];

const char* const kCommandNames[] = {
    "AGPS_CMD_UNKNOWN", "AGPS_CMD_ENABLE", "AGPS_CMD_DISABLE", "AGPS_CMD_CONFIG", "AGPS_CMD_RESP",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "AGPS_CMD_INFORM", "AGPS_CMD_SIMA", "AGPS_CMD_SIMB", "AGPS_CMD_STOP", "AGPS_CMD_CELLINFO",
    "AGPS_CMD_NI_REQ", "AGPS_CMD_CREATE_LOG_FILE", "AGPS_CMD_DESTROY_LOG_FILE", "AGPS_CMD_NOOP",
    "AGPS_CMD_IGNORE", nullptr, "AGPS_CMD_EMERGENCY_CALL_DIALED", "AGPS_CMD_EMERGENCY_CALL_ENDED",
    "AGPS_CMD_GPS_STATE_ON", "AGPS_CMD_GPS_STATE_OFF", "AGPS_CMD_CREATE_LOG_FILE_1",
    "AGPS_CMD_DESTROY_LOG_FILE_1", "AGPS_CMD_SIM_1_UPDATE", "AGPS_CMD_SIM_2_UPDATE",
    "AGPS_CMD_SIM_1_CALL_STATE_UPDATE", "AGPS_CMD_SIM_2_CALL_STATE_UPDATE",
    "AGPS_CMD_SIM_1_NW_TYPE_UPDATE", "AGPS_CMD_SIM_2_NW_TYPE_UPDATE",
    "AGPS_CMD_LOCATION_RESULT_UPDATE", "AGPS_CMD_NW_IPADDR_UPDATE",
    "AGPS_CMD_NW_SIM1_ROAMING_STATE_UPDATE", "AGPS_CMD_NW_SIM2_ROAMING_STATE_UPDATE",
    "AGPS_CMD_SIM1_DATA_CONN_UPDATE", "AGPS_CMD_SIM2_DATA_CONN_UPDATE",
    "AGPS_CMD_WIFI_DATA_CONN_UPDATE", "AGPS_CMD_DISABLE_NILR", "AGPS_CMD_ENABLE_NILR",
};
constexpr uint32_t kCommandCount = sizeof kCommandNames / sizeof kCommandNames[0];

// The line that names a command before its action.
void log_command(uint32_t code) {
  const char* name = kCommandNames[code];
  if (code >= AGPS_CMD_NW_IPADDR_UPDATE && code <= AGPS_CMD_WIFI_DATA_CONN_UPDATE) {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: (%d) --> %s \r\n",
                          static_cast<int>(code), name);
  } else {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: (%d) --> %s\r\n",
                          static_cast<int>(code), name);
  }
}

const char* text(const uint8_t* buf) { return reinterpret_cast<const char*>(buf); }

int32_t clamp_size(int32_t stated, size_t cap) {
  if (stated <= 0) return 0;
  return static_cast<size_t>(stated) > cap ? static_cast<int32_t>(cap) : stated;
}

void cmd_enable(int fd, const agps_cmd_header& h) {
  const int32_t tls = h.word[0], port = h.word[1], name_len = h.word[2], addr_len = h.word[3];
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> agps profile: tls(%d) port(%d) name_len(%d) addr_len(%d)", tls,
                        port, name_len, addr_len);
  uint8_t name[kNameCap + 1] = {0};
  uint8_t addr[kNameCap + 1] = {0};
  read_tail(fd, name, kNameCap, name_len);
  read_tail(fd, addr, kNameCap, addr_len);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> name(%s) addr(%s)", text(name), text(addr));
  cm_ksn_agps_init(text(name), text(addr), port, tls);
  register_callbacks();
}

void cmd_config(int fd, const uint8_t* raw) {
  const agps_config_fields f = decode_config_fields(raw);
  read_tail(fd, g_config_ext, kConfigExtSize, static_cast<int32_t>(kConfigExtSize));
  const agps_config_ext e = decode_config_ext(g_config_ext);
  uint8_t ext_addr[kNameCap + 1] = {0};
  uint8_t mlc[kNameCap + 1] = {0};
  read_tail(fd, ext_addr, kNameCap, e.external_address_len);
  read_tail(fd, mlc, kNameCap, e.MLC_number_len);
  // Wraps like the target's two's complement instead of overflowing.
  const int32_t capability = static_cast<int32_t>(static_cast<uint32_t>(e.SUPL_CapabilityType) + 1u);

  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config: si_mode(%d), set_id(%d), qop_hacc(%d), qop_vacc(%d), qop_mlage(%d), "
                        "qop_delay(%d), tmr_notify(%d), tmr_verify(%d)",
                        f.si_mode, f.set_id, f.qop_hacc, f.qop_vacc, f.qop_mlage, f.qop_delay, f.tmr_notify,
                        f.tmr_verify);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config extension: NI_enable(%d), MOLR_positionType(%d), "
                        "external_address_enable(%d), external_address(%s)",
                        e.NI_enable, e.MOLR_positionType, e.external_address_enable, text(ext_addr));
  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config extension:  MLC_number_enable(%d), MLC_number(%s), "
                        "SUPL_CapabilityType(%d)",
                        e.MLC_number_enable, text(mlc), capability);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config: CustomPolicy_Enable(%d), CustomPolicy_Type(%d):REJECT NEW(0),"
                        "ACCEPT+QUEUE(1),ACCEPT+ABORT(2)",
                        e.CustomPolicy_Enable, e.CustomPolicy_Type);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config: gpsStatus(%d), SUPL_Enable(%d), SUPL_SI_Req_Enable(%d), MOLR_Type(%d)",
                        e.gpsStatus, e.SUPL_Enable, e.SUPL_SI_Req_Enable, e.MOLR_Type);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                        "=> agps config: ni_iot(%d), log_file_max_num(%d), simID_pref(%d), "
                        "Network_local_or_roaming(%d), CA_enable(%d)",
                        e.ni_iot, e.log_file_max_num, e.simID_pref, e.Network_local_or_roaming, e.CA_enable);

  cm_ksn_agps_config(f.qop_hacc, f.qop_vacc, f.qop_mlage, f.qop_delay, f.si_mode, f.set_id,
                     static_cast<uint8_t>(f.tmr_notify), static_cast<uint8_t>(f.tmr_verify), capability,
                     e.NI_enable, e.MOLR_positionType, e.external_address_enable, text(ext_addr),
                     e.MLC_number_enable, text(mlc), e.CustomPolicy_Enable, e.CustomPolicy_Type,
                     e.SUPL_SI_Req_Enable, e.SUPL_Enable, e.MOLR_Type, e.gpsStatus, e.ni_iot,
                     e.log_file_max_num, e.simID_pref, e.Network_local_or_roaming, e.CA_enable);
}

void cmd_inform(int32_t type) {
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "inform: %d", type);
  if (type == 2 || type == 3) {
    ksn_agps_indication(3333, -1, -1, -1, -1, nullptr);
  } else if (type == 4) {
    ksn_agps_indication(4444, -1, -1, -1, -1, nullptr);
  } else {
    ksn_agps_debug_printf(AGPS_LOG_WARN, "no such inform type!!");
  }
}

void cmd_request_si(int32_t mode) {
  if (__atomic_load_n(&cm_g_up_cp_ctx.agps_enabled, __ATOMIC_SEQ_CST) != 0) {
    cm_ksn_agps_request_si(mode);
  } else if (mode == AGPS_SUPL_MODE_SIMA) {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                          "assistd AGPS not enabled, ignore cm_ksn_agps_request_si(AGPS_SUPL_MODE_SIMA)\r\n");
  } else {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG,
                          "assistd AGPS not enabled, ignore cm_ksn_agps_request_si(AGPS_SUPL_MODE_SIMB)\r\n");
  }
}

void cmd_cellinfo(int fd, const agps_cmd_header& h) {
  const int32_t lac = h.word[0], cid = h.word[1], imsi_len = h.word[2], mccmnc_len = h.word[3];
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> agps cellinfo: lac(0x%x) cid(0x%x) imsi_len(0x%x) mccmnc(0x%x)",
                        static_cast<unsigned>(lac), static_cast<unsigned>(cid), static_cast<unsigned>(imsi_len),
                        static_cast<unsigned>(mccmnc_len));
  uint8_t imsi[kNameCap + 1] = {0};
  uint8_t mccmnc[kNameCap + 1] = {0};
  read_tail(fd, imsi, kNameCap, imsi_len);
  read_tail(fd, mccmnc, kNameCap, mccmnc_len);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> imsi(%s) mccmnc(%s)", text(imsi), text(mccmnc));
  cm_ksn_agps_update_cinfo(text(imsi), text(mccmnc), lac, cid);
}

void cmd_ni_req(int fd, int32_t stated) {
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> agps ni req: data_sz(%d)", stated);
  uint8_t data[kNiDataCap] = {0};
  read_tail(fd, data, kNiDataCap, stated);
  // The library never sees a size past the block.
  const int32_t size = clamp_size(stated, kNiDataCap);
  for (int32_t i = 0; i < size; ++i) {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "%d:0x%x", i, static_cast<unsigned>(data[i]));
  }
  cm_ksn_agps_ni_req(data, size);
}

void cmd_location(int fd) {
  uint8_t raw[kLocationSize] = {0};
  read_tail(fd, raw, kLocationSize, static_cast<int32_t>(kLocationSize));
  agps_location_result_t result;
  for (size_t i = 0; i < 12; ++i) result.word[i] = get_le32(raw + 4 * i);
  cm_Location_Result_Update(result);
}

void cmd_ipaddr(int fd, int32_t stated) {
  uint8_t addr[kIpAddrCap + 1] = {0};
  read_tail(fd, addr, kIpAddrCap, stated);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd network IP address = %s ", text(addr));
  cm_nw_ipaddr_update(text(addr));
}

}  // namespace

void handle_command(int fd, const uint8_t* raw) {
  const agps_cmd_header h = decode_cmd_header(raw);
  const uint32_t code = static_cast<uint32_t>(h.code);
  const int32_t w1 = h.word[0];
  if (code >= kCommandCount || kCommandNames[code] == nullptr) {
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "assistd socket_msg_read error!! out of bound (%d)\r\n", h.code);
    return;
  }
  switch (code) {
    case AGPS_CMD_ENABLE: case AGPS_CMD_DISABLE: case AGPS_CMD_CONFIG: case AGPS_CMD_RESP:
    case AGPS_CMD_SIMA: case AGPS_CMD_SIMB: case AGPS_CMD_CELLINFO: case AGPS_CMD_NI_REQ:
    case AGPS_CMD_DISABLE_NILR: case AGPS_CMD_ENABLE_NILR:
      log_command(code);
      break;
    default:
      if (code >= AGPS_CMD_SIM_1_UPDATE && code <= AGPS_CMD_WIFI_DATA_CONN_UPDATE) log_command(code);
      break;
  }
  switch (code) {
    case AGPS_CMD_UNKNOWN:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: --> AGPS_CMD_UNKNOWN\r\n");
      if (g_conn_fd.load() != -1) unreg_poll();
      break;
    case AGPS_CMD_ENABLE: cmd_enable(fd, h); break;
    case AGPS_CMD_DISABLE: cm_ksn_agps_deinit(); break;
    case AGPS_CMD_CONFIG: cmd_config(fd, raw); break;
    case AGPS_CMD_RESP:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> agps response: resp(%d)", w1);
      cm_ksn_agps_response(w1);
      break;
    case AGPS_CMD_INFORM:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd msg_read: (%d) --> AGPS_CMD_INFORM\r\n", h.code);
      cmd_inform(w1);
      break;
    case AGPS_CMD_SIMA: cmd_request_si(AGPS_SUPL_MODE_SIMA); break;
    case AGPS_CMD_SIMB: cmd_request_si(AGPS_SUPL_MODE_SIMB); break;
    case AGPS_CMD_STOP: cm_ksn_agps_stop(); break;
    case AGPS_CMD_CELLINFO: cmd_cellinfo(fd, h); break;
    case AGPS_CMD_NI_REQ: cmd_ni_req(fd, w1); break;
    case AGPS_CMD_CREATE_LOG_FILE: create_log_file(0); break;
    case AGPS_CMD_DESTROY_LOG_FILE: destroy_log_file(0); break;
    case AGPS_CMD_NOOP: break;
    case AGPS_CMD_IGNORE: break;
    case AGPS_CMD_EMERGENCY_CALL_DIALED:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: --> AGPS_CMD_EMERGENCY_CALL_DIALED");
      cm_Emergency_Call_State(1);
      break;
    case AGPS_CMD_EMERGENCY_CALL_ENDED:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: --> AGPS_CMD_EMERGENCY_CALL_ENDED");
      cm_Emergency_Call_State(0);
      break;
    case AGPS_CMD_GPS_STATE_ON: cm_GPS_State(1); break;
    case AGPS_CMD_GPS_STATE_OFF: cm_GPS_State(0); break;
    case AGPS_CMD_CREATE_LOG_FILE_1: create_log_file(1); break;
    case AGPS_CMD_DESTROY_LOG_FILE_1: destroy_log_file(1); break;
    case AGPS_CMD_SIM_1_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_Status_1 = %d", w1);
      cm_Sim_Status_Update(1, w1);
      break;
    case AGPS_CMD_SIM_2_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_Status_2 = %d", w1);
      cm_Sim_Status_Update(2, w1);
      break;
    case AGPS_CMD_SIM_1_CALL_STATE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_1_CALL_STATE = %d", w1);
      cm_Call_State_Update(1, w1);
      break;
    case AGPS_CMD_SIM_2_CALL_STATE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_2_CALL_STATE = %d", w1);
      cm_Call_State_Update(2, w1);
      break;
    case AGPS_CMD_SIM_1_NW_TYPE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_1_NW_TYPE = %d [3G(1), 2G(0)]", w1);
      cm_Network_Type_Update(1, w1);
      break;
    case AGPS_CMD_SIM_2_NW_TYPE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_2_NW_TYPE = %d [3G(1), 2G(0)]", w1);
      cm_Network_Type_Update(2, w1);
      break;
    case AGPS_CMD_LOCATION_RESULT_UPDATE: cmd_location(fd); break;
    case AGPS_CMD_NW_IPADDR_UPDATE: cmd_ipaddr(fd, w1); break;
    case AGPS_CMD_NW_SIM1_ROAMING_STATE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_1_isRoaming = %d", w1);
      cm_Network_Roaming_State_Update(1, w1);
      break;
    case AGPS_CMD_NW_SIM2_ROAMING_STATE_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd SIM_2_isRoaming = %d", w1);
      cm_Network_Roaming_State_Update(2, w1);
      break;
    case AGPS_CMD_SIM1_DATA_CONN_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd sim1_data_conn = %d [CONNECTED(1),DISCONNECTED(0)]", w1);
      cm_nw_current_data_conn_update(1, w1);
      break;
    case AGPS_CMD_SIM2_DATA_CONN_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd sim2_data_conn = %d [CONNECTED(1),DISCONNECTED(0)]", w1);
      cm_nw_current_data_conn_update(2, w1);
      break;
    case AGPS_CMD_WIFI_DATA_CONN_UPDATE:
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "=> assistd wifi_data_conn = %d [CONNECTED(1),DISCONNECTED(0)]", w1);
      cm_nw_current_data_conn_update(3, w1);
      break;
    case AGPS_CMD_DISABLE_NILR: cm_ksn_agps_deinit_permanent(); break;
    case AGPS_CMD_ENABLE_NILR:
      cm_ksn_agps_init_permanent();
      register_callbacks();
      break;
    default: break;
  }
}

void socket_msg_read(int fd) {
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read() 18:07:29\r\n");
  uint8_t raw[kRecordSize] = {0};
  timespec pause{0, 100L * 1000 * 1000};
  nanosleep(&pause, nullptr);
  if (safe_read(fd, raw) != 0) {
    ksn_agps_debug_printf(AGPS_LOG_WARN, "safe_read(): ret(-1)");
    std::memset(raw, 0, sizeof raw);  // handled as AGPS_CMD_UNKNOWN
  }
  handle_command(fd, raw);
}
