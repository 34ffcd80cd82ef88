// For navcore's fuzz targets: the engine queue filled once, so commands and
// replies posted to the engine are refused at once and nothing waits on it.
#pragma once

#include "shell/os/queue.h"

inline void fuzz_fill_engine_queue() {
  static bool full = false;
  if (full) return;
  ruk_queue_init();
  for (;;) {
    ruk_msg* m = ruk_msg_alloc(RUK_MSG_EXTRA);
    if (m == nullptr) break;
    m->id = 0;
    m->len = 0;
    if (ruk_msg_send(m) != 0) {
      ruk_msg_free(m);
      break;
    }
  }
  full = true;
}
