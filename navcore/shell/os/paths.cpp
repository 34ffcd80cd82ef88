/*
 * Turns a path id into a path string, by indexing one constant table and letting a non-empty
 * environment variable win over the built-in value.
 */
#include "shell/os/paths.h"

#include <cstdlib>

namespace {

struct PathEntry {
  const char* env;
  const char* value;
};

// Indexed directly by ruk_path_id, so the rows must stay in the order of that enum:
// RUK_PATH_UPTIME is 11 and picks the twelfth row.
const PathEntry kPaths[RUK_PATH_COUNT] = {
    {"NAVCORE_PROP_SHARED", "/data/data/com.kestrion.qnav/sharefile/ruk.prop"},
    {"NAVCORE_PROP_SYSTEM", "/sbin/ruk.prop"},
    {"NAVCORE_DEV_DBG", "/dev/ttygserial"},
    {"NAVCORE_DEV_DSP", "/dev/cmbgps"},
    {"NAVCORE_DEV_GPS", "/dev/gps"},
    {"NAVCORE_HRZ_DIR", "/data/misc/"},
    {"NAVCORE_QAS_FILE", "/data/misc/QAS.DAT"},
    {"NAVCORE_QAS_TMP_FILE", "/data/misc/QASTMP.DAT"},
    {"NAVCORE_NV_FILE", "/data/misc/dudove.dat"},
    {"NAVCORE_DEBUG_LOG", "/data/misc/gpsdebug.log"},
    {"NAVCORE_DSP_DEBUG_LOG", "/data/misc/DSPdebug.log"},
    {"NAVCORE_UPTIME", "/proc/uptime"},
    {"NAVCORE_FM_STATUS", "/proc/fm"},
    {"NAVCORE_FM_DEV", "/dev/fm"},
    {"NAVCORE_SUPL_PEER", "/data/ruk2supl"},
    {"NAVCORE_SUPL_OWN", "/data/profile2ruk"},
};

}  // namespace

const char* ruk_path_default(ruk_path_id id) {
  if (id < 0 || id >= RUK_PATH_COUNT) return "";
  return kPaths[id].value;
}

const char* ruk_path(ruk_path_id id) {
  if (id < 0 || id >= RUK_PATH_COUNT) return "";
  // The pointer returned may be the environment's own storage, which a later change of that
  // variable can invalidate.
  const char* v = std::getenv(kPaths[id].env);
  return (v != nullptr && *v != '\0') ? v : kPaths[id].value;
}
