// Fuzz target: arbitrary bytes as extension hand-over texts on both sides:
// the agent's (from the engine: "PKSNRTSEPH", "PKSNDTEPH", "PKSNRQTEPH") and
// the engine's (from the generator: "PKSNCTSEPH", "PKSNACKEPH",
// "PKSNHOSTHRZ", "PKSNDTHRZ", "PKSNENDHRZ"). The first byte picks the
// keyword put before the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/hrz_exchange.h"
#include "shell/engine/hrz_text.h"
#include "shell/host/agent.h"
#include "fuzz/navcore/engine_queue_full.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

namespace {

const char* const kKeys[] = {"PKSNRTSEPH,", "PKSNDTEPH,", "PKSNRQTEPH,", "PKSNCTSEPH", "PKSNACKEPH,",
                             "PKSNHOSTHRZ,", "PKSNDTHRZ,", "PKSNENDHRZ", ""};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz_fill_engine_queue();
    agt_queue_init();
    agt_init(0);
    Core_Context_Bind();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  std::string text = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const int rc = agt_hrz_text(text.data(), text.size());
  if (rc < -1 || rc > 1) __builtin_trap();
  hrz_text_in(text.data(), text.size());
  for (int sv = 1; sv <= 32; ++sv) {
    const uint8_t f = assist_store_get()->eph_flags[sv - 1];
    if (f != 0 && f != ASSIST_EPH_EXT) __builtin_trap();
  }
  return 0;
}
