#include "shell/link/chip_link.h"

#include <cstdarg>
#include <cstring>

#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/link/dtt_records.h"
#include "shell/os/osal.h"
#include "shell/host/port.h"

namespace cw = chip_wire;

namespace {

std::atomic<uint16_t> g_link_state{CHIP_LINK_START};

// ---- inbound framer state ----
constexpr size_t kRxRing = 512;
struct InboundFramer {
  uint8_t ring[kRxRing];
  uint16_t write;   // 9 bits
  uint16_t start;
  uint32_t count;
  int16_t started;  // 1 after a start mark, -1 after a reset
  uint8_t ready;
  uint8_t state;    // 0 in frame, 1 after AA, 2 after DE, 3 hunting
} g_in;

void in_store(uint8_t b) {
  g_in.ring[g_in.write] = b;
  g_in.write = static_cast<uint16_t>((g_in.write + 1) & (kRxRing - 1));
  ++g_in.count;
}

void in_frame_start() {
  g_in.started = 1;
  g_in.start = g_in.write;
  g_in.count = 0;
}

// ---- ports and frame queue ----
uint8_t g_p0_rx[4], g_p0_tx[4];
uint8_t g_p1_rx[PORT1_RX_SIZE], g_p1_tx[PORT1_TX_SIZE];
ruk_port g_ports[2];

uint8_t* g_fq_slots[FRAME_QUEUE_SLOTS];
frame_queue g_fq;

uint16_t g_notice_threshold = 0xFFFF;
bool g_notice_given = false;
void (*g_notify)(int) = nullptr;

std::atomic<int32_t> g_eoe_arrival{0};
std::atomic<uint32_t> g_frames_seen{0};

void queue_frame(ruk_port* port, uint8_t* start) {
  (void)port;
  int rc;
  {
    RukLockGuard lock(RUK_LOCK_FRAME_QUEUE);
    rc = frame_queue_put(&g_fq, start);
  }
  if (rc == 0) g_frames_seen.fetch_add(1);
  if (rc != 0) rir_log(DBG_COM, DBG_ERR, "AddQFal", "%d", rc);
}

uint8_t* ring_back(const ruk_ring* r, size_t n) {
  size_t size = static_cast<size_t>(r->end - r->first);
  size_t at = static_cast<size_t>(r->write - r->first);
  return r->first + (at + size - n % size) % size;
}

void scan_reset(ruk_port* p) {
  p->frame_start = nullptr;
  p->scan_pos = 0;
}

int flush_port(ruk_port* p) { return p->flush ? p->flush(p) : 0; }

}  // namespace

uint16_t chip_link_state() { return g_link_state.load(); }
void chip_link_set_state(uint16_t state) { g_link_state.store(state); }

// ---- inbound framer ----

void link_rx_reset() {
  g_in.state = 3;
  g_in.count = 0;
  g_in.write = 0;
  g_in.start = 0;
  g_in.started = -1;
  g_in.ready = 0;
}

int link_rx_byte(uint8_t b) {
  if (g_in.count > kRxRing - 1) link_rx_reset();
  switch (g_in.state) {
    case 0:
      if (b == cw::MARK) g_in.state = 1;
      else if (b == cw::ESC) g_in.state = 2;
      else in_store(b);
      break;
    case 1:
      if (b == cw::START2) {
        g_in.state = 0;
        in_frame_start();
        in_store(cw::MARK);
        in_store(cw::START2);
      } else if (b == cw::END2) {
        g_in.state = 3;
        if (g_in.count >= 8) {
          in_store(cw::MARK);
          in_store(cw::END2);
          g_in.ready = 1;
        }
      } else if (b == cw::MARK) {
        in_frame_start();
      } else {
        g_in.state = 3;
      }
      break;
    case 2:
      if (b == cw::ESC_AA || b == cw::ESC_DE) {
        in_store(b == cw::ESC_AA ? cw::MARK : cw::ESC);
        g_in.state = 0;
      } else if (b == cw::MARK) {
        g_in.state = 1;
        in_frame_start();
      } else {
        g_in.state = 3;
      }
      break;
    default:
      if (b == cw::MARK) {
        g_in.state = 1;
        g_in.count = 0;
      }
      break;
  }
  return 0;
}

int link_rx_frame(uint8_t* out, size_t* length) {
  if (!g_in.ready) return 2;
  g_in.ready = 0;
  uint32_t count = g_in.count;
  g_in.count = 0;
  // The framer's ring holds at most its own size; a longer count would copy
  // bytes it has already overwritten.
  if (count <= LINK_RX_FRAME_MAX && g_in.started == 1) {
    if (count > kRxRing || count < 4) {
      dbg_link_printf("RIR,ERR,PS,BIN,RX,INVAILD,PKT,LEN,%d\r\n", static_cast<int>(count));
      return 2;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = g_in.ring[(g_in.start + i) & (kRxRing - 1)];
    if (length) *length = count;
    uint32_t declared = out[2] + (out[3] & 0x0Fu) * 256u + 6u;
    if (declared != count) {
      dbg_link_printf("RIR,ERR,PS,BIN,RX,LEN,%d,PKT,LEN,%d\r\n", static_cast<int>(count),
                      static_cast<int>(declared));
      return 2;
    }
    if (count < 10 || count > LINK_RX_FRAME_MAX) {
      dbg_link_printf("RIR,ERR,PS,BIN,RX,INVAILD,PKT,LEN,%d\r\n", static_cast<int>(count));
      return 2;
    }
    return 0;
  }
  dbg_link_printf("RIR,ERR,PS,BIN,PKT,id,%d,sz,%d\r\n", static_cast<int>(g_in.started),
                  static_cast<int>(count));
  return 2;
}

// ---- ports ----

int ruk_port_noop_flush(ruk_port* port) {
  (void)port;
  return 0;
}
int ruk_port_noop(ruk_port* port, uint32_t arg) {
  (void)port;
  (void)arg;
  return 0;
}

void ports_init() {
  static const uint8_t p0_start[8] = {'$'};
  static const uint8_t p0_end[4] = {'\r', '\n'};
  static const uint8_t p1_start[8] = {cw::MARK, cw::START2};
  static const uint8_t p1_end[4] = {cw::MARK, cw::END2};
  std::memset(g_ports, 0, sizeof(g_ports));
  ring_init(&g_ports[0].rx, g_p0_rx, sizeof(g_p0_rx));
  ring_init(&g_ports[0].tx, g_p0_tx, sizeof(g_p0_tx));
  ring_init(&g_ports[1].rx, g_p1_rx, sizeof(g_p1_rx));
  ring_init(&g_ports[1].tx, g_p1_tx, sizeof(g_p1_tx));
  g_ports[0].tag = 16960;
  g_ports[1].tag = 16928;
  g_ports[0].mask = 0x10006;
  g_ports[1].mask = PORT_BINARY_MASK;
  for (ruk_port& p : g_ports) {
    p.flush = ruk_port_noop_flush;
    p.second = ruk_port_noop;
    p.enabled = 1;
  }
  ruk_port_set_marks(&g_ports[0], p0_start, p0_end, nullptr);
  ruk_port_set_marks(&g_ports[1], p1_start, p1_end, queue_frame);
  chip_frame_queue_reset();
}

void ports_set_ops(int index, ruk_port_flush_op flush, ruk_port_second_op second, uint32_t tag) {
  ruk_port* p = ruk_port_get(index);
  if (p == nullptr) return;
  p->flush = flush ? flush : ruk_port_noop_flush;
  p->second = second ? second : ruk_port_noop;
  p->tag = tag;
  p->byte0 = 0;
  p->hold = 0;
}

void ruk_port_reset_handlers() {
  for (int i = 0; i < 2; ++i) ports_set_ops(i, nullptr, nullptr, g_ports[i].tag);
}

ruk_port* ruk_port_get(int index) { return index == 0 || index == 1 ? &g_ports[index] : nullptr; }

int ruk_port_index(const ruk_port* port) {
  if (port == &g_ports[0]) return 0;
  if (port == &g_ports[1]) return 1;
  return 255;
}

ruk_port* ruk_port_by_mask(uint32_t mask) {
  for (ruk_port& p : g_ports)
    if (p.mask & mask) return &p;
  return nullptr;
}

void ruk_ports_mute() {
  for (ruk_port& p : g_ports) {
    p.flush = ruk_port_noop_flush;
    p.second = ruk_port_noop;
  }
}

void ruk_port_hold(ruk_port* port) {
  if (port) port->hold = 1;
}
void ruk_port_release(ruk_port* port) {
  if (port) port->hold = 0;
}

void ruk_port_set_marks(ruk_port* port, const uint8_t start[8], const uint8_t end[4],
                        ruk_port_frame_op op) {
  std::memcpy(port->start_mark, start, 8);
  std::memcpy(port->end_mark, end, 4);
  port->frame_op = op;
  scan_reset(port);
}

int port_scan_byte(ruk_port* p, uint8_t b) {
  if (p->frame_op == nullptr) return 0;
  if (p->frame_start == nullptr) {
    if (p->scan_pos < 8 && p->start_mark[p->scan_pos] == b) {
      ++p->scan_pos;
      if (p->scan_pos == 8 || p->start_mark[p->scan_pos] == 0) {
        p->frame_start = ring_back(&p->rx, p->scan_pos);
        p->scan_pos = 0;
      }
    } else {
      p->scan_pos = 0;
      rir_log(DBG_COM, DBG_IF1, "MsgGbg1", "%02X", b);
    }
    return 0;
  }
  if ((p->mask & PORT_BINARY_MASK) != PORT_BINARY_MASK) {
    if (p->scan_pos < 4 && p->end_mark[p->scan_pos] == b) {
      ++p->scan_pos;
      if (p->scan_pos == 4 || p->end_mark[p->scan_pos] == 0) {
        p->frame_op(p, p->frame_start);
        scan_reset(p);
      }
    } else {
      p->scan_pos = 0;
      rir_log(DBG_COM, DBG_IF1, "MsgGbg2", "%02X", b);
    }
    return 0;
  }
  constexpr uint32_t kExtra = 6;
  switch (p->scan_pos) {
    case 0:
      p->scan_len = b;
      p->scan_pos = 1;
      return 0;
    case 1:
      if ((b & 0x0F) > 1) {
        scan_reset(p);
        return 0;
      }
      p->scan_len = static_cast<uint16_t>(p->scan_len | (b << 8));
      p->scan_pos = 4;
      return 0;
    case 4:
      p->scan_type = b;
      p->scan_pos = 5;
      return 0;
    case 5:
      p->scan_type = static_cast<uint16_t>(p->scan_type | (b << 8));
      p->scan_pos = 6;
      if (b == 0xFE) dt_arrival_hook(static_cast<uint8_t>(p->scan_type));
      break;
    default:
      ++p->scan_pos;
      break;
  }
  // The full length (low 12 bits, at most 0x1FF here) decides the end, so a
  // frame of 256 bytes or more is queued only once it is complete.
  if (p->scan_pos < (p->scan_len & 0x0FFFu) + kExtra) return 0;
  uint16_t type = p->scan_type;
  p->frame_op(p, p->frame_start);
  scan_reset(p);
  return type == cw::DT_BASE + cw::DT_END_OF_EPOCH ? 1 : 0;
}

// ---- frame queue ----

void frame_queue_create(frame_queue* q, uint8_t** slots, uint16_t count) {
  q->first = slots;
  q->end = slots + count;
  q->write = slots;
  q->read = slots;
  q->capacity = count;
  q->count = 0;
}

int frame_queue_put(frame_queue* q, uint8_t* position) {
  if (q->count >= q->capacity) return 30;
  *q->write = position;
  if (++q->write == q->end) q->write = q->first;
  ++q->count;
  return 0;
}

uint8_t* frame_queue_take(frame_queue* q) {
  if (q->count == 0) return nullptr;
  uint8_t* p = *q->read;
  if (++q->read == q->end) q->read = q->first;
  --q->count;
  return p;
}

int frame_queue_count(frame_queue* q) { return q->count; }

frame_queue* chip_frame_queue() { return &g_fq; }

void chip_frame_queue_reset() {
  RukLockGuard lock(RUK_LOCK_FRAME_QUEUE);
  frame_queue_create(&g_fq, g_fq_slots, FRAME_QUEUE_SLOTS);
}

// ---- dispatcher ----

void link_set_buffer_notice(uint16_t threshold, void (*notify)(int message)) {
  g_notice_threshold = threshold;
  g_notify = notify;
}
uint16_t link_buffer_notice() { return g_notice_threshold; }

namespace {

void echo(const uint8_t* bytes, size_t n) {
  if (!dbg_filter_pass(DBG_COM, DBG_IF2)) return;
  for (size_t i = 0; i < n; ++i) rir_log(DBG_COM, DBG_IF2, "BinyCtl", "%02X", bytes[i]);
}

void buffer_notice(const ruk_ring* r) {
  size_t free_space = ring_free_space(r);
  if (free_space >= g_notice_threshold) {
    if (!g_notice_given) {
      g_notice_given = true;
      rir_log(DBG_COM, DBG_IF1, "BufEmpt", "%d", static_cast<int>(free_space));
      if (g_notify) g_notify(4);
    }
  } else {
    g_notice_given = false;
  }
}

}  // namespace

void link_dispatch() {
  for (;;) {
    uint8_t* pos;
    {
      RukLockGuard lock(RUK_LOCK_FRAME_QUEUE);
      pos = frame_queue_take(&g_fq);
    }
    if (pos == nullptr) return;
    ruk_port* port = nullptr;
    for (ruk_port& p : g_ports)
      if (pos >= p.rx.first && pos < p.rx.end) {
        port = &p;
        break;
      }
    if (port == nullptr) return;
    ruk_ring* r = &port->rx;
    r->read = pos;
    size_t avail = ring_used(r);
    if (avail <= 9) {
      rir_log(DBG_COM, DBG_ERR, "BiPktMn", "%d,%d", static_cast<int>(avail), 10);
      continue;
    }
    uint8_t head[6];
    for (uint8_t& b : head) b = ring_get(r);
    if (dbg_filter_pass(DBG_COM, DBG_IF2)) dbg_gate_out(DBG_COM, DBG_IF2, "RIR,BIN,Received: ", 18);
    echo(head, sizeof(head));
    uint16_t len_field = cw::get16(head + 2);
    uint32_t len12 = len_field & 0x0FFFu;
    if (len12 < 5 || len12 > 1018) {
      rir_log(DBG_COM, DBG_ERR, "PktSizX", "%d", len_field & 0x3FFF);
      continue;
    }
    size_t n = len12 - 4;
    // A frame position whose bytes are not all in the ring is never read past
    // what the chip input has written.
    if (avail < n + cw::FRAME_OVERHEAD) {
      rir_log(DBG_COM, DBG_ERR, "BiPktMn", "%d,%d", static_cast<int>(avail),
              static_cast<int>(n + cw::FRAME_OVERHEAD));
      continue;
    }
    uint8_t payload[1014];
    for (size_t i = 0; i < n; ++i) payload[i] = ring_get(r);
    uint8_t tail[4];
    for (uint8_t& b : tail) b = ring_get(r);
    echo(payload, n);
    echo(tail, 4);
    if (head[0] != cw::MARK || head[1] != cw::START2 || tail[2] != cw::MARK ||
        tail[3] != cw::END2) {
      rir_log(DBG_COM, DBG_ERR, "PktTokX", "%02X%02X,%02X%02X", head[0], head[1], tail[2], tail[3]);
      return;
    }
    uint16_t type = cw::get16(head + 4);
    uint16_t sum = cw::checksum(len_field, type, payload, n);
    if (sum != cw::get16(tail)) {
      rir_log(DBG_COM, DBG_ERR, "ChkSumX", "%d", sum);
      return;
    }
    if (chip_link_state() != CHIP_LINK_DOWNLOAD)
      for (size_t i = 0; i < n; ++i) payload[i] = cw::unscramble(payload[i]);
    bool taken = false;
    if ((type >> 8) == 0xFE)
      taken = dt_decode_record(static_cast<uint8_t>(type), n, static_cast<uint8_t>(len_field >> 12),
                               payload) == 1;
    if (!taken) rir_log(DBG_COM, DBG_IF1, "BinDecX", "%04X", type);
    buffer_notice(r);
    if ((type & 0xFF) == cw::DT_END_OF_EPOCH || chip_link_state() != CHIP_LINK_RUNNING) return;
  }
}

// ---- sending ----

int link_send_raw(size_t count, const uint8_t* bytes) {
  ruk_port* p = &g_ports[1];
  if (bytes == nullptr || count >= PORT1_TX_SIZE || count > ring_free_space(&p->tx)) return -1;
  ring_write(&p->tx, bytes, count);
  flush_port(p);
  return 0;
}

int link_send_dt(uint8_t record_type, size_t count, const uint8_t* bytes) {
  if (bytes == nullptr) {
    rir_log(DBG_COM, DBG_IF2, "BryEPkt", "%d", 1);
    return 1;
  }
  if (count >= PORT1_TX_SIZE) {
    rir_log(DBG_COM, DBG_IF2, "BryEPkt", "%d", 2);
    return 2;
  }
  ruk_port* p = &g_ports[1];
  static uint8_t frame[cw::max_frame_size(PORT1_TX_SIZE)];
  size_t n = cw::encode_frame(static_cast<uint16_t>(cw::DT_BASE + record_type), bytes, count, 0,
                              frame, sizeof(frame));
  if (n == 0 || n > ring_free_space(&p->tx)) {
    rir_log(DBG_COM, DBG_IF2, "BryC2Bf", "%d", 3);
    return 3;
  }
  ring_write(&p->tx, frame, n);
  flush_port(p);
  return 0;
}

int chip_send_words(uint8_t record_type, int count, ...) {
  if (count < 0 || count > 16) return -1;
  uint8_t bytes[32];
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) cw::put16(bytes + 2 * i, static_cast<uint16_t>(va_arg(ap, uint32_t)));
  va_end(ap);
  return link_send_dt(record_type, 2 * static_cast<size_t>(count), bytes);
}

int link_send_dt_wait(uint8_t record_type, size_t word_count, const uint8_t* bytes) {
  int rc = link_send_dt(record_type, 2 * word_count, bytes);
  ruk_ring* tx = &g_ports[1].tx;
  for (int i = 0; i < 1000 && !ring_is_empty(tx) && !g_ports[1].hold; ++i) ruk_sleep_ms(1);
  tx->read = tx->write = tx->first;
  return rc;
}

bool link_delay_s(double* seconds) {
  const ruk_init_cfg* cfg = ruk_engine_init_cfg();
  uint32_t baud = cfg ? cfg->baud : 0;
  if (baud < 38400 || baud > 921600) return false;
  double t = 23.0 / (baud / 10.0);
  if (t >= 1.0) return false;
  if (seconds) *seconds = t;
  return true;
}

void link_set_epoch_arrival(int32_t gps_seconds) { g_eoe_arrival.store(gps_seconds); }

int epoch_age_s(double* seconds) {
  int32_t at = g_eoe_arrival.load();
  if (at == 0) return 0;
  int32_t now = dt_gps_seconds_now();
  if (now == 0 || now < at) return 0;
  if (seconds) *seconds = static_cast<double>(now - at);
  return 1;
}

uint32_t link_frames_seen() { return g_frames_seen.load(); }
void link_clear_frames_seen() { g_frames_seen.store(0); }
