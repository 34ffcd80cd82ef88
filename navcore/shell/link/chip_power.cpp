#include "shell/link/chip_power.h"

#include <cstdint>
#include <cstring>

#include "shell/engine/engine_run.h"
#include "shell/engine/epoch_control.h"
#include "shell/engine/session.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/dtt_records.h"
#include "shell/log/dbglog.h"
#include "shell/log/log_hooks.h"
#include "shell/os/osal.h"
#include "shell/os/queue.h"

namespace {

// "$PKSN010,003" with its checksum, ahead of a blank line.
constexpr char kWakeNotice[] = "\r\n$PKSN010,003*28\r\n";

}  // namespace

void chip_power_command(int type) {
  if (type >= PWR_STANDBY && type <= PWR_WAKE) chip_send_named("COMD", static_cast<uint32_t>(type - 1));
}

void chip_wake_preamble() {
  static const uint8_t kZeros[100] = {};
  link_send_raw(sizeof(kZeros), kZeros);
}

// The session restart of a wake: its data reset takes the NV image that
// the sleep's save has just written without reading the file back.
void chip_session_restart() {
  ruk_data_reset_on_wake(ruk_engine_cfg());
  ruk_session_reset();
}

int ruk_power_switch(int type) {
  switch (type) {
    case PWR_STANDBY:
    case PWR_SLEEP:
      chip_power_command(type);
      chip_link_set_state(type == PWR_STANDBY ? CHIP_LINK_SLEEP2 : CHIP_LINK_SLEEP);
      // The forced save, then the chip's 100 ms pause, which the engine's
      // next wait takes: nothing else is handled before it is over, and a
      // duty cycle's off-phase begins without a wake-up of its own. The
      // image is the engine's alone and dated by its own time record, so
      // the bytes saved are those the end of the pause would save.
      ruk_nv_save(1);
      ruk_queue_pause(100);
      return 0;
    case PWR_WAKE: {
      dtt_set_wake_mark(true);
      chip_session_restart();
      // The command and the preamble reach the chip in one write.
      ruk_port* chip = ruk_port_get(1);
      ruk_port_hold(chip);
      chip_power_command(type);
      chip_wake_preamble();
      ruk_port_release(chip);
      chip->flush(chip);
      chip_link_set_state(CHIP_LINK_RUNNING);
      ruk_nmea_out(kWakeNotice, std::strlen(kWakeNotice));
      return 0;
    }
    default:
      if (type >= 7) return 1;
      rir_log(DBG_COM, DBG_ERR, "PoSwFal", "%d", type);
      return 2;
  }
}
