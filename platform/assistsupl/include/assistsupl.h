// Interface of the SUPL client library as the assisted-GNSS daemon uses it.
//
// Host stand-in behaviour (for tests; none of it exists on the target):
//  - ASSISTSUPL_CALL_LOG names a file to which every call below (except the
//    logging call) appends one line: the call's name and its arguments,
//    texts quoted with C escapes, data blocks in hex.
//  - ASSISTSUPL_LOG_FILE names the file ksn_agps_debug_printf appends to
//    (standard error when unset): one line per call, "<level>|<text>", with
//    CR, LF, backslash and other non-printable bytes escaped.
//  - ASSISTSUPL_CONTROL names a Unix stream socket path created by the first
//    cm_agps_set_cb. Each connection carries one command, fields separated by
//    '\n': "cb1|cb2|cb4\n<arg>", "cb3\n<arg>" (no names), "cb3\n<arg>\n
//    <requestor>\n<client>", "cb5\n<type>", "enabled\n<0|1>". The reply is
//    "ok\n" once the callback has returned, or "error: ...\n".
// Every call is thread-safe.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { AGPS_SUPL_MODE_SIMA = 0, AGPS_SUPL_MODE_SIMB = 1 };

// Size of one name slot of the requestor callback's block (two slots).
#define AGPS_NAME_SLOT_SIZE 256

// Callback 1, 2 and 4: an indication with the library's argument.
typedef void (*agps_indication_cb_t)(int32_t arg);
// Callback 3: names is NULL or a block of two AGPS_NAME_SLOT_SIZE-byte slots,
// the requestor at 0 and the client name at AGPS_NAME_SLOT_SIZE.
typedef void (*agps_requestor_cb_t)(int32_t arg, const char* names);
// Callback 5: GPS control, type 1 open, 0 close, 2 reset.
typedef void (*agps_open_gps_cb_t)(int32_t type);

// The library's context; agps_enabled is non-zero while AGPS is enabled and
// may change from the library's own threads (read it atomically).
typedef struct cm_up_cp_ctx {
  int32_t agps_enabled;
} cm_up_cp_ctx_t;
extern cm_up_cp_ctx_t cm_g_up_cp_ctx;

// The client's 48-byte location result, passed through unchanged.
typedef struct agps_location_result {
  int32_t word[12];
} agps_location_result_t;

// printf-like log with the platform priorities 3 debug, 4 info, 5 warning,
// 6 error.
void ksn_agps_debug_printf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

int create_log_file(int32_t which);
int destroy_log_file(int32_t which);

int cm_ksn_agps_init_permanent(void);
int cm_ksn_agps_deinit_permanent(void);
int cm_agps_set_cb(agps_indication_cb_t cb_1111, agps_indication_cb_t cb_2222,
                   agps_requestor_cb_t requestor_cb, agps_indication_cb_t cb_4444,
                   agps_open_gps_cb_t open_gps_cb);
// Texts are terminated and borrowed for the call only.
int cm_ksn_agps_init(const char* name, const char* address, int32_t port, int32_t tls);
int cm_ksn_agps_deinit(void);
int cm_ksn_agps_config(int32_t qop_hacc, int32_t qop_vacc, int32_t qop_mlage, int32_t qop_delay,
                       int32_t si_mode, int32_t set_id, uint8_t tmr_notify, uint8_t tmr_verify,
                       int32_t SUPL_CapabilityType, int32_t NI_enable, int32_t MOLR_positionType,
                       int32_t external_address_enable, const char* external_address,
                       int32_t MLC_number_enable, const char* MLC_number,
                       int32_t CustomPolicy_Enable, int32_t CustomPolicy_Type,
                       int32_t SUPL_SI_Req_Enable, int32_t SUPL_Enable, int32_t MOLR_Type,
                       int32_t gpsStatus, int32_t ni_iot, int32_t log_file_max_num,
                       int32_t simID_pref, int32_t Network_local_or_roaming, int32_t CA_enable);
int cm_ksn_agps_response(int32_t response);
int cm_ksn_agps_request_si(int32_t mode);
int cm_ksn_agps_stop(void);
int cm_ksn_agps_update_cinfo(const char* imsi, const char* mccmnc, int32_t lac, int32_t cid);
// data holds at least size bytes.
int cm_ksn_agps_ni_req(const uint8_t* data, int32_t size);
int cm_Emergency_Call_State(int32_t dialed);
int cm_GPS_State(int32_t on);
int cm_Sim_Status_Update(int32_t sim, int32_t status);
int cm_Call_State_Update(int32_t sim, int32_t state);
int cm_Network_Type_Update(int32_t sim, int32_t type);
int cm_Location_Result_Update(agps_location_result_t result);
int cm_nw_ipaddr_update(const char* address);
int cm_Network_Roaming_State_Update(int32_t sim, int32_t roaming);
int cm_nw_current_data_conn_update(int32_t bearer, int32_t connected);

#ifdef __cplusplus
}
#endif
