// Fuzz target: arbitrary bytes as datagrams of the SUPL peer's user and of
// another user, through the dispatch step into the agent queue (drained and
// handled by the agent after each), with the text kinds cut to their buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/navcore/engine_queue_full.h"
#include "shell/host/agent.h"
#include "shell/host/supl_link.h"
#include "shell/os/queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    agt_queue_init();
    fuzz_fill_engine_queue();
    agt_init(0);
    return true;
  }();
  (void)ready;
  supl_dispatch_datagram(data, size, static_cast<uid_t>(getuid() + 1));
  if (agt_queue_count() != 0) __builtin_trap();  // another user's: dropped
  supl_dispatch_datagram(data, size, getuid());
  while (agt_queue_count() > 0) {
    agt_msg* m = nullptr;
    if (agt_msg_recv(&m) != 0) break;
    if (m->kind == KSN_AGPS_MSG_SUPL_PKSN && (m->len != 256 || agt_msg_payload(m)[255] != 0)) __builtin_trap();
    agt_handle(m);
    agt_msg_free(m);
  }
  return 0;
}
