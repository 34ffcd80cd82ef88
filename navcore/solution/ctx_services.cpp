// First forms of the module services the accessors call: time arithmetic in
// full; the SBAS, DGPS, NV and chip-option calls as far as the context holds
// their state.
#include "solution/ctx_services.h"

#include <cstring>

void gps_time_add(int16_t* week, double* tow, double seconds) {
  double t = *tow + seconds;
  int w = *week;
  while (t < 0.0) {
    t += 604800.0;
    --w;
  }
  while (t >= 604800.0) {
    t -= 604800.0;
    ++w;
  }
  *week = static_cast<int16_t>(w);
  *tow = t;
}

void sbas_state_clear() {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx && ctx->sbas_geo) std::memset(ctx->sbas_geo, 0, sizeof(*ctx->sbas_geo));
}

void dgps_store_init(uint32_t mode) {
  (void)mode;
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx && ctx->corrections) std::memset(&ctx->corrections->geo, 0, sizeof(ctx->corrections->geo));
}

void nvrec_save_sv_mask(const uint8_t usable[RUK_MAX_SV]) { (void)usable; }

void chip_option_switch(int on, uint32_t arg) {
  (void)on;
  (void)arg;
}
