#include "shell/host/pksn_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/pksn_cmd.h"
#include "shell/host/pksn_input.h"
#include "shell/host/supl_link.h"
#include "shell/os/nmea_checksum.h"

namespace {

struct pksn_command {
  uint16_t number;
  pksn_handler run;
};

// Sorted by number.
const pksn_command kTable[] = {
    {0, pksn_cmd_noop_ack},       {101, pksn_cmd_restart},       {102, pksn_cmd_restart},
    {103, pksn_cmd_restart},      {104, pksn_cmd_restart},       {105, pksn_cmd_restart},
    {106, pksn_cmd_restart},      {171, pksn_cmd_reg_write},     {220, pksn_cmd_fix_interval},
    {223, pksn_cmd_power_cfg},    {225, pksn_cmd_power_cfg},     {229, pksn_cmd_query_doppler},
    {243, pksn_cmd_record_305},   {244, pksn_cmd_record_305},    {250, pksn_cmd_noop_ack},
    {286, pksn_cmd_chip_option},  {290, pksn_cmd_assist_record}, {291, pksn_cmd_power},
    {292, pksn_cmd_assist_record}, {299, pksn_cmd_link_check},   {301, pksn_cmd_dgps_mode},
    {304, pksn_cmd_sv_exclude},   {313, pksn_cmd_sbas_switch},   {316, pksn_cmd_nav_setting4},
    {318, pksn_cmd_sbas_prn},     {335, pksn_cmd_rtc},           {393, pksn_cmd_debug_gate},
    {397, pksn_cmd_host_time_aid}, {485, pksn_cmd_assist_record}, {486, pksn_cmd_assist_record},
    {487, pksn_cmd_assist_record}, {488, pksn_cmd_assist_record}, {601, pksn_cmd_query_register},
    {605, pksn_cmd_query_version}, {665, pksn_cmd_query_weights}, {666, pksn_cmd_query_in_use},
    {710, pksn_cmd_assist_record}, {711, pksn_cmd_assist_record}, {712, pksn_cmd_assist_record},
    {713, pksn_cmd_assist_record}, {714, pksn_cmd_assist_record}, {715, pksn_cmd_assist_record},
    {716, pksn_cmd_assist_record}, {717, pksn_cmd_assist_record}, {718, pksn_cmd_assist_record},
    {719, pksn_cmd_assist_record}, {720, pksn_cmd_assist_record}, {721, pksn_cmd_orbit_pred},
    {725, pksn_cmd_assist_record}, {740, pksn_cmd_ref_time},     {741, pksn_cmd_ref_pos},
    {777, pksn_cmd_osc_mode},     {810, pksn_cmd_test},          {811, pksn_cmd_test},
    {817, pksn_cmd_test},         {818, pksn_cmd_test},          {823, pksn_cmd_block},
    {836, pksn_cmd_test},         {837, pksn_cmd_test},
};

// Source of the command the table is running on this thread: replies of a
// SUPL command go back to the peer as well.
thread_local int t_source = PKSN_SRC_PORT;

}  // namespace

int pksn_dispatch(const double fields[PKSN_FIELDS], int source) {
  const pksn_args a{fields, source};
  const uint16_t number = a.command();
  size_t lo = 0, hi = sizeof(kTable) / sizeof(kTable[0]);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kTable[mid].number < number) lo = mid + 1;
    else hi = mid;
  }
  if (lo == sizeof(kTable) / sizeof(kTable[0]) || kTable[lo].number != number) return -1;
  t_source = source;
  kTable[lo].run(a);
  t_source = PKSN_SRC_PORT;
  return 0;
}

float pksn_args::fl(int i) const { return static_cast<float>(d(i)); }

uint32_t pksn_args::u32(int i) const {
  const double v = d(i);
  if (!(v > 0.0)) return 0;  // negative, zero and NaN
  // The low 32 bits of the whole part, for any magnitude.
  return static_cast<uint32_t>(std::fmod(std::trunc(v), 4294967296.0));
}

int32_t pksn_args::i32(int i) const {
  const double v = d(i);
  if (std::isnan(v)) return 0;
  const double w = std::fmod(std::trunc(v), 4294967296.0);  // -2^32 < w < 2^32
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(w)));
}

int pksn_post_sentence(const char* sentence) {
  char buf[256] = {};
  std::strncpy(buf, sentence, sizeof(buf) - 1);
  ruk_set_param(40, buf);
  if (t_source == PKSN_SRC_SUPL) supl_send_sentence(buf);
  return 0;
}

int pksn_post_reply(const char* text) {
  char buf[256] = {};
  std::snprintf(buf, sizeof(buf) - 6, "$%s", text);
  nmea_append_checksum(buf, sizeof(buf));
  ruk_set_param(40, buf);
  if (t_source == PKSN_SRC_SUPL) supl_send_sentence(buf);
  return 0;
}

int pksn_ack(unsigned command, int flag) {
  char text[32];
  std::snprintf(text, sizeof(text), "PKSN001,%03u,%d", command % 1000u, flag);
  return pksn_post_reply(text);
}

void pksn_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void pksn_put32(uint8_t* p, uint32_t v) { ruk_put_le32(p, v); }
void pksn_put_f32(uint8_t* p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  ruk_put_le32(p, u);
}
void pksn_put_f64(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  ruk_put_le32(p, static_cast<uint32_t>(u));
  ruk_put_le32(p + 4, static_cast<uint32_t>(u >> 32));
}
