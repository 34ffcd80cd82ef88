#include "shell/log/dbg_text.h"

#include "shell/log/dbglog.h"
#include "shell/os/txtfmt.h"

namespace {

uint8_t* next(const ruk_ring* r, uint8_t* p) { return p + 1 == r->end ? r->first : p + 1; }

}  // namespace

uint8_t* dbg_sentence_begin(ruk_ring* r) {
  uint8_t* at = r->write;
  ring_put(r, '$');
  return at;
}

void dbg_sentence_end(ruk_ring* r, uint8_t* dollar) {
  uint8_t x = 0;
  for (uint8_t* p = next(r, dollar); p != r->write; p = next(r, p)) {
    if (*p == ' ') *p = '0';
    x = static_cast<uint8_t>(x ^ *p);
  }
  txt_put_char(r, '*');
  txt_put_hex_min2(r, x);
  txt_put_crlf(r);
}

uint8_t* dbg_record_begin(ruk_ring* r, const char* name, bool crlf) {
  if (crlf) txt_put_crlf(r);
  uint8_t* at = r->write;
  ring_put(r, '#');
  txt_put_text(r, name);
  return at;
}

void dbg_record_end(ruk_ring* r, uint8_t* hash) {
  txt_put_space(r);
  unsigned sum = 0;
  uint8_t prev = 0;
  for (uint8_t* p = next(r, hash); p != r->write; p = next(r, p)) {
    if (!(*p == ' ' && prev == ' ')) sum += *p;
    prev = *p;
  }
  txt_put_char(r, '&');
  txt_put_hex_min2(r, sum & 0xFFu);
  txt_put_crlf(r);
}

void dbg_ring_scramble_copy(ruk_ring* src, ruk_ring* dst) {
  bool in_field = false;
  unsigned pos = 0;
  uint8_t prev = 0;
  while (!ring_is_empty(src)) {
    uint8_t c = ring_get(src);
    bool drop = c == ' ' && prev == ' ';
    prev = c;
    if (drop) continue;
    if (in_field && c == '&') {
      in_field = false;
      ring_put(dst, c);
      continue;
    }
    if (in_field) {
      // A second "#" is copied and keeps the count going.
      ring_put(dst, c == '#' ? c : static_cast<uint8_t>(c + DBG_FIELD_BASE + pos));
      ++pos;
      continue;
    }
    ring_put(dst, c);
    if (c == '#') {
      in_field = true;
      pos = 0;
    }
  }
}

size_t dbg_append_sum(char* text, size_t size) {
  if (size < 253) return 0;
  size_t n = 0;
  while (n < 249 && text[n] != '\0') ++n;
  text[n++] = ' ';
  unsigned sum = 0;
  for (size_t i = 1; i < n; ++i) sum += static_cast<unsigned char>(text[i]);
  static const char kHex[] = "0123456789ABCDEF";
  text[n++] = '&';
  text[n++] = kHex[(sum >> 4) & 0xFu];
  text[n++] = kHex[sum & 0xFu];
  text[n] = '\0';
  return n;
}

void dbg_record_out(const char* text, size_t length) {
  uint8_t a[1025], b[1025];
  if (length > 1024) length = 1024;
  ruk_ring src, dst;
  ring_init(&src, a, sizeof(a));
  ring_init(&dst, b, sizeof(b));
  ring_write(&src, reinterpret_cast<const uint8_t*>(text), length);
  dbg_ring_scramble_copy(&src, &dst);
  dbg_gate_out(DBG_GPS, DBG_IF1, reinterpret_cast<const char*>(dst.first), ring_used(&dst));
}
