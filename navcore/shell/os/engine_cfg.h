// The two records the process shell fills and the engine start copies: the
// engine's initialisation record and the port and file configuration.
#pragma once

#include <cstdint>

#include "fw_config.h"

constexpr int RUK_PORT_NAME_LEN = 30;  // at most 29 characters and the NUL
constexpr int RUK_PORT_MAX_UIDS = 8;

struct ruk_init_cfg {
  uint32_t option1;         // 1
  uint32_t option2;         // 0
  uint32_t option3;         // 16
  uint16_t setting16;       // 100
  int8_t osc_type;          // calibration, else -1
  uint16_t osc_ppb;         // calibration, else 500
  uint32_t osc_hz;          // calibration, else 26000000
  uint32_t baud;            // chip-link baud rate, 115200
  uint32_t fix_interval;    // ms, 1000
  uint8_t lna_mode;         // calibration, else 0
  uint32_t chip_version;    // from the transport device, else 0
  uint32_t chip_type;       // RUK_CHIP_TYPE when the device answered, else 0
};

// Debug output modes (debug.dbg2file): 1 debug file, 2 chip input hex dump,
// 3 every sink line to the progress log.
enum { RUK_DBG_OFF = 0, RUK_DBG_FILE = 1, RUK_DBG_HEXDUMP = 2, RUK_DBG_PROGRESS = 3 };

struct ruk_port_cfg {
  uint32_t hrz_enabled;
  uint8_t dbg_mode;
  char nv_file[RUK_PORT_NAME_LEN];
  char dbg_file[RUK_PORT_NAME_LEN];
  char dsp_dbg_file[RUK_PORT_NAME_LEN];
  char dev_dsp[RUK_PORT_NAME_LEN];
  char dev_gps[RUK_PORT_NAME_LEN];
  char dev_dbg[RUK_PORT_NAME_LEN];
  char hrz_path[RUK_PORT_NAME_LEN];
  char qas_file[RUK_PORT_NAME_LEN];
  char qas_tmp_file[RUK_PORT_NAME_LEN];
  uint8_t pksn_conn;        // 1 TCP port, 2 serial line, 0 none
  uint32_t socket_port;
  char socket_addr[RUK_PORT_NAME_LEN];  // local address of the TCP server
  uint32_t socket_idle_s;               // idle time-out of a client (0: none)
  uint8_t socket_uid_count;             // uids allowed to connect
  uint32_t socket_uids[RUK_PORT_MAX_UIDS];
};

// Type code of the one supported chip, stored when the version request works
// (it comes with the firmware configuration).
constexpr uint32_t RUK_CHIP_TYPE = fw_config::CHIP_TYPE;
