// Engine state of the in-process assistance tests: a fresh context with no
// stored records, an empty assistance store and AGPS manager, and GPS time at
// week 1316, 300000 s into the week.
#pragma once

#include <cstdint>

#include "satdata/assist/assist_store.h"
#include "satdata/nvrec.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace nctest {

constexpr int32_t kAssistNow = 1316 * 604800 + 300000;

// Binds the engine context and clears the records as above; `time_status` is
// the GPS time's status.
inline ruk_engine_ctx* bind_assist_engine(uint8_t time_status) {
  ruk_engine_ctx* c = Core_Context_Bind();
  nvrec_invalidate_all();
  assist_store_clear();
  agpsmgr_init();
  ruk_gps_time* g = c->gps_time;
  g->week_valid = 1;
  g->week = 1316;
  g->tow = 300000;
  g->time_status = time_status;
  return c;
}

}  // namespace nctest
