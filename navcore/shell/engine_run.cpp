// Engine loop in its first form: serves the engine queue until the stop
// message, releasing every other message unhandled.
#include "shell/engine_run.h"

#include "shell/osal.h"
#include "shell/queue.h"

int ksn_gps_run(ruk_engine_callback callback, const ruk_init_cfg* init) {
  (void)callback;
  (void)init;
  for (;;) {
    ruk_msg* msg = nullptr;
    int rc = ruk_msg_recv(&msg);
    if (rc == 1) {
      ruk_sleep_ms(1);
      continue;
    }
    if (rc != 0) return rc;
    bool stop = msg->id == RUK_MSG_STOP;
    ruk_msg_free(msg);
    if (stop) return 0;
  }
}

int ruk_chip_input(const uint8_t* bytes, size_t count, size_t* used) {
  (void)bytes;
  if (used) *used = count;
  return 0;
}
