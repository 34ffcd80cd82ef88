// Command records through the real daemon: the log lines and the library
// calls each code makes.
#include "daemon_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace assistd_test;

namespace {

LogLine D(const std::string& t) { return {3, t}; }
LogLine named(int code, const std::string& name) {
  return D("assistd socket_msg_read: (" + std::to_string(code) + ") --> " + name + "\r\n");
}
LogLine named_blank(int code, const std::string& name) {
  return D("assistd socket_msg_read: (" + std::to_string(code) + ") --> " + name + " \r\n");
}
LogLine out_of_bound(int code) {
  return {6, "assistd socket_msg_read error!! out of bound (" + std::to_string(code) + ")\r\n"};
}

struct Case {
  std::string label;
  std::string bytes;
  std::vector<LogLine> logs;
  std::vector<std::string> calls;
};

void run_cases(const std::vector<Case>& cases) {
  Daemon d;
  d.start();
  Client c = d.connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Daemon::Effect e = d.run(c, k.bytes);
    EXPECT_EQ(e.logs, k.logs);
    EXPECT_EQ(e.calls, k.calls);
  }
  EXPECT_TRUE(d.alive());
}

}  // namespace

TEST(AssistdCommands, SimpleCodesCallTheLibrary) {
  run_cases({
      {"disable", record(2), {named(2, "AGPS_CMD_DISABLE")}, {"cm_ksn_agps_deinit"}},
      {"resp", record(4, 7), {named(4, "AGPS_CMD_RESP"), D("=> agps response: resp(7)")}, {"cm_ksn_agps_response 7"}},
      {"stop", record(13), {}, {"cm_ksn_agps_stop"}},
      {"create log", record(16), {}, {"create_log_file 0"}},
      {"destroy log", record(17), {}, {"destroy_log_file 0"}},
      {"noop", record(18, 5, 5, 5, 5), {}, {}},
      {"ignore", record(19, 5, 5, 5, 5), {}, {}},
      {"emergency dialed", record(21), {D("assistd socket_msg_read: --> AGPS_CMD_EMERGENCY_CALL_DIALED")},
       {"cm_Emergency_Call_State 1"}},
      {"emergency ended", record(22), {D("assistd socket_msg_read: --> AGPS_CMD_EMERGENCY_CALL_ENDED")},
       {"cm_Emergency_Call_State 0"}},
      {"gps on", record(23), {}, {"cm_GPS_State 1"}},
      {"gps off", record(24), {}, {"cm_GPS_State 0"}},
      {"create log 1", record(25), {}, {"create_log_file 1"}},
      {"destroy log 1", record(26), {}, {"destroy_log_file 1"}},
      {"sim 1", record(27, 5), {named(27, "AGPS_CMD_SIM_1_UPDATE"), D("=> assistd SIM_Status_1 = 5")},
       {"cm_Sim_Status_Update 1 5"}},
      {"sim 2", record(28, -3), {named(28, "AGPS_CMD_SIM_2_UPDATE"), D("=> assistd SIM_Status_2 = -3")},
       {"cm_Sim_Status_Update 2 -3"}},
      {"call 1", record(29, 2),
       {named(29, "AGPS_CMD_SIM_1_CALL_STATE_UPDATE"), D("=> assistd SIM_1_CALL_STATE = 2")},
       {"cm_Call_State_Update 1 2"}},
      {"call 2", record(30, 1),
       {named(30, "AGPS_CMD_SIM_2_CALL_STATE_UPDATE"), D("=> assistd SIM_2_CALL_STATE = 1")},
       {"cm_Call_State_Update 2 1"}},
      {"nw type 1", record(31, 1),
       {named(31, "AGPS_CMD_SIM_1_NW_TYPE_UPDATE"), D("=> assistd SIM_1_NW_TYPE = 1 [3G(1), 2G(0)]")},
       {"cm_Network_Type_Update 1 1"}},
      {"nw type 2", record(32, 0),
       {named(32, "AGPS_CMD_SIM_2_NW_TYPE_UPDATE"), D("=> assistd SIM_2_NW_TYPE = 0 [3G(1), 2G(0)]")},
       {"cm_Network_Type_Update 2 0"}},
      {"roaming 1", record(35, 1),
       {named_blank(35, "AGPS_CMD_NW_SIM1_ROAMING_STATE_UPDATE"), D("=> assistd SIM_1_isRoaming = 1")},
       {"cm_Network_Roaming_State_Update 1 1"}},
      {"roaming 2", record(36, 0),
       {named_blank(36, "AGPS_CMD_NW_SIM2_ROAMING_STATE_UPDATE"), D("=> assistd SIM_2_isRoaming = 0")},
       {"cm_Network_Roaming_State_Update 2 0"}},
      {"data 1", record(37, 1),
       {named_blank(37, "AGPS_CMD_SIM1_DATA_CONN_UPDATE"),
        D("=> assistd sim1_data_conn = 1 [CONNECTED(1),DISCONNECTED(0)]")},
       {"cm_nw_current_data_conn_update 1 1"}},
      {"data 2", record(38, 0),
       {named_blank(38, "AGPS_CMD_SIM2_DATA_CONN_UPDATE"),
        D("=> assistd sim2_data_conn = 0 [CONNECTED(1),DISCONNECTED(0)]")},
       {"cm_nw_current_data_conn_update 2 0"}},
      {"wifi", record(39, 1),
       {named_blank(39, "AGPS_CMD_WIFI_DATA_CONN_UPDATE"),
        D("=> assistd wifi_data_conn = 1 [CONNECTED(1),DISCONNECTED(0)]")},
       {"cm_nw_current_data_conn_update 3 1"}},
      {"disable nilr", record(40), {named(40, "AGPS_CMD_DISABLE_NILR")}, {"cm_ksn_agps_deinit_permanent"}},
      {"enable nilr", record(41), {named(41, "AGPS_CMD_ENABLE_NILR")},
       {"cm_ksn_agps_init_permanent", "cm_agps_set_cb 1 1 1 1 1"}},
  });
}

TEST(AssistdCommands, OutOfBoundCodesOnlyLog) {
  std::vector<Case> cases;
  for (int code : {5, 6, 7, 8, 9, 20, 42, -1, 2147483647, -2147483647 - 1}) {
    cases.push_back({"code " + std::to_string(code), record(code, 1, 2, 3, 4), {out_of_bound(code)}, {}});
  }
  run_cases(cases);
}

TEST(AssistdCommands, InformAndSiRequests) {
  run_cases({
      {"inform 1", record(10, 1),
       {D("assistd msg_read: (10) --> AGPS_CMD_INFORM\r\n"), D("inform: 1"), {5, "no such inform type!!"}}, {}},
      {"inform 5", record(10, 5),
       {D("assistd msg_read: (10) --> AGPS_CMD_INFORM\r\n"), D("inform: 5"), {5, "no such inform type!!"}}, {}},
      {"sima disabled", record(11),
       {named(11, "AGPS_CMD_SIMA"),
        D("assistd AGPS not enabled, ignore cm_ksn_agps_request_si(AGPS_SUPL_MODE_SIMA)\r\n")},
       {}},
      {"simb disabled", record(12),
       {named(12, "AGPS_CMD_SIMB"),
        D("assistd AGPS not enabled, ignore cm_ksn_agps_request_si(AGPS_SUPL_MODE_SIMB)\r\n")},
       {}},
  });
}

TEST(AssistdCommands, SiRequestsWhileAgpsEnabled) {
  Daemon d;
  d.start();
  Client c = d.connect();
  ASSERT_EQ(d.control("enabled\n1"), "ok\n");
  Daemon::Effect a = d.run(c, record(11));
  EXPECT_EQ(a.logs, (std::vector<LogLine>{named(11, "AGPS_CMD_SIMA")}));
  EXPECT_EQ(a.calls, (std::vector<std::string>{"cm_ksn_agps_request_si 0"}));
  Daemon::Effect b = d.run(c, record(12));
  EXPECT_EQ(b.calls, (std::vector<std::string>{"cm_ksn_agps_request_si 1"}));
}

TEST(AssistdCommands, TextTailsAreBoundedAndStayInStep) {
  const std::string n40(40, 'n'), a32(32, 'a'), n32(32, 'n');
  std::string ni300;
  for (int i = 0; i < 300; ++i) ni300 += static_cast<char>(i & 0xff);
  std::vector<LogLine> ni_logs = {named(15, "AGPS_CMD_NI_REQ"), D("=> agps ni req: data_sz(300)")};
  std::string ni_hex;
  for (int i = 0; i < 256; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", i);
    ni_hex += b;
    ni_logs.push_back(D(std::to_string(i) + ":0x" + [&] {
      char h[8];
      std::snprintf(h, sizeof h, "%x", i);
      return std::string(h);
    }()));
  }
  std::string location = record(33);
  std::string location_call = "cm_Location_Result_Update";
  for (int i = 0; i < 12; ++i) {
    int32_t w = (i % 2 ? -1 : 1) * (i * 1000003 + 7);
    location += le32(w);
    location_call += " " + std::to_string(w);
  }
  run_cases({
      {"enable", record(1, 1, 7275, 4, 11) + "abcd" + "10.0.0.1:72",
       {named(1, "AGPS_CMD_ENABLE"), D("=> agps profile: tls(1) port(7275) name_len(4) addr_len(11)"),
        D("=> name(abcd) addr(10.0.0.1:72)")},
       {"cm_ksn_agps_init \"abcd\" \"10.0.0.1:72\" 7275 1", "cm_agps_set_cb 1 1 1 1 1"}},
      {"enable over-long name, full address", record(1, 0, 1, 40, 32) + n40 + a32,
       {named(1, "AGPS_CMD_ENABLE"), D("=> agps profile: tls(0) port(1) name_len(40) addr_len(32)"),
        D("=> name(" + n32 + ") addr(" + a32 + ")")},
       {"cm_ksn_agps_init \"" + n32 + "\" \"" + a32 + "\" 1 0", "cm_agps_set_cb 1 1 1 1 1"}},
      {"enable negative lengths", record(1, 0, 2, -5, 0),
       {named(1, "AGPS_CMD_ENABLE"), D("=> agps profile: tls(0) port(2) name_len(-5) addr_len(0)"),
        D("=> name() addr()")},
       {"cm_ksn_agps_init \"\" \"\" 2 0", "cm_agps_set_cb 1 1 1 1 1"}},
      {"cellinfo", record(14, 0x1234, 0xabcd, 15, 6) + "001010123456789" + "310260",
       {named(14, "AGPS_CMD_CELLINFO"), D("=> agps cellinfo: lac(0x1234) cid(0xabcd) imsi_len(0xf) mccmnc(0x6)"),
        D("=> imsi(001010123456789) mccmnc(310260)")},
       {"cm_ksn_agps_update_cinfo \"001010123456789\" \"310260\" 4660 43981"}},
      {"ni request", record(15, 3) + std::string("\x01\xff\x80", 3),
       {named(15, "AGPS_CMD_NI_REQ"), D("=> agps ni req: data_sz(3)"), D("0:0x1"), D("1:0xff"), D("2:0x80")},
       {"cm_ksn_agps_ni_req 3 01ff80"}},
      {"ni request empty", record(15, 0), {named(15, "AGPS_CMD_NI_REQ"), D("=> agps ni req: data_sz(0)")},
       {"cm_ksn_agps_ni_req 0 -"}},
      {"ni request negative", record(15, -7), {named(15, "AGPS_CMD_NI_REQ"), D("=> agps ni req: data_sz(-7)")},
       {"cm_ksn_agps_ni_req 0 -"}},
      {"ni request over-long", record(15, 300) + ni300, ni_logs, {"cm_ksn_agps_ni_req 256 " + ni_hex}},
      {"location", location, {named(33, "AGPS_CMD_LOCATION_RESULT_UPDATE")}, {location_call}},
      {"ip address", record(34, 11) + "192.168.1.1",
       {named_blank(34, "AGPS_CMD_NW_IPADDR_UPDATE"), D("=> assistd network IP address = 192.168.1.1 ")},
       {"cm_nw_ipaddr_update \"192.168.1.1\""}},
      {"ip address over-long", record(34, 39) + "fe80:0000:0000:0000:0202:b3ff:fe1e:8329",
       {named_blank(34, "AGPS_CMD_NW_IPADDR_UPDATE"), D("=> assistd network IP address = fe80:0000:0000:0 ")},
       {"cm_nw_ipaddr_update \"fe80:0000:0000:0\""}},
  });
}

TEST(AssistdCommands, ShortTailLeavesZeroFill) {
  Daemon d;
  d.start();
  Client c = d.connect();
  size_t calls = d.calls().size();
  // Only 4 of the name's 10 bytes and none of the address arrive; a 4-byte
  // NI request delivers 2 bytes.
  ASSERT_TRUE(c.send(record(1, 0, 9, 10, 5) + "abcd"));
  ASSERT_TRUE(d.wait_call_count(calls + 2));
  ASSERT_TRUE(c.send(record(15, 4) + std::string("\x07\x08", 2)));
  ASSERT_TRUE(d.wait_call_count(calls + 3));
  std::vector<std::string> all = d.calls();
  EXPECT_EQ(all[calls], "cm_ksn_agps_init \"abcd\" \"\" 9 0");
  EXPECT_EQ(all[calls + 2], "cm_ksn_agps_ni_req 4 07080000");
}

namespace {

std::string config_header(int16_t si_mode, int16_t set_id, int16_t hacc, int16_t vacc, int16_t mlage,
                          int16_t delay, int16_t notify, int16_t verify) {
  return le32(3) + le16(si_mode) + le16(set_id) + le16(hacc) + le16(vacc) + le16(mlage) + le16(delay) +
         le16(notify) + le16(verify);
}

std::string config_ext(const std::vector<int16_t>& shorts, const std::vector<int32_t>& ints) {
  std::string s;
  for (int16_t v : shorts) s += le16(v);
  for (int32_t v : ints) s += le32(v);
  return s;
}

std::vector<LogLine> config_logs(const std::string& f, const std::string& e1, const std::string& e2,
                                 const std::string& p, const std::string& g, const std::string& n) {
  return {named(3, "AGPS_CMD_CONFIG"),
          D("=> agps config: " + f),
          D("=> agps config extension: " + e1),
          D("=> agps config extension:  " + e2),
          D("=> agps config: " + p + ":REJECT NEW(0),ACCEPT+QUEUE(1),ACCEPT+ABORT(2)"),
          D("=> agps config: " + g),
          D("=> agps config: " + n)};
}

}  // namespace

TEST(AssistdCommands, ConfigPassesItsTwentySixValues) {
  // Extension: NI_enable, MOLR_positionType, external_address_enable,
  // MLC_number_enable; then lengths, SUPL_CapabilityType, CustomPolicy_Enable,
  // CustomPolicy_Type, SUPL_SI_Req_Enable, SUPL_Enable, MOLR_Type, gpsStatus,
  // ni_iot, log_file_max_num, simID_pref, Network_local_or_roaming, CA_enable.
  const std::string first = config_header(1, 2, -3, 4, 5, 6, 300, -1) +
                            config_ext({1, 2, 1, 0}, {9, 4, 0, 1, 2, 1, 1, 3, 1, 0, 5, 2, 1, 0}) + "ext.addr1" +
                            "1234";
  const std::string second = config_header(0, 0, 0, 0, 0, 0, 0, 0) +
                             config_ext({0, 0, 0, 1}, {0, 0, 2147483647, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  run_cases({
      {"full", first,
       config_logs("si_mode(1), set_id(2), qop_hacc(-3), qop_vacc(4), qop_mlage(5), qop_delay(6), "
                   "tmr_notify(300), tmr_verify(-1)",
                   "NI_enable(1), MOLR_positionType(2), external_address_enable(1), external_address(ext.addr1)",
                   "MLC_number_enable(0), MLC_number(1234), SUPL_CapabilityType(1)",
                   "CustomPolicy_Enable(1), CustomPolicy_Type(2)",
                   "gpsStatus(1), SUPL_Enable(1), SUPL_SI_Req_Enable(1), MOLR_Type(3)",
                   "ni_iot(0), log_file_max_num(5), simID_pref(2), Network_local_or_roaming(1), CA_enable(0)"),
       {"cm_ksn_agps_config -3 4 5 6 1 2 44 255 1 1 2 1 \"ext.addr1\" 0 \"1234\" 1 2 1 1 3 1 0 5 2 1 0"}},
      {"empty texts, largest capability", second,
       config_logs("si_mode(0), set_id(0), qop_hacc(0), qop_vacc(0), qop_mlage(0), qop_delay(0), "
                   "tmr_notify(0), tmr_verify(0)",
                   "NI_enable(0), MOLR_positionType(0), external_address_enable(0), external_address()",
                   "MLC_number_enable(1), MLC_number(), SUPL_CapabilityType(-2147483648)",
                   "CustomPolicy_Enable(0), CustomPolicy_Type(0)",
                   "gpsStatus(0), SUPL_Enable(0), SUPL_SI_Req_Enable(0), MOLR_Type(0)",
                   "ni_iot(0), log_file_max_num(0), simID_pref(0), Network_local_or_roaming(0), CA_enable(1)"),
       {"cm_ksn_agps_config 0 0 0 0 0 0 0 0 -2147483648 0 0 0 \"\" 1 \"\" 0 0 0 0 0 0 0 0 0 0 1"}},
  });
}

TEST(AssistdCommands, ConfigExtensionKeepsBytesThatDoNotArrive) {
  Daemon d;
  d.start();
  Client c = d.connect();
  const std::string full = config_header(1, 1, 1, 1, 1, 1, 1, 1) +
                           config_ext({1, 2, 3, 4}, {0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
  d.run(c, full);
  size_t calls = d.calls().size();
  // Only the first 16 bytes of the next extension arrive.
  ASSERT_TRUE(c.send(config_header(2, 2, 2, 2, 2, 2, 2, 2) + config_ext({5, 6, 7, 8}, {0, 0})));
  ASSERT_TRUE(d.wait_call_count(calls + 1));
  EXPECT_EQ(d.calls()[calls],
            "cm_ksn_agps_config 2 2 2 2 2 2 2 2 11 5 6 7 \"\" 8 \"\" 11 12 13 14 15 16 17 18 19 20 21");
}
