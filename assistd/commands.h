// Command records from the client: reading one, and dispatching it to the
// SUPL client library. Main thread only.
#pragma once

#include <cstdint>

enum agps_cmd : uint32_t {
  AGPS_CMD_UNKNOWN = 0,
  AGPS_CMD_ENABLE = 1,
  AGPS_CMD_DISABLE = 2,
  AGPS_CMD_CONFIG = 3,
  AGPS_CMD_RESP = 4,
  AGPS_CMD_INFORM = 10,
  AGPS_CMD_SIMA = 11,
  AGPS_CMD_SIMB = 12,
  AGPS_CMD_STOP = 13,
  AGPS_CMD_CELLINFO = 14,
  AGPS_CMD_NI_REQ = 15,
  AGPS_CMD_CREATE_LOG_FILE = 16,
  AGPS_CMD_DESTROY_LOG_FILE = 17,
  AGPS_CMD_NOOP = 18,
  AGPS_CMD_IGNORE = 19,
  AGPS_CMD_EMERGENCY_CALL_DIALED = 21,
  AGPS_CMD_EMERGENCY_CALL_ENDED = 22,
  AGPS_CMD_GPS_STATE_ON = 23,
  AGPS_CMD_GPS_STATE_OFF = 24,
  AGPS_CMD_CREATE_LOG_FILE_1 = 25,
  AGPS_CMD_DESTROY_LOG_FILE_1 = 26,
  AGPS_CMD_SIM_1_UPDATE = 27,
  AGPS_CMD_SIM_2_UPDATE = 28,
  AGPS_CMD_SIM_1_CALL_STATE_UPDATE = 29,
  AGPS_CMD_SIM_2_CALL_STATE_UPDATE = 30,
  AGPS_CMD_SIM_1_NW_TYPE_UPDATE = 31,
  AGPS_CMD_SIM_2_NW_TYPE_UPDATE = 32,
  AGPS_CMD_LOCATION_RESULT_UPDATE = 33,
  AGPS_CMD_NW_IPADDR_UPDATE = 34,
  AGPS_CMD_NW_SIM1_ROAMING_STATE_UPDATE = 35,
  AGPS_CMD_NW_SIM2_ROAMING_STATE_UPDATE = 36,
  AGPS_CMD_SIM1_DATA_CONN_UPDATE = 37,
  AGPS_CMD_SIM2_DATA_CONN_UPDATE = 38,
  AGPS_CMD_WIFI_DATA_CONN_UPDATE = 39,
  AGPS_CMD_DISABLE_NILR = 40,
  AGPS_CMD_ENABLE_NILR = 41,
};

// Reads one command from the client fd (after a 100 ms pause, so that a tail
// sent with its header has arrived) and handles it. A failed header read is
// handled as AGPS_CMD_UNKNOWN, which drops the client.
void socket_msg_read(int fd);

// Handles one command whose 20-byte header is raw; its tail, if any, is read
// from fd.
void handle_command(int fd, const uint8_t* raw);
