// First forms of the module services the accessors call: the SBAS, DGPS and
// chip-option calls as far as the context holds their state.
#include "solution/ctx_services.h"

#include <cstring>

void sbas_state_clear() {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx && ctx->sbas_geo) std::memset(ctx->sbas_geo, 0, sizeof(*ctx->sbas_geo));
}

void dgps_store_init(uint32_t mode) {
  (void)mode;
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx && ctx->corrections) std::memset(&ctx->corrections->geo, 0, sizeof(ctx->corrections->geo));
}

void chip_option_switch(int on, uint32_t arg) {
  (void)on;
  (void)arg;
}
