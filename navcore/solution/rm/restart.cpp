/*
 * Runs one fixed sequence for every restart type: the fix control is saved from the live context,
 * receiver tests end, the state is halted, the chip gets its quiet command and the port handlers
 * are reset. Stored records are invalidated after that, as the type selects. The switch changes
 * the NV image, and the forced save at the end runs even for a type that forgets nothing.
 */
#include "solution/rm/restart.h"

#include <cstdint>

#include "satdata/nvrec.h"
#include "satdata/run_states.h"
#include "shell/os/osal.h"
#include "solution/engine_ctx.h"
#include "solution/solution_hooks.h"

namespace {

constexpr uint8_t kDtCommand = 5;     // chip data transfer of commands
constexpr uint32_t kQuietWord = 4;
constexpr uint16_t kDopplerWordAt = 0x298;

void invalidate_word(uint16_t at) {
  uint8_t* p = nvrec_image() + at;
  for (int i = 0; i < 4; ++i) p[i] = 0xFF;
}

}  // namespace

void ruk_restart(int type) {
  const ruk_engine_ctx* ctx = Core_Get_Context();
  // Without a context there is no configuration to save; the restart itself goes on.
  if (ctx != nullptr) fix_control_save(ctx->nav_config);
  pksn_test_restart();
  Core_Set_State_Halt();
  for (int i = 0; i < 3; ++i) chip_send_words(kDtCommand, 1, kQuietWord);
  ruk_sleep_ms(20);
  ruk_port_reset_handlers();
  switch (type) {
    case RESTART_WARM:
      nvrec_invalidate_eph();
      nvrec_set_mark(0x34);
      break;
    case RESTART_COLD:
      nvrec_invalidate_time();
      nvrec_set_mark(0x34);
      nvrec_invalidate_eph();
      break;
    case RESTART_FULL:
      nvrec_invalidate_all();
      nvrec_invalidate_extra();
      invalidate_word(kDopplerWordAt);
      nvrec_set_mark(0x20);
      nvrec_set_mark(0x30);
      break;
    case RESTART_AGPS5: nvrec_invalidate_all(); break;
    case RESTART_AGPS:
      nvrec_invalidate_all();
      nvrec_set_mark(0x20);
      break;
    default: break;
  }
  ruk_nv_save(1);
}
