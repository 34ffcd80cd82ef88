// The engine's status records for the AGPS manager. Kind 5 is the
// measurement list: the measurement report of the last epoch.
#include "solution/agps/agpsmgr.h"
#include "solution/meas_report.h"

static_assert(AGPS_MEAS_LIST_LEN == MEAS_REPORT_LEN, "the list is the measurement report");

int Core_Get_Report_Data(int kind, uint8_t* out) {
  if (out == nullptr || kind != 5) return 0;
  // At least three SVs: a position from them needs a known height.
  return meas_report_build(3, out);
}
