/*
 * Loads the stored time and position independently, so that one missing record does not hide the
 * other, then compares their times in GPS seconds.
 */
#include "solution/rm/stored_fix.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "shell/log/dbglog.h"

namespace {

constexpr int32_t kFineTime = 11;

}  // namespace

bool Core_Check_Stored_Fix(stored_fix* out) {
  stored_fix s{};
  int32_t words[3];
  // The time record's words: week valid, time status, tick.
  if (nvrec_load_time(&s.week, &s.tow, words, &s.drift) == 1 && words[1] == kFineTime) {
    s.have_time = 1;
    s.time_status = words[1];
    s.time_tick = static_cast<uint32_t>(words[2]);
  } else {
    rir_log(DBG_TIM, DBG_WRN, "NsLNT_F", "%s", "");
  }
  if (nvrec_load_position(&s.fix_type, &s.position_time, s.llh) == 1) s.have_position = 1;
  else rir_log(DBG_TIM, DBG_WRN, "NspLS_F", "%s", "");
  // Copied before the checks, so the caller sees a partial result too.
  if (out) *out = s;
  if (!s.have_time || !s.have_position) return false;
  // Week 2000 with tow 100.5 gives 1209600100.5; a position at 1209600102 passes, one at
  // 1209600103 does not.
  const double t = s.week * 604800.0 + s.tow;
  return std::fabs(static_cast<double>(s.position_time) - t) <= 2.0;
}
