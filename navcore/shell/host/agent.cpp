// Assistance agent in its first form: the profile message is queued and
// taken; the orbit-prediction file is not yet served (its calls report
// failure); the extension generator is the ephemeris-extension service.
#include "shell/host/agent.h"

#include <cstring>

#include "ephext/service.h"

namespace {
int g_agent_debug = 0;
}

int ksn_agps_set_param(int key, const void* data, int src, int dst) {
  if (key != AGT_KEY_PROFILE || data == nullptr) return -1;
  const size_t len = 7;
  agt_msg* m = agt_msg_alloc(len + AGT_MSG_EXTRA);
  if (m == nullptr) return -1;
  m->src = static_cast<int16_t>(src);
  m->dst = static_cast<int16_t>(dst);
  m->kind = KSN_AGPS_MSG_PROFILE;
  m->len = static_cast<uint16_t>(len);
  std::memcpy(agt_msg_payload(m), data, len);
  if (agt_msg_send(m) != 0) {
    agt_msg_free(m);
    return -1;
  }
  return 0;
}

void agt_init(int debug) { g_agent_debug = debug != 0; }
void agt_set_paths(const char*, const char*) {}
int agt_handle(agt_msg* msg) { return msg == nullptr ? -1 : 0; }
int qas_validity(uint32_t*, uint32_t*) { return -1; }
int qas_update() { return -1; }
int hrz_init_paths(const char* dir) {
  return hrz_api_set_path(dir) == 1 && hrz_api_init() == 1 ? 0 : -1;
}
int hrz_gen_step() { return hrz_api_generate(0, 0); }
