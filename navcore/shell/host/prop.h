// Settings of the process, read from the property file ruk.prop: lines of
// key '=' value; '#' starts a comment line. Defaults are built in; lines of
// the file overwrite single settings. Not thread-safe: loaded once by main
// before any thread starts, read-only afterwards.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int RUK_CFG_NAME_LEN = 32;   // text settings: at most 31 characters
constexpr int RUK_CFG_QAS_LEN = 30;    // orbit-prediction file names
constexpr int RUK_PROP_LINE_LEN = 512; // line buffer; lines of at most 511 characters
constexpr int RUK_CFG_MAX_UIDS = 8;    // allowed command-port uids

enum { RUK_PKSN_CONN_SOCKET = 1, RUK_PKSN_CONN_SERIAL = 2 };

struct ruk_config {
  int32_t init_speed;
  int32_t link_speed;
  int32_t debug_nmea;
  int32_t debug_ruk;        // bit 0x1000 suppresses the '0' notice to the parent
  int32_t pksn_conn;        // RUK_PKSN_CONN_SOCKET or RUK_PKSN_CONN_SERIAL
  int32_t socket_port;
  char dev_dbg[RUK_CFG_NAME_LEN];
  char dev_dsp[RUK_CFG_NAME_LEN];
  char dev_gps[RUK_CFG_NAME_LEN];
  char hrz_path[RUK_CFG_NAME_LEN];
  char qas_file[RUK_CFG_QAS_LEN];
  char qas_tmp_file[RUK_CFG_QAS_LEN];
  int32_t delay_reset_dsp;
  int32_t nmea2file;
  int32_t dbg2file;
  int32_t unused[2];
  int32_t timeout_init;
  int32_t timeout_monitor;
  int32_t timeout_wakeup;
  int32_t timeout_sleep;
  int32_t timeout_pwroff;
  int32_t timeout_ttff;
  int32_t QAS_enabled;
  int32_t HRZ_enabled;
  int32_t SUPL_enabled;
  int32_t SUPLSI_enabled;
  int32_t QAS_priority;
  int32_t HRZ_priority;
  int32_t SUPL_priority;
  int32_t AVAILIABLE_AGE;
  int32_t RTC_DRIFT;
  int32_t TIME_INTERVAL;
  // Local address the TCP command server binds (key pksn.socket.addr);
  // the loopback address unless set explicitly.
  char socket_addr[RUK_CFG_NAME_LEN];
  // Seconds without a byte from the command client before it is dropped
  // (key pksn.socket.idle; 0 never drops it).
  int32_t socket_idle;
  // Uids whose sockets may connect to the command port (key
  // pksn.socket.uids, decimal uids separated by commas).
  uint32_t socket_uids[RUK_CFG_MAX_UIDS];
  int32_t socket_uid_count;
  // Uid whose datagrams the SUPL link takes (key supl.peer.uid); -1, the
  // default, is navcore's own.
  int32_t supl_peer_uid;
};

// The process-wide settings record.
extern ruk_config g_ruk_config;

// Fills `config` with the built-in defaults (device and file names from the
// path table; a name too long for its field keeps the built-in one, logged).
void ruk_config_defaults(ruk_config* config);

// Loads the property file into `config` (which holds the defaults): the shared
// copy, else the system copy. Logs the source and every setting. Returns 0
// when one file was read to its end, -1 when neither was.
int ruk_utl_load_property(ruk_config* config);

// Reads one property file into `config`. Returns 0 at end of file, -1 when the
// file can't be opened or a line is malformed (lines before it stay applied).
int read_prop(ruk_config* config, const char* path);
// Reads the lines of an open file as read_prop does (the rest of a line
// longer than the buffer is skipped); 0 at end of file, -1 at the first
// malformed line or a read error. The stream stays open.
int read_prop_stream(ruk_config* config, FILE* f);

// Splits one line (NUL-terminated, in a buffer of RUK_PROP_LINE_LEN bytes; a
// line feed may be appended in place). On success returns 0 and sets *key and
// *value to point into the line (both null for a comment); -1 when malformed.
int get_prop(char* line, char** key, char** value);

// Applies one key; unknown keys and unacceptable values are ignored. Always 0.
int ruk_set_prop(ruk_config* config, const char* key, const char* value);

// Decimal and hexadecimal conversions as the platform's atoi and strtol(16)
// give them on the 32-bit target (results saturate at the int32 range).
int32_t ruk_atoi32(const char* text);
int32_t ruk_strtol16_32(const char* text);
