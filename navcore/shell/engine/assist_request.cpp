#include "shell/engine/assist_request.h"

#include <cmath>

#include "shell/engine/param.h"
#include "shell/os/queue.h"
#include "solution/agps/agps_hooks.h"
#include "solution/agps/agpsmgr.h"

namespace {

constexpr int kRequestKey = 28;

}  // namespace

int ruk_assist_request() {
  const uint16_t needs = agpsmgr_assist_needs();
  if (!(needs & AGPS_NEED_EPH)) return 0;
  int16_t week = 0;
  double seconds = 0;
  ruk_get_gps_time(&week, &seconds);
  const uint32_t s = std::isfinite(seconds) && seconds >= 0 && seconds < 4294967296.0
                         ? static_cast<uint32_t>(seconds)
                         : 0u;
  // {uint16 mask, uint16 week, uint32 seconds}, little-endian.
  const uint8_t p[8] = {static_cast<uint8_t>(needs),        static_cast<uint8_t>(needs >> 8),
                        static_cast<uint8_t>(week),         static_cast<uint8_t>(static_cast<uint16_t>(week) >> 8),
                        static_cast<uint8_t>(s),            static_cast<uint8_t>(s >> 8),
                        static_cast<uint8_t>(s >> 16),      static_cast<uint8_t>(s >> 24)};
  return ksn_agps_set_param(kRequestKey, p, MOD_RUK, MOD_AGENT) == 0 ? 1 : 0;
}
