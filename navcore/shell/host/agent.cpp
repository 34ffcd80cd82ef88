#include "shell/host/agent.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ephext/service.h"
#include "shell/engine/param.h"
#include "shell/host/pksn_input.h"
#include "shell/host/qas_file.h"
#include "shell/host/supl_link.h"
#include "shell/log/log_hooks.h"

namespace {

enum { MODE_NONE = 0, MODE_QAS, MODE_HRZ, MODE_SUPL_SI, MODE_SUPL_NI };

struct agent {
  int state = 0;
  int mode = MODE_NONE;
  uint8_t qas_on = 0, hrz_on = 0, supl_on = 0, supl_si_on = 1;
  uint8_t prio[3] = {32, 64, 96};
  int debug = 0;
  time_t last = 0;
};
agent g;

time_t wall_clock() { return std::time(nullptr); }
time_t (*g_clock)() = wall_clock;

struct key_kind {
  int key;
  int16_t kind;
  uint16_t size;
  bool text;
};
constexpr key_kind kKeys[] = {
    {AGT_KEY_QAS, KSN_AGPS_MSG_QAS, 256, true},          {AGT_KEY_HRZ, KSN_AGPS_MSG_HRZ, 256, true},
    {AGT_KEY_REQUEST, KSN_AGPS_MSG_REQ, 8, false},       {AGT_KEY_NI, KSN_AGPS_MSG_REQ_NI, 0, false},
    {AGT_KEY_SUPL_TEXT, KSN_AGPS_MSG_SUPL_PKSN, 256, true}, {AGT_KEY_SUPL_END, KSN_AGPS_MSG_SUPL_TERMINATE, 0, false},
    {AGT_KEY_PROFILE, KSN_AGPS_MSG_PROFILE, 7, false},   {AGT_KEY_END_LIST, KSN_AGPS_MSG_END_LIST, 0, false},
};

void set_mode(int state, int mode) {
  g.state = state;
  g.mode = mode;
  g.last = g_clock();
}

void to_idle() { set_mode(0, MODE_NONE); }

const char* text_of(agt_msg* m) {
  // Text payloads are 256 bytes with a zero after the text (set_param).
  return reinterpret_cast<const char*>(agt_msg_payload(m));
}
size_t text_len(agt_msg* m) { return strnlen(text_of(m), m->len); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The orbit-prediction delivery of one request: the segment of the time (or,
// in the last half hour of a 6-hour block, of the next block) to the engine.
void qas_deliver(int week, uint32_t tow) {
  if (week == 0 || tow == 0) {
    agt_log("[AGT],wk,%d,tw,%d", week, static_cast<int>(tow));
    return;
  }
  static uint8_t recs[32][QAS_EXTRACTED];
  const uint32_t now = static_cast<uint32_t>(week) * 604800u + tow;
  bool got = false;
  if (tow % 21600u >= 19800u) {
    const uint32_t next = (tow / 21600u + 1) * 21600u + static_cast<uint32_t>(week) * 604800u;
    got = qas_extract(next, recs) == 0;
    if (!got) agt_log("[AGT],FinoEx");
  } else {
    agt_log("[AGT],tw,%d,gs,%u", static_cast<int>(tow), now);
  }
  if (!got && qas_extract(now, recs) != 0) {
    agt_log("[AGT],FinoEx");
    return;
  }
  for (auto& r : recs) ruk_set_param(AGT_RUK_QAS_RECORD, r);
}

// Source choice for a message received while idle.
int choose(agt_msg* m) {
  agt_log("[AGT],inco");
  if (!g.qas_on && !g.hrz_on && !g.supl_on) {
    agt_log("[AGT],nAf");
    return 0;
  }
  int kind = 0;
  if (m->src == MOD_DISPATCHER && m->kind == KSN_AGPS_MSG_REQ_NI) kind = 1;
  else if (m->src == MOD_RUK && m->kind == KSN_AGPS_MSG_REQ && m->len >= 8) kind = 2;
  if (kind == 0) {
    agt_log("[AGT],rm,%d", m->src);
    agt_log("[AGT],remd == 0");
    return 0;
  }
  int mode = MODE_NONE;
  int week = 0;
  uint32_t tow = 0;
  if (kind == 1) {
    if (!g.supl_on) {
      agt_log("[AGT],sEnd");
      return 0;
    }
    mode = MODE_SUPL_NI;
    agt_log("[AGT],wk,sNi");
  } else {
    const uint8_t* p = agt_msg_payload(m);
    const int type = p[0] | p[1] << 8;
    week = static_cast<int16_t>(p[2] | p[3] << 8);
    tow = le32(p + 4);
    agt_log("[AGT],srm,%d,dsm,%d,tp,%d,length,%d", m->src, m->dst, m->kind, m->len);
    agt_log("[AGT],tp,%d,wn,%d,tw,%d,si,%d", type, week, static_cast<int>(tow), g.supl_si_on);
    const int64_t t = week == 0 || tow == 0 ? 0 : static_cast<int64_t>(week) * 604800 + tow;
    if (g.qas_on) {
      uint32_t start = 0, end = 0;
      agt_log("[AGT],wn:%d, tw:%d", week, static_cast<int>(tow));
      const int res = qas_file_times(qas_path(), &start, &end);
      if (res != 0) agt_log("[AGT],erf");
      agt_log("[AGT],res,%d,sst,%u,egsn,%u", res, start, end);
      if (res == 0 && t >= start && t < end) {
        mode = MODE_QAS;
        agt_log("[AGT],wk,qas");
      }
    }
    if (mode == MODE_NONE && g.hrz_on) {
      uint8_t flags[32] = {};
      if (hrz_api_get_sv_flags(static_cast<int16_t>(week), static_cast<int32_t>(tow), flags)) agt_log("[AGT],BGAI");
      int n = 0;
      for (uint8_t f : flags) n += f != 0;
      agt_log("[AGT],Eend:%d, Send:%d, ct:%d", g.hrz_on, g.supl_on, n);
      if ((n > 0 && !g.supl_on) || (n >= 4 && g.supl_on)) {
        mode = MODE_HRZ;
        agt_log("[AGT],wkbee");
      }
    }
    if (mode == MODE_NONE && g.supl_on) {
      mode = MODE_SUPL_SI;
      agt_log("[AGT],wkssi");
    }
  }
  if (mode == MODE_NONE) {
    agt_log("[AGT],selE");
    return 0;
  }
  agt_log("[AGT],s,%d,m,%d", 1, mode);
  set_mode(1, mode);
  agt_log("[AGT],idle");
  switch (mode) {
    case MODE_QAS:
      agt_log("@#$^ [AGNT] pEd");
      qas_deliver(week, tow);
      to_idle();
      break;
    case MODE_HRZ:
      agt_log("@#$^ [AGNT] sBi");
      ruk_set_param(AGT_RUK_HRZ_START, nullptr);
      break;
    case MODE_SUPL_SI:
      if (g.supl_si_on) {
        agt_log("[AGNT] sSr");
        supl_send_session_start();
      } else {
        agt_log("[AGNT]accSuplNi");
        to_idle();
      }
      break;
    default: break;
  }
  return 0;
}

// SUPL session traffic; -1 ends the session.
int supl_relay(agt_msg* m) {
  agt_log("[AGT],sr=%d,tp=%d", m->src, m->kind);
  g.last = g_clock();
  agt_log("[AGT],SRST");
  if (m->src == MOD_RUK) {
    if (m->kind == KSN_AGPS_MSG_SUPL_PKSN) {
      agt_log("[AGT],pksn=%.*s", static_cast<int>(text_len(m)), text_of(m));
      supl_send_sentence(text_of(m));
      return 0;
    }
    agt_log("[AGT],,sErr");
    return -1;
  }
  if (m->src == MOD_DISPATCHER) {
    if (m->kind == KSN_AGPS_MSG_SUPL_PKSN) {
      agt_log("[AGT],pksn=%.*s", static_cast<int>(text_len(m)), text_of(m));
      pksn_supl_input(agt_msg_payload(m), text_len(m));
      return 0;
    }
    if (m->kind == KSN_AGPS_MSG_SUPL_TERMINATE) {
      agt_log("[AGT],STERN");
      to_idle();
      return -1;
    }
    agt_log("[AGT],sErr");
    return -1;
  }
  agt_log("[AGT],sErrd");
  return -1;
}

int busy(agt_msg* m) {
  agt_log("[AGT],fsm,wm,%d", g.mode);
  int rc = 0;
  bool end = false;
  if (g.mode == MODE_HRZ) {
    if (m->kind == KSN_AGPS_MSG_HRZ) {
      rc = agt_hrz_text(text_of(m), text_len(m));
      if (rc == 1) {  // the predictions were sent: the session is over
        rc = 0;
        end = true;
      }
    } else if (m->kind == KSN_AGPS_MSG_END_LIST) {
      agt_log("[AGT],st,endlist");
      end = true;
    }
  } else if (g.mode == MODE_SUPL_SI || g.mode == MODE_SUPL_NI) {
    if (m->kind == KSN_AGPS_MSG_SUPL_PKSN || m->kind == KSN_AGPS_MSG_SUPL_TERMINATE) rc = supl_relay(m);
    else if (m->kind == KSN_AGPS_MSG_HRZ || m->kind == KSN_AGPS_MSG_REQ) agt_log("[AGT],skip");
    else end = true;
  } else {
    end = true;
  }
  if (end || rc == -1) {
    agt_log("[AGT],fsm,wr");
    to_idle();
  }
  return rc;
}

}  // namespace

int ksn_agps_set_param(int key, const void* data, int src, int dst) {
  const key_kind* k = nullptr;
  for (const key_kind& e : kKeys)
    if (e.key == key) k = &e;
  if (k == nullptr || (k->size > 0 && data == nullptr)) return -1;
  agt_msg* m = agt_msg_alloc(k->size + AGT_MSG_EXTRA);
  if (m == nullptr) return -1;
  m->src = static_cast<int16_t>(src);
  m->dst = static_cast<int16_t>(dst);
  m->kind = k->kind;
  m->len = k->size;
  uint8_t* p = agt_msg_payload(m);
  if (k->size > 0) {
    // A text is copied to its end (at most the payload less its zero), so a
    // caller's short buffer is never read past.
    const size_t n = k->text ? strnlen(static_cast<const char*>(data), k->size - 1) : k->size;
    std::memcpy(p, data, n);
    std::memset(p + n, 0, k->size - n);
  }
  if (agt_msg_send(m) != 0) {
    agt_msg_free(m);
    return -1;
  }
  return 0;
}

void agt_log(const char* format, ...) {
  if (g.debug != 1) return;
  char text[258];
  text[0] = '$';
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text + 1, 256, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > 255) n = 255;
  text[1 + n] = '\n';
  ruk_nmea_out(text, static_cast<size_t>(n) + 2);
}

void agt_init(int debug) {
  g = agent{};
  g.debug = debug != 0 ? 1 : 0;
}

void agt_set_paths(const char* qas, const char* tmp) { qas_set_paths(qas, tmp); }

void agt_set_clock(time_t (*now)()) { g_clock = now ? now : wall_clock; }

int agt_state() { return g.state; }
int agt_mode() { return g.mode; }

int agt_handle(agt_msg* m) {
  if (g.state == 1) {
    const long elapsed = static_cast<long>(g_clock() - g.last);
    if (elapsed > 60) {
      agt_log("[AGT],TSETe=%ld", elapsed);
      agt_log("[AGT],GSET=%ld", elapsed);
      to_idle();
    }
  }
  if (m == nullptr) {
    agt_log("[AGT],Up");
    return -1;
  }
  agt_log("[AGT],rm,%d,rt,%d", m->src, m->kind);
  if (m->src == MOD_DISPATCHER && m->kind == KSN_AGPS_MSG_PROFILE && m->len >= 7) {
    const uint8_t* p = agt_msg_payload(m);
    g.qas_on = p[0];
    g.hrz_on = p[1];
    g.supl_on = p[2];
    g.supl_si_on = p[3];
    std::memcpy(g.prio, p + 4, 3);
    to_idle();
    agt_log("[AGT],SAP,Eidle");
    agt_log("[AGT],e=%d,b=%d,s=%d,ss=%d", g.qas_on, g.hrz_on, g.supl_on, g.supl_si_on);
    return 0;
  }
  if (m->src == MOD_DISPATCHER && m->kind == KSN_AGPS_MSG_SUPL_PKSN) {
    agt_log("[AGT],pksn=%.*s", static_cast<int>(text_len(m)), text_of(m));
    return pksn_supl_input(agt_msg_payload(m), text_len(m)) == 0 ? 0 : -1;
  }
  if (m->src == MOD_RUK && m->kind == KSN_AGPS_MSG_HRZ &&
      (std::strncmp(text_of(m), "PKSNRTSEPH", 10) == 0 || std::strncmp(text_of(m), "PKSNDTEPH", 9) == 0))
    return agt_hrz_text(text_of(m), text_len(m));
  if (g.state == 0) return choose(m);
  if (g.state == 1) return busy(m);
  agt_log("[AGT],Err,o");
  return -1;
}

int hrz_init_paths(const char* dir) {
  if (hrz_api_set_path(dir) == 1 && hrz_api_init() == 1) {
    agt_log("[AGT],ipath,%s", dir);
    return 0;
  }
  return -1;
}
int hrz_gen_step() { return hrz_api_generate(0, 0); }
