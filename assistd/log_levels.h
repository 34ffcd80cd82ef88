// Platform log priorities used with ksn_agps_debug_printf.
#pragma once

enum agps_log_level {
  AGPS_LOG_DEBUG = 3,
  AGPS_LOG_INFO = 4,
  AGPS_LOG_WARN = 5,
  AGPS_LOG_ERROR = 6,
};
