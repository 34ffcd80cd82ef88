// First forms of the module services the accessors call: the SBAS and DGPS
// calls as far as the context holds their state.
#include "solution/ctx_services.h"

#include <cstring>

void sbas_state_clear() {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx && ctx->sbas_geo) std::memset(ctx->sbas_geo, 0, sizeof(*ctx->sbas_geo));
}

void dgps_store_init(uint32_t mode) {
  (void)mode;
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->corrections == nullptr) return;
  ruk_correction_record* c = ctx->corrections;
  std::memset(&c->geo, 0, sizeof(c->geo));
  rtcm_store_clear(&c->rtcm_in);
  sbas_store_clear(&c->sbas);
  std::memset(&c->sbas_ipp, 0, sizeof(c->sbas_ipp));
  std::memset(c->sbas_out, 0, sizeof(c->sbas_out));
}
