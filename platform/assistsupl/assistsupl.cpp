// The library's calls: each records itself with its arguments and returns 0.
#include "stand_in.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

using assistsupl::quoted;
using assistsupl::record_call;

// Defined here with all members zero; none of the calls below reads or changes it.
cm_up_cp_ctx_t cm_g_up_cp_ctx = {0};

namespace {

// Guards g_callbacks and is held just for the copy in or out. It is not recursive, so code that
// holds it must not call set_callbacks or current_callbacks.
std::mutex g_cb_mutex;
assistsupl::Callbacks g_callbacks;

// Puts one space before each argument: the name cm_ksn_agps_request_si with "1" gives
// "cm_ksn_agps_request_si 1", and an empty list gives the bare name. Nothing is escaped here,
// which is why the callers pass their C strings through quoted first.
std::string join(const char* name, std::initializer_list<std::string> args) {
  std::string line = name;
  for (const std::string& a : args) line += " " + a;
  return line;
}

// Takes 32 bits, so uint8_t arguments such as tmr_notify are widened and recorded as decimal
// numbers, not as characters.
std::string num(int32_t v) { return std::to_string(v); }

}  // namespace

namespace assistsupl {

// Replaces the whole set under the lock, so a reader gets either the old set or the new one, not a
// mixture.
void set_callbacks(const Callbacks& callbacks) {
  std::lock_guard<std::mutex> lock(g_cb_mutex);
  g_callbacks = callbacks;
}

// Returns a copy, so the caller can invoke a callback after the lock is released; a callback may
// then register a new set without deadlock. A copy taken earlier does not follow later changes.
Callbacks current_callbacks() {
  std::lock_guard<std::mutex> lock(g_cb_mutex);
  return g_callbacks;
}

}  // namespace assistsupl

extern "C" {

int create_log_file(int32_t which) {
  record_call(join("create_log_file", {num(which)}));
  return 0;
}

int destroy_log_file(int32_t which) {
  record_call(join("destroy_log_file", {num(which)}));
  return 0;
}

int cm_ksn_agps_init_permanent(void) {
  record_call("cm_ksn_agps_init_permanent");
  return 0;
}

int cm_ksn_agps_deinit_permanent(void) {
  record_call("cm_ksn_agps_deinit_permanent");
  return 0;
}

// The order matters: the callbacks are stored, the call is recorded, and then the control is
// started, so whatever that starts can already find the new set through current_callbacks. A null
// callback is accepted and replaces an earlier one.
int cm_agps_set_cb(agps_indication_cb_t cb_1111, agps_indication_cb_t cb_2222,
                   agps_requestor_cb_t requestor_cb, agps_indication_cb_t cb_4444,
                   agps_open_gps_cb_t open_gps_cb) {
  assistsupl::Callbacks cbs;
  cbs.cb_1111 = cb_1111;
  cbs.cb_2222 = cb_2222;
  cbs.requestor_cb = requestor_cb;
  cbs.cb_4444 = cb_4444;
  cbs.open_gps_cb = open_gps_cb;
  assistsupl::set_callbacks(cbs);
  // Records whether each callback is set, not its address, since addresses can differ from run to
  // run. With just the first and third given, the line ends in "1 0 1 0 0".
  auto set = [](const void* p) { return std::string(p ? "1" : "0"); };
  record_call(join("cm_agps_set_cb",
                   {set(reinterpret_cast<const void*>(cb_1111)), set(reinterpret_cast<const void*>(cb_2222)),
                    set(reinterpret_cast<const void*>(requestor_cb)),
                    set(reinterpret_cast<const void*>(cb_4444)),
                    set(reinterpret_cast<const void*>(open_gps_cb))}));
  assistsupl::start_control();
  return 0;
}

int cm_ksn_agps_init(const char* name, const char* address, int32_t port, int32_t tls) {
  record_call(join("cm_ksn_agps_init", {quoted(name), quoted(address), num(port), num(tls)}));
  return 0;
}

int cm_ksn_agps_deinit(void) {
  record_call("cm_ksn_agps_deinit");
  return 0;
}

int cm_ksn_agps_config(int32_t qop_hacc, int32_t qop_vacc, int32_t qop_mlage, int32_t qop_delay,
                       int32_t si_mode, int32_t set_id, uint8_t tmr_notify, uint8_t tmr_verify,
                       int32_t SUPL_CapabilityType, int32_t NI_enable, int32_t MOLR_positionType,
                       int32_t external_address_enable, const char* external_address,
                       int32_t MLC_number_enable, const char* MLC_number,
                       int32_t CustomPolicy_Enable, int32_t CustomPolicy_Type,
                       int32_t SUPL_SI_Req_Enable, int32_t SUPL_Enable, int32_t MOLR_Type,
                       int32_t gpsStatus, int32_t ni_iot, int32_t log_file_max_num,
                       int32_t simID_pref, int32_t Network_local_or_roaming, int32_t CA_enable) {
  // The 26 values are written without labels, in parameter order, so a reader of the record
  // depends on position; keep this list in step with the signature. The external address and the
  // MLC number are recorded even when their enable values are 0.
  record_call(join("cm_ksn_agps_config",
                   {num(qop_hacc), num(qop_vacc), num(qop_mlage), num(qop_delay), num(si_mode),
                    num(set_id), num(tmr_notify), num(tmr_verify), num(SUPL_CapabilityType),
                    num(NI_enable), num(MOLR_positionType), num(external_address_enable),
                    quoted(external_address), num(MLC_number_enable), quoted(MLC_number),
                    num(CustomPolicy_Enable), num(CustomPolicy_Type), num(SUPL_SI_Req_Enable),
                    num(SUPL_Enable), num(MOLR_Type), num(gpsStatus), num(ni_iot),
                    num(log_file_max_num), num(simID_pref), num(Network_local_or_roaming),
                    num(CA_enable)}));
  return 0;
}

int cm_ksn_agps_response(int32_t response) {
  record_call(join("cm_ksn_agps_response", {num(response)}));
  return 0;
}

int cm_ksn_agps_request_si(int32_t mode) {
  record_call(join("cm_ksn_agps_request_si", {num(mode)}));
  return 0;
}

int cm_ksn_agps_stop(void) {
  record_call("cm_ksn_agps_stop");
  return 0;
}

int cm_ksn_agps_update_cinfo(const char* imsi, const char* mccmnc, int32_t lac, int32_t cid) {
  record_call(join("cm_ksn_agps_update_cinfo", {quoted(imsi), quoted(mccmnc), num(lac), num(cid)}));
  return 0;
}

int cm_ksn_agps_ni_req(const uint8_t* data, int32_t size) {
  std::string hex;
  // Null data or a size of zero or less skips the loop and leaves the text empty.
  for (int32_t i = 0; data != nullptr && i < size; ++i) {
    // Room for two hex digits and the terminator; the fourth byte is spare.
    char b[4];
    std::snprintf(b, sizeof b, "%02x", data[i]);
    hex += b;
  }
  // The size is recorded as passed, even without data: bytes 0a ff with size 2 give "2 0aff",
  // while null data with size 5 gives "5 -". The dash keeps the second argument's place in the
  // line.
  record_call(join("cm_ksn_agps_ni_req", {num(size), hex.empty() ? "-" : hex}));
  return 0;
}

int cm_Emergency_Call_State(int32_t dialed) {
  record_call(join("cm_Emergency_Call_State", {num(dialed)}));
  return 0;
}

int cm_GPS_State(int32_t on) {
  record_call(join("cm_GPS_State", {num(on)}));
  return 0;
}

int cm_Sim_Status_Update(int32_t sim, int32_t status) {
  record_call(join("cm_Sim_Status_Update", {num(sim), num(status)}));
  return 0;
}

int cm_Call_State_Update(int32_t sim, int32_t state) {
  record_call(join("cm_Call_State_Update", {num(sim), num(state)}));
  return 0;
}

int cm_Network_Type_Update(int32_t sim, int32_t type) {
  record_call(join("cm_Network_Type_Update", {num(sim), num(type)}));
  return 0;
}

int cm_Location_Result_Update(agps_location_result_t result) {
  std::string line = "cm_Location_Result_Update";
  // The number of words comes from the struct's array, so the line is built in a loop instead of
  // through join's fixed list; the format is the same, with the words as signed decimals in array
  // order.
  for (int32_t w : result.word) line += " " + num(w);
  record_call(line);
  return 0;
}

int cm_nw_ipaddr_update(const char* address) {
  record_call(join("cm_nw_ipaddr_update", {quoted(address)}));
  return 0;
}

int cm_Network_Roaming_State_Update(int32_t sim, int32_t roaming) {
  record_call(join("cm_Network_Roaming_State_Update", {num(sim), num(roaming)}));
  return 0;
}

// Position alone tells the two numbers apart: bearer 1 with connected 0 is recorded as
// "cm_nw_current_data_conn_update 1 0".
int cm_nw_current_data_conn_update(int32_t bearer, int32_t connected) {
  record_call(join("cm_nw_current_data_conn_update", {num(bearer), num(connected)}));
  return 0;
}

}  // extern "C"
