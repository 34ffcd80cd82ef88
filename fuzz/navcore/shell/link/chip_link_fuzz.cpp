// Fuzz target: chip bytes through the inbound framer, the port scanner, the
// packet dispatcher, the record decoder and the epoch build.
#include <cstddef>
#include <cstdint>

#include "shell/link/chip_link.h"
#include "shell/link/chip_time.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "solution/rm/power_ctl.h"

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
    alc_init();
    ready = true;
  }
  // The leading bytes double as the host's power-mode and RTA payloads.
  if (size >= 32) {
    if (alc_config_valid(data)) {
      auto w = [data](int i) {
        return static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
               static_cast<uint32_t>(data[4 * i + 2]) << 16 | static_cast<uint32_t>(data[4 * i + 3]) << 24;
      };
      alc_config(w(0), w(1), w(2), w(3), w(4));
      alc_config(ALC_TYPE_NORMAL, 0, 0, 0, 0);
    }
    if (alc_rta_params_valid(data + 20)) alc_set_rta_params(data[20], data[21], 0, 0);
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
    chip_hal_time clock{};
    chip_get_hal_time(&clock);
    drain();
  }
  return 0;
}
