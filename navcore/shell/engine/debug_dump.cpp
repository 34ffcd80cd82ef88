#include "shell/engine/debug_dump.h"

#include <cstring>

#include "shell/link/chip_cmds.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "shell/log/diag.h"
#include "shell/link/dtt_records.h"
#include "shell/os/osal.h"
#include "shell/host/port.h"
#include "shell/os/txtfmt.h"
#include "solution/engine_ctx.h"

namespace {

constexpr size_t kBuf = 4096;
constexpr uint32_t kTestValueBit = 0x8000;  // sub-record 19 arrived

int g_deph_sv = 1;
int g_dalm_sv = 1;

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One output block: texts are built in `a` and scrambled into `b`.
class Block {
 public:
  Block(uint8_t* a, uint8_t* b) : a_(a), b_(b) { ring_init(&r_, a_, kBuf); }
  ruk_ring* ring() { return &r_; }
  // Room left for one more text of up to n bytes.
  bool room(size_t n) const { return ring_free_space(&r_) > n; }
  void flush() {
    if (ring_is_empty(&r_)) return;
    ruk_ring out;
    ring_init(&out, b_, kBuf);
    dbg_ring_scramble_copy(&r_, &out);
    dbg_gate_out(DBG_GPS, DBG_IF1, reinterpret_cast<const char*>(out.first), ring_used(&out));
    ring_init(&r_, a_, kBuf);
  }

 private:
  uint8_t* a_;
  uint8_t* b_;
  ruk_ring r_;
};

void put_tick(ruk_ring* r, uint32_t tick) {
  if (tick < 1000000000u) txt_put_dec(r, static_cast<int32_t>(tick));
  else txt_put_udec_w10(r, tick);
}

void group1(Block* blk, ruk_engine_ctx* ctx) {
  ruk_ring* r = blk->ring();
  const ruk_fix_record* f = ctx->fix;
  // Solution SVs.
  int used = 0;
  for (int i = 0; i < RUK_MAX_SV; ++i) used += f->slot_used[i] && f->slot_sv[i] ? 1 : 0;
  uint8_t* s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSNDGP,");
  txt_put_dec(r, used);
  for (int i = 0; i < RUK_MAX_SV; ++i)
    if (f->slot_used[i] && f->slot_sv[i]) {
      txt_put_comma(r);
      txt_put_dec(r, f->slot_sv[i]);
    }
  dbg_sentence_end(r, s);
  // Diagnostic flags, bytes and values.
  s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSNDBG,");
  put_tick(r, Core_Get_TTick());
  txt_put_comma(r);
  for (int i = 0; i < 32; ++i) {
    txt_put_dec(r, diag_get_bit(i));
    txt_put_comma(r);
  }
  for (int i = 0; i < 8; ++i) {
    txt_put_sdec_col4(r, diag_get_byte(i));
    txt_put_comma(r);
  }
  for (int i = 0; i < 6; ++i) {
    txt_put_fixed(r, static_cast<int32_t>(as_float(diag_get_dword(i))), 6, 4);
    txt_put_comma(r);
  }
  dbg_sentence_end(r, s);
  s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSNDB2,");
  for (int i = 0; i < 8; ++i) {
    txt_put_hex_min4(r, diag_get_word(i));
    txt_put_comma(r);
  }
  for (int i = 6; i < 14; ++i) {
    txt_put_fixed(r, math_round_f(as_float(diag_get_dword(i)) * 100.0f), 7, 2);
    txt_put_comma(r);
  }
  dbg_sentence_end(r, s);
  // Ephemeris and almanac states.
  const ruk_sv_table* t = ctx->sv_table;
  int n = 0;
  for (int i = 0; i < RUK_MAX_SV; ++i) n += t->eph_state[i] != 0;
  s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSNEPH,");
  txt_put_dec(r, n);
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    if (t->eph_state[i] == 1) {
      txt_put_comma(r);
      txt_put_dec(r, i + 1);
    } else if (t->eph_state[i] == 2) {
      txt_put_text(r, ",-");
      txt_put_dec(r, i + 1);
      txt_put_text(r, ".0");
    }
  }
  dbg_sentence_end(r, s);
  n = 0;
  for (int i = 0; i < RUK_MAX_SV; ++i) n += t->alm_flag[i] != 0;
  s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSNALM,");
  txt_put_dec(r, n);
  for (int i = 0; i < RUK_MAX_SV; ++i)
    if (t->alm_flag[i]) {
      txt_put_comma(r);
      txt_put_dec(r, i + 1);
    }
  dbg_sentence_end(r, s);
  // Position-aiding record, once.
  bool held = false;
  const uint8_t* aid = dtt_pos_aid(&held);
  if (held) {
    uint8_t* h = dbg_record_begin(r, "DBAJ");
    for (int i = 0; i < 61; ++i) txt_put_sp_udec(r, aid[i]);
    dbg_record_end(r, h);
    dtt_clear_pos_aid();
  }
  blk->flush();
}

void group2(Block* blk, ruk_engine_ctx* ctx) {
  ruk_ring* r = blk->ring();
  const ruk_tick_record* tr = ctx->tick;
  uint8_t* h = dbg_record_begin(r, "DBTT");
  txt_put_sp_udec(r, tr->tick);
  txt_put_sp_udec(r, 1);
  txt_put_sp_udec(r, tr->word0);
  txt_put_sp_udec(r, dtt_expected_tick());
  dbg_record_end(r, h);
  uint32_t mask = chip_last_sv_flag_mask();
  if (mask != 0) {
    h = dbg_record_begin(r, "DBCR ");
    txt_put_hex_n(r, mask, 8);
    dbg_record_end(r, h);
    chip_clear_last_sv_flag_mask();
  }
  blk->flush();
  // Stored subframes, 4 SVs per epoch, and almanacs, 6 per epoch.
  const ruk_sv_table* t = ctx->sv_table;
  for (int k = 0; k < 4 && g_deph_sv <= RUK_MAX_SV; ++k, ++g_deph_sv) {
    const int i = g_deph_sv - 1;
    h = dbg_record_begin(r, "DEPH");
    txt_put_sp_udec(r, static_cast<uint32_t>(g_deph_sv));
    txt_put_sp_udec(r, t->eph_state[i]);
    for (int w = 0; w < 25; ++w) {
      txt_put_space(r);
      txt_put_hex_n(r, le32(t->eph[i] + 4 * w), 8);
    }
    dbg_record_end(r, h);
  }
  blk->flush();
  for (int k = 0; k < 6 && g_dalm_sv <= RUK_MAX_SV; ++k, ++g_dalm_sv) {
    const int i = g_dalm_sv - 1;
    h = dbg_record_begin(r, "DALM");
    txt_put_sp_udec(r, static_cast<uint32_t>(g_dalm_sv));
    txt_put_sp_udec(r, t->alm_flag[i]);
    for (int w = 0; w < 10; ++w) {
      txt_put_space(r);
      txt_put_hex_n(r, le32(t->alm[i] + 4 * w), 8);
    }
    dbg_record_end(r, h);
  }
  blk->flush();
}

// "$PKSN817,2,<test value>,<ratio>" from chip sub-record 19: {19, uint16
// test value, int16 numerator, uint32 denominator}.
void group3(Block* blk) {
  uint32_t m = dtt_info_mask();
  if ((m & kTestValueBit) == 0) return;
  dtt_set_info_mask(m & ~kTestValueBit);
  size_t size = 0;
  const uint8_t* p = dtt_info_sub(19, &size);
  if (p == nullptr || size < 9) return;
  uint16_t value = static_cast<uint16_t>(p[1] | (p[2] << 8));
  int16_t num = static_cast<int16_t>(p[3] | (p[4] << 8));
  uint32_t den = le32(p + 5);
  double ratio = den / 1000 != 0 ? static_cast<double>(num) / (den / 1000) : 0.0;
  ruk_ring* r = blk->ring();
  uint8_t* s = dbg_sentence_begin(r);
  txt_put_text(r, "PKSN817,2,");
  txt_put_dec(r, value);
  txt_put_comma(r);
  if (ratio < 0) txt_put_char(r, '-');
  txt_put_fixed(r, math_scale_round_d(ratio < 0 ? -ratio : ratio, 3), 1, 3);
  dbg_sentence_end(r, s);
  // Straight to the NMEA output, unfiltered and unscrambled.
  ruk_nmea_out(reinterpret_cast<const char*>(r->read), ring_used(r));
  ring_discard(r);
}

}  // namespace

void debug_records_dump(int group) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr) return;
  uint8_t* a = static_cast<uint8_t*>(ruk_malloc(kBuf));
  uint8_t* b = static_cast<uint8_t*>(ruk_malloc(kBuf));
  if (a && b) {
    Block blk(a, b);
    if (group == 1) group1(&blk, ctx);
    else if (group == 2) group2(&blk, ctx);
    else if (group == 3) group3(&blk);
  }
  ruk_free(a);
  ruk_free(b);
}

void debug_dump_reset() {
  g_deph_sv = 1;
  g_dalm_sv = 1;
}
