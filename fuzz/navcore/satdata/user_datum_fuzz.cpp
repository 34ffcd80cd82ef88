// A stored user datum of hostile contents (sealed, so it passes its check
// word): the datum setter, the datum record and the fix on that datum.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/datum.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ruk_engine_ctx* ctx = Core_Context_Bind();
  const nvrec_place at = nvrec_where(NVR_USER_DATUM);
  uint8_t* r = nvrec_image() + at.position;
  std::memset(r + 8, 0, 40);
  std::memcpy(r + 8, data, size < 40 ? size : 40);
  nvrec_seal(r, at.length);
  ctx->fix->pos_ecef[0] = 4000000.0;
  ctx->fix->pos_ecef[1] = 3000000.0;
  ctx->fix->pos_ecef[2] = 3500000.0;
  if (size > 40) std::memcpy(ctx->fix->pos_ecef, data + 40, size - 40 < 24 ? size - 40 : 24);
  ctx->nav_config->datum = 0;
  Core_Set_Datum(3);
  geo_datum rec;
  datum_select(&rec, 3);
  double pos[4];
  Core_Get_Pos_Datum(pos, nullptr, nullptr, nullptr, nullptr);
  return 0;
}
