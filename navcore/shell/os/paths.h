// The one table of device and file paths navcore uses. Each entry has its
// built-in value and may be replaced, for tests and for running on a host, by
// the environment variable named in the table (read at every call, so set it
// before the process or the threads that use it start).
#pragma once

enum ruk_path_id {
  RUK_PATH_PROP_SHARED,   // NAVCORE_PROP_SHARED  /data/data/com.kestrion.qnav/sharefile/ruk.prop
  RUK_PATH_PROP_SYSTEM,   // NAVCORE_PROP_SYSTEM  /sbin/ruk.prop
  RUK_PATH_DEV_DBG,       // NAVCORE_DEV_DBG      /dev/ttygserial (default of pksn.serial.dev)
  RUK_PATH_DEV_DSP,       // NAVCORE_DEV_DSP      /dev/cmbgps (default of dev.dsp)
  RUK_PATH_DEV_GPS,       // NAVCORE_DEV_GPS      /dev/gps (default of dev.gps)
  RUK_PATH_HRZ_DIR,       // NAVCORE_HRZ_DIR      /data/misc/ (default of hrz.path)
  RUK_PATH_QAS_FILE,      // NAVCORE_QAS_FILE     /data/misc/QAS.DAT
  RUK_PATH_QAS_TMP_FILE,  // NAVCORE_QAS_TMP_FILE /data/misc/QASTMP.DAT
  RUK_PATH_NV_FILE,       // NAVCORE_NV_FILE      /data/misc/dudove.dat
  RUK_PATH_DEBUG_LOG,     // NAVCORE_DEBUG_LOG    /data/misc/gpsdebug.log
  RUK_PATH_DSP_DEBUG_LOG, // NAVCORE_DSP_DEBUG_LOG /data/misc/DSPdebug.log
  RUK_PATH_UPTIME,        // NAVCORE_UPTIME       /proc/uptime
  RUK_PATH_FM_STATUS,     // NAVCORE_FM_STATUS    /proc/fm
  RUK_PATH_FM_DEV,        // NAVCORE_FM_DEV       /dev/fm
  RUK_PATH_SUPL_PEER,     // NAVCORE_SUPL_PEER    /data/ruk2supl
  RUK_PATH_SUPL_OWN,      // NAVCORE_SUPL_OWN     /data/profile2ruk
  RUK_PATH_COUNT
};

// The path of an entry: the override when its variable is set and not empty,
// else the built-in value. Never null. Returns "" for an unknown id.
const char* ruk_path(ruk_path_id id);

// The built-in value of an entry, ignoring any override.
const char* ruk_path_default(ruk_path_id id);
