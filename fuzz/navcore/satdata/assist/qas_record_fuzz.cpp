// Fuzz target: arbitrary bytes as engine message 306 (an orbit-prediction
// record and its SV byte). The engine's time is set to the record's hour
// (first word) so the slot logic is reached; after each input every SV's
// source flags are 0 or an orbit prediction and the slot keys are in range.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/qas_record.h"
#include "solution/engine_ctx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Core_Context_Bind();
    return true;
  }();
  (void)ready;
  if (size > 4 * 76) return 0;
  if (size >= 4) {
    const uint32_t hour = (data[0] | data[1] << 8 | data[2] << 16) & 0xFFFFFFu;
    ruk_gps_time* g = Core_Get_Context()->gps_time;
    const int64_t t = static_cast<int64_t>(hour) * 3600 + (size > 76 ? data[76] * 60 : 0);
    g->week = static_cast<int16_t>(t / 604800);
    g->week_valid = 1;
    g->tow = static_cast<double>(t % 604800);
  }
  // Up to four records in a row against the same slots.
  for (size_t off = 0; off + 1 <= size; off += 76) {
    uint8_t msg[76] = {};
    const size_t n = size - off < 76 ? size - off : 76;
    std::memcpy(msg, data + off, n);
    const int rc = qas_record_message(msg, static_cast<unsigned>(n));
    if (rc < 0 || rc > 1) __builtin_trap();
  }
  const assist_store& st = *assist_store_get();
  for (int s = 0; s < 32; ++s) {
    const uint8_t f = st.eph_flags[s];
    if (f != 0 && (f & ~ASSIST_EPH_GIVEN) != ASSIST_EPH_PRED) __builtin_trap();
    for (int k = 0; k < 2; ++k)
      if (st.pred_valid[s][k] && st.pred_issue[s][k] > 63) __builtin_trap();
  }
  return 0;
}
