// Engine start-up and main message loop, the epoch sequence, and the chip
// input path from transport bytes to the epoch message.
#include "shell/engine/engine_run.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "shell/link/chip_boot.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_reg.h"
#include "shell/link/chip_time.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/engine/debug_dump.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_msgs.h"
#include "shell/engine/assist_request.h"
#include "shell/engine/host_records.h"
#include "shell/engine/host_items.h"
#include "shell/engine/epoch_control.h"
#include "shell/engine/receiver_tests.h"
#include "shell/engine/session.h"
#include "shell/engine/engine_stop.h"
#include "satdata/assist/hrz_exchange.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/run_states.h"
#include "shell/os/events.h"
#include "shell/engine/nmea_gen.h"
#include "shell/os/nmea_checksum.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "shell/engine/pksn_engine.h"
#include "solution/agps/assist_checks.h"
#include "solution/rm/flash_alm.h"
#include "solution/rm/power_ctl.h"
#include "solution/rm/restart.h"
#include "solution/rm/vtimer.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

namespace {

ruk_init_cfg g_cfg{};
pthread_t g_engine_thread{};
std::atomic<bool> g_engine_thread_set{false};
ruk_engine_callback g_callback = nullptr;
bool g_first_run = true;
uint8_t g_waiting = 0;
uint32_t g_wait_count = 0;
uint8_t g_init_done = 0;
uint8_t g_export = 0;
uint8_t g_boot_abort = 0;


void callback(int message, uint32_t arg) {
  if (g_callback) g_callback(message, arg);
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void notify(int message) { callback(message, 0); }

void post_simple(uint16_t id) {
  ruk_msg* m = ruk_msg_alloc(RUK_MSG_EXTRA);
  if (m == nullptr) {
    rir_log(DBG_MSG, DBG_ERR, "MsgAloc", "%d", id);
    return;
  }
  m->id = id;
  m->len = 0;
  if (ruk_msg_send(m) != 0) {
    rir_log(DBG_COM, DBG_ERR, "MsgSndF", "%x", id);
    ruk_msg_free(m);
  }
}

int ruk_init_chip(const ruk_init_cfg* c) {
  rir_log(DBG_BOT, DBG_IF1, "InitCfg", "%d,%d,%d,%d,%d,%d,%d", static_cast<int>(c->option1), 115200,
          static_cast<int>(c->baud), static_cast<int>(c->osc_hz), c->osc_type, 0, c->lna_mode);
  g_boot_abort = 0;
  chip_link_set_state(CHIP_LINK_DOWNLOAD);
  if (chip_boot(c) != 0) return 16;
  chip_link_set_state(CHIP_LINK_RUNNING);
  if (!g_boot_abort) {
    g_wait_count = 0;
    vSendWaitDBTTMsg();
  }
  return 17;
}

int ruk_apply_init_cfg(int mode, int restart_type, const ruk_init_cfg* record) {
  if (record) {
    g_cfg = *record;
    if (g_cfg.osc_ppb < 100) g_cfg.osc_ppb = 500;
    rir_log(DBG_BOT, DBG_IF1, "UInitCfg", "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%x\n",
            static_cast<int>(g_cfg.option1), static_cast<int>(g_cfg.option2),
            static_cast<int>(g_cfg.option3), g_cfg.setting16, g_cfg.osc_type, g_cfg.osc_ppb,
            static_cast<int>(g_cfg.osc_hz), static_cast<int>(g_cfg.baud),
            static_cast<int>(g_cfg.fix_interval), g_cfg.lna_mode,
            static_cast<int>(g_cfg.chip_version), 0, 0, static_cast<unsigned>(g_cfg.chip_type));
    g_first_run = true;
    ruk_param_clear_counters();
    ruk_chip_status_clear();
    flash_alm_clear();
    chip_time_reset();
  }
  if (g_first_run) {
    g_first_run = false;
    link_set_buffer_notice(0xFFFF, notify);
    chip_link_set_state(CHIP_LINK_START);
  } else if (chip_link_state() != CHIP_LINK_BYPASS) {
    ruk_restart(restart_type);
  }
  ruk_data_reset(&g_cfg);
  ruk_session_reset();
  debug_dump_reset();
  if (mode == 1) {
    g_init_done = 1;
    alc_init();
    vt_config(20);
  }
  int status = 17;
  if (g_cfg.option1 != 0) status = ruk_init_chip(&g_cfg);
  g_waiting = 1;
  link_clear_frames_seen();
  rir_log(DBG_BOT, DBG_IF1, "RUKVer", "%s_%d.%d,%s,%s,%x,%x", "ZVK", 1, 50, "1212", ruk_release_text(), 0, 0);
  return status;
}

int ruk_engine_init(const ruk_init_cfg* init) {
  if (ruk_event_create(RUK_EVENT_RUK_QUEUE) != 0) return 6;
  if (ruk_locks_create_all() != 0) return 5;
  for (int n : {0, 1, 3, 4})
    if (ruk_lock_create(n) != 0) return 6;
  return ruk_apply_init_cfg(1, 0, init);
}

void wait_first_data() {
  if (!g_waiting) {
    rir_log(DBG_COM, DBG_IF1, "WtDtCnt", "%d", static_cast<int>(g_wait_count));
    return;
  }
  // The chip input posts an epoch of its own for every end of epoch, which
  // may have drained the queue already: any frame seen since the
  // initialisation counts as the first data transfer.
  if (link_frames_seen() > 0) {
    g_waiting = 0;
    post_simple(RUK_MSG_EPOCH);
    rir_log(DBG_COM, DBG_IF1, "WaitDtt", "%s", "RECEIVE 1st DTT");
    return;
  }
  ++g_wait_count;
  if (g_wait_count > 599) {
    rir_log(DBG_COM, DBG_ERR, "WtDtTot", "%d", static_cast<int>(g_wait_count / 100));
    g_waiting = 0;
    return;
  }
  if (g_wait_count % 100 == 0) rir_log(DBG_COM, DBG_WRN, "WtDtRty", "%d", static_cast<int>(g_wait_count));
  else ruk_sleep_ms(1);
  vSendWaitDBTTMsg();
}

void ruk_epoch() {
  for (;;) {
    int queued;
    {
      RukLockGuard lock(RUK_LOCK_FRAME_QUEUE);
      queued = frame_queue_count(chip_frame_queue());
    }
    if (queued == 0) return;
    link_dispatch();
    dt_build_epoch();
    ruk_engine_ctx* ctx = Core_Get_Context();
    pwr_cycle_step(ctx);
    ruk_port* chip = ruk_port_get(1);
    ruk_port_hold(chip);
    ruk_epoch_control(ctx);
    // A receiver test started by the host takes one step per epoch.
    if (pksn_test_state_get()->bits != 0) pksn_test_step();
    if (g_init_done == 1) {
      callback(KSN_GPS_MSG_INIT_DONE, 0);
      g_init_done = 0;
    }
    ruk_port_release(chip);
    chip->flush(chip);
    if (g_export == 1) {
      g_export = 0;
      callback(KSN_GPS_MSG_FIX_READY, 0);
      nmea_generate();
      ruk_assist_request();
    } else if (Core_Check_Export_Limits() == 0) {
      callback(KSN_GPS_MSG_FIX_PROHIBITED, 0);
    }
  }
}

void handle_fix_control(const uint8_t* p, size_t len) {
  if (len < 9) return;
  uint32_t interval = le32(p);
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (interval >= 200 && interval <= 10000 && ctx) {
    ruk_nav_config* n = ctx->nav_config;
    if (Core_Set_Fix_Control(interval, n->fix_interval2, n->fix_interval3, n->fix_threshold1,
                             n->fix_threshold2) == 1)
      fix_control_save(n);
  }
  ruk_stored_settings()->datum = le32(p + 4);
  int8_t elev = static_cast<int8_t>(p[8]);
  if (elev >= -89 && elev <= 89 && ctx && ctx->filter) ctx->filter->status[0] = static_cast<uint8_t>(elev);
}

void handle_nav_settings(const uint8_t* p, size_t len) {
  if (len < 24) return;
  ruk_nav_settings* s = ruk_stored_settings();
  uint32_t mode = le32(p);
  if (mode <= 2 && Core_Set_Dgps_Mode(mode) == 1) {
    s->dgps_mode = mode;
    s->sbas_active = mode == 2 ? 1 : 0;
    Core_Set_Sbas_Active(s->sbas_active);
    nav_settings_save();
  }
  Core_Set_Sbas_Flag(le32(p + 8) == 0 ? 1 : 0);
  Core_Set_Sbas_Prn(p[12]);
  s->setting1 = p[4];
  s->setting4 = le32(p + 16) == 0 ? 1 : 0;
  s->setting5 = le32(p + 20) != 0 ? 1 : 0;
}

void handle_test(const uint8_t* p, size_t len) {
  if (len < 16) return;
  if (engine_test_function(p, len)) return;
  uint32_t test = le32(p);
  uint8_t a = p[4];
  switch (test) {
    case 2: ruk_test_repeat_set(p[12], static_cast<uint16_t>(p[14] | (p[15] << 8))); break;
    case 5: chip_send_comd(2, 39, 1); break;
    case 7: chip_send_comd(2, 38, 0); break;
    case 8:
      if (a == 0 || a == 1) {
        chip_send_comd(2, 53, a);
        rir_log(DBG_MSG, DBG_IF1, "CW_MOD", "%s", a ? "CW_ENABLE" : "CW_DISABLE");
      } else {
        rir_log(DBG_MSG, DBG_ERR, "CW_MOD", "%s", "ERR");
      }
      break;
    default: break;
  }
}

// Handles one message; false for the stop message.
bool dispatch(ruk_msg* m) {
  const uint8_t* p = ruk_msg_payload(m);
  switch (m->id) {
    case RUK_MSG_EPOCH: ruk_epoch(); break;
    case RUK_MSG_WAIT_DATA: wait_first_data(); break;
    case 502: case 504: break;
    case 506:
      dtt_set_wake_mark(true);
      hrz_request_set();  // the agent asks for extension data
      break;
    case RUK_MSG_STOP:
      chip_send_words(chip_wire::DT_CMD_COMD, 1, 4u);
      return false;
    case 1002: ruk_apply_init_cfg(3, 1, nullptr); break;
    case 1003:
      rir_log(DBG_ALO, DBG_WRN, "RstKrnl", "%s", "");
      ruk_data_reset(&g_cfg);
      ruk_session_reset();
      break;
    case 1004: callback(KSN_GPS_MSG_RESTART_REQ, 1010); break;
    case 1005: handle_test(p, m->len); break;
    case 1006: handle_nav_settings(p, m->len); break;
    case 1007: handle_fix_control(p, m->len); break;
    case 404:
      if (m->len >= 20)
        rir_log(DBG_ALO, DBG_IF1, "AlCfgDa", "%d,%d,%d,%d,%d", static_cast<int>(le32(p)),
                static_cast<int>(le32(p + 4)), static_cast<int>(le32(p + 8)),
                static_cast<int>(le32(p + 12)), static_cast<int>(le32(p + 16)));
      if (m->len >= 20) {
        // The controller needs the virtual timer, configured at engine start.
        if (vt_is_configured()) alc_config(le32(p), le32(p + 4), le32(p + 8), le32(p + 12), le32(p + 16));
        else rir_log(DBG_ALO, DBG_ERR, "CfgVTGt", "%s", "");
      }
      break;
    case 1013:
    case 1014:
      if (m->len >= 4 && le32(p) <= 1) {
        static const char* const kTags[2][2] = {{"DisHrSv", "EnHrzSv"}, {"DisBrSv", "EnBrdSv"}};
        static void (*const kSwitch[2][2])() = {{eph_ext_disable, eph_ext_enable},
                                                {eph_bcast_disable, eph_bcast_enable}};
        rir_log(DBG_MSG, DBG_IF1, kTags[m->id - 1013][le32(p)], "%s", "");
        kSwitch[m->id - 1013][le32(p)]();
      }
      break;
    case RUK_MSG_CHIP_REG_READ:
      if (m->len >= 2) chip_reg_send_read(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      break;
    case RUK_MSG_PWR_CYCLE_COMD:
      if (m->len >= 1) chip_send_comd(1, p[0]);
      break;
    case 303: case 304: case 305: case RUK_MSG_SV_MASK: case RUK_MSG_NAV_SETTING4:
      pksn_engine_message(m->id, p, m->len);
      break;
    case 302: case 306: case 307: case 308:
    case 403: case 405: case 503: case 1010:
      engine_msg_handle(m->id, p, m->len);
      break;
    case 1019:
      host_rtc_message(p, m->len);
      break;
    case RUK_MSG_CHIP_REG_WRITE:
      if (m->len >= 4) chip_send_words(chip_wire::DT_CMD_CHIP, 3, 15u, static_cast<uint32_t>(p[0] | (p[1] << 8)),
                                       static_cast<uint32_t>(p[2] | (p[3] << 8)));
      break;
    case 1008:
      if (m->len >= 4) {
        if (alc_is_enabled()) {
          alc_config(ALC_TYPE_NORMAL, 0, 0, 0, 0);
          if (le32(p) == 4) alc_init();
        }
        ruk_apply_init_cfg(3, static_cast<int>(le32(p)), nullptr);
      }
      break;
    case 1009:
      if (m->len >= 2) {
        uint16_t t = static_cast<uint16_t>(p[0] | (p[1] << 8));
        link_set_buffer_notice(t, notify);
        rir_log(DBG_COM, DBG_IF1, "EmptThd", "%d", t);
      }
      break;
    case 1011:
      chip_send_comd(1, 0u, 0u, 0u);
      chip_link_set_state(CHIP_LINK_SLEEP);
      ruk_nv_save(1);
      break;
    case 1012:
      engine_alc_reset();
      if (chip_link_state() != CHIP_LINK_RUNNING) {
        char line[24] = "$PKSN010,002";
        nmea_append_checksum(line, sizeof(line));
        ruk_nmea_out(line, std::strlen(line));
        dtt_set_wake_mark(true);
        chip_link_set_state(CHIP_LINK_RUNNING);
        g_init_done = 1;
      }
      break;
    case 1015:
      if (m->len >= 4) {
        uint32_t ms = le32(p);
        rir_log(DBG_ALO, DBG_WRN, "BlockLn", "%d", static_cast<int>(ms));
        ruk_sleep_ms(ms);
        rir_log(DBG_ALO, DBG_WRN, "BlockEd", "%s", "");
      }
      break;
    case 1016:
      if (m->len >= 4) {
        uint32_t item = le32(p);
        if (item == 3 && m->len >= 8) chip_send_comd(2, 50u, le32(p + 4), 0u);
        else if (item == 4 && m->len >= 8 && le32(p + 4) <= 1) ruk_host_time_aid_set(static_cast<uint8_t>(le32(p + 4)));
        else if (item == 5 && m->len >= 32) host_almanac_in(p[4], p[6] | p[7] << 8, p + 8);
        else if (item == 6 && m->len >= 77) host_ephemeris_in(p[4], p + 5);
        else if (item == 7 && m->len >= 32) host_position_in(nvb::getf64(p + 8), nvb::getf64(p + 16), nvb::getf64(p + 24));
        else if (item == 8 && m->len >= 20) engine_cfg_host_time(p + 4);
        else if (item == 9 && m->len >= 8) host_delete_ephemeris(static_cast<int>(le32(p + 4)));
        else if (item == 10 && m->len >= 8) host_delete_almanac(static_cast<int>(le32(p + 4)));
        else if (item == 11 && m->len >= 12) host_test_a(le32(p + 8), p[4]);
        else if (item == 12 && m->len >= 12) host_test_b(le32(p + 8), le16(p + 4), le16(p + 6));
        else if (item == 13 && m->len >= 13) host_test_c(le32(p + 4), p[12], le32(p + 8));
        else if (item == 14 && m->len >= 10) host_test_d(static_cast<int16_t>(le16(p + 4)), le16(p + 6), le16(p + 8));
        else if (item == 15 && m->len >= 8) host_counter_add(le32(p + 4));
        else if (item == 16 && m->len >= 12) host_counter_set(p[4], le32(p + 8));
        else if (item == 19 && m->len >= 8) host_tcxo_mode_in(le32(p + 4));
        else if (item == 17 && m->len >= 12) dbg_filter_set(static_cast<int>(le32(p + 4)), static_cast<uint8_t>(le32(p + 8)));
        else if (item == 18) ruk_nv_save(1);
      }
      break;
    case 1018: {
      size_t n = strnlen(reinterpret_cast<const char*>(p), m->len);
      if (n > 256) rir_log(DBG_MSG, DBG_ERR, "NMEAOu", "NMEA,LEN,%d>256", static_cast<int>(n));
      else ruk_nmea_out(reinterpret_cast<const char*>(p), n);
      break;
    }
    default: break;
  }
  return true;
}

}  // namespace

void ruk_engine_notify(int message) { notify(message); }

void vSendWaitDBTTMsg() {
  ruk_msg* m = ruk_msg_alloc(RUK_MSG_EXTRA);
  if (m == nullptr) {
    dbg_link_printf("RIR,ERR,vSendWaitDBTTMsg malloc fail\r\n");
    return;
  }
  m->id = RUK_MSG_WAIT_DATA;
  m->len = 0;
  if (ruk_msg_send(m) != 0) {
    dbg_link_printf("RIR,ERR,vSendWaitDBTTMsg send msg fail\r\n");
    ruk_msg_free(m);
  }
}

const ruk_init_cfg* ruk_engine_cfg() { return &g_cfg; }
void ruk_set_export_flag() { g_export = 1; }

bool ruk_is_engine_thread() {
  return g_engine_thread_set.load() && pthread_equal(g_engine_thread, pthread_self());
}

int ksn_gps_run(ruk_engine_callback cb, const ruk_init_cfg* init) {
  g_engine_thread = pthread_self();
  g_engine_thread_set.store(true);
  int status = ruk_engine_init(init);
  if (status == 17) rir_log(DBG_MSG, DBG_IF1, "RUKInit", "%s", "OK");
  else rir_log(DBG_MSG, DBG_ERR, "RUKInit", "Status(%d)", status);
  g_callback = cb;
  ruk_param_publish();
  ruk_engine_loop_enter();
  for (;;) {
    ruk_msg* msg = nullptr;
    int rc = ruk_msg_recv(&msg);
    if (rc == 1) {
      ruk_sleep_ms(1);
      continue;
    }
    if (rc != 0) {
      ruk_engine_loop_leave();
      return rc;
    }
    bool go_on = dispatch(msg);
    ruk_msg_free(msg);
    ruk_param_publish();
    if (!go_on) break;
  }
  // Stop tail: the image is saved before the engine's locks go. Nothing
  // receives the messages queued behind the stop: they are freed.
  ruk_nv_save(1);
  ruk_queue_discard();
  ruk_event_destroy(RUK_EVENT_RUK_QUEUE);
  g_engine_thread_set.store(false);
  ruk_engine_loop_leave();
  return 0;
}

int ruk_chip_packet_in(const uint8_t* frame, size_t length) {
  uint16_t state = chip_link_state();
  if (state == CHIP_LINK_BYPASS) {
    rir_log(DBG_BOT, DBG_IF1, "BypBPkt", "%s", "");
    return 0;
  }
  if (state == CHIP_LINK_BOOT_FAILED) {
    rir_log(DBG_BOT, DBG_ERR, "DspBtFal", "%s", "");
    return -1;
  }
  chip_reg_frame_in(frame, length);
  ruk_port* port = ruk_port_get(1);
  if (port == nullptr) {
    rir_log(DBG_BOT, DBG_ERR, "NulUat2", "%s", "");
    return -1;
  }
  ruk_ring* r = &port->rx;
  if (r->first == nullptr) {
    rir_log(DBG_BOT, DBG_ERR, "U2IBfNu", "%s", "");
    return -1;
  }
  size_t room = ring_free_space(r);
  if (room == 0) {
    rir_log(DBG_COM, DBG_ERR, "GpsDIFu", "%s", "");
    rir_log(DBG_COM, DBG_ERR, "FuFlush", "%s", "");
    ring_discard(r);
    return 0;
  }
  if (length > room) length = room;
  for (size_t i = 0; i < length; ++i) {
    ring_put(r, frame[i]);
    if (port_scan_byte(port, frame[i]) == 1) {
      state = chip_link_state();
      if (state == CHIP_LINK_RUNNING || state == CHIP_LINK_RESUMING) post_simple(RUK_MSG_EPOCH);
    }
  }
  return 0;
}

int ruk_chip_input(const uint8_t* bytes, size_t count, size_t* used) {
  static uint8_t frame[LINK_RX_FRAME_MAX];
  for (size_t i = 0; i < count; ++i) {
    link_rx_byte(bytes[i]);
    size_t n = 0;
    if (link_rx_frame(frame, &n) == 0) ruk_chip_packet_in(frame, n);
  }
  if (used) *used = count;
  return 0;
}

int ruk_port_flush(ruk_port* port) {
  if (port == nullptr || port->hold || ring_is_empty(&port->tx)) return 0;
  ruk_ring* r = &port->tx;
  if (ruk_port_index(port) != 1) {
    r->read = r->write;
    return 0;
  }
  while (!ring_is_empty(r)) {
    size_t n = r->write >= r->read ? static_cast<size_t>(r->write - r->read)
                                   : static_cast<size_t>(r->end - r->read);
    if (ruk_chip_write(r->read, n) != 0) break;
    r->read += n;
    if (r->read == r->end) r->read = r->first;
  }
  r->read = r->write = r->first;
  return 0;
}
