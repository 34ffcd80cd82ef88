#include "satdata/assist/flash_eph.h"

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"

int eph_apply_clock_correction(int sv, eph_raw* raw) {
  // The NV image of this build keeps no per-SV clock-correction record, so
  // there is never a correction to apply.
  (void)sv;
  (void)raw;
  return 0;
}

int pred_bad_recent(int sv, int32_t t) {
  if (t <= 0 || sv < 1 || sv > 32) return 0;
  int32_t when = 0;
  uint8_t code = 0;
  if (!nvrec_load_bad_sv(sv, &when, &code)) return 0;
  const ruk_engine_ctx* c = Core_Get_Context();
  if (!c || !c->sv_table) return 0;
  const uint8_t index = c->sv_table->pred_age_index[sv - 1];
  if (index < 1 || index > 7) return 0;
  static const int32_t kWindow[7] = {129600, 216000, 302400, 388800, 475200, 561600, 648000};
  return static_cast<int64_t>(when) >= static_cast<int64_t>(t) - kWindow[index - 1] ? 1 : 0;
}
