// Fuzz target: chip bytes through the inbound framer, the port scanner, the
// packet dispatcher, the record decoder and the epoch build.
#include <cstddef>
#include <cstdint>

#include "shell/link/chip_link.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

namespace {

void drain() {
  ruk_msg* m = nullptr;
  while (ruk_queue_count() > 0 && ruk_msg_recv(&m) == 0) ruk_msg_free(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ruk_queue_init();
    ports_init();
    ready = true;
  }
  Core_Context_Bind();
  link_rx_reset();
  chip_frame_queue_reset();
  dtt_reset();
  chip_link_set_state(CHIP_LINK_RUNNING);
  ruk_port* p = ruk_port_get(1);
  ring_discard(&p->rx);
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos < 97 ? size - pos : 97;
    size_t used = 0;
    ruk_chip_input(data + pos, n, &used);
    pos += n;
    link_dispatch();
    dt_build_epoch();
    dtt_take_epoch();
    drain();
  }
  return 0;
}
