#include "shell/os/txtfmt.h"

#include <cstring>

namespace {

const uint32_t kPlace[10] = {1u,      10u,      100u,      1000u,      10000u,
                             100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

int dec_width(uint32_t v) {
  int n = 1;
  while (n < 10 && v >= kPlace[n]) ++n;
  return n;
}

// Writes `digits` decimal digits of v (most significant first) by taking
// 8, 4, 2 and 1 times each place value away; the tenth digit starts at 4.
char* put_dec_digits(char* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    uint32_t p = kPlace[i];
    char d = '0';
    if (i < 9 && v >= 8 * p) { d += 8; v -= 8 * p; }
    if (v >= 4 * p) { d += 4; v -= 4 * p; }
    if (v >= 2 * p) { d += 2; v -= 2 * p; }
    if (v >= p) { d += 1; v -= p; }
    *out++ = d;
  }
  return out;
}

int hex_width(uint32_t v) {
  int n = 1;
  while (n < 8 && (v >> (4 * n)) != 0) ++n;
  return n;
}

char* put_hex_digits(char* out, uint32_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(v >> (4 * i)) & 0xF];
  return out;
}

char* put_spaces(char* out, int n) {
  while (n-- > 0) *out++ = ' ';
  return out;
}

uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

void emit(ruk_ring* r, char* buf, char* end) {
  *end = '\0';
  ring_put_text(r, buf);
}

// Hex in `cols` columns with space fill; wider values are written whole.
void hex_cols(ruk_ring* r, uint32_t v, int cols) {
  char buf[16];
  int n = hex_width(v);
  char* p = put_spaces(buf, cols - n);
  emit(r, buf, put_hex_digits(p, v, n));
}

void hex_zero_min(ruk_ring* r, uint32_t v, int min) {
  char buf[16];
  int n = hex_width(v);
  if (n < min) n = min;
  emit(r, buf, put_hex_digits(buf, v, n));
}

// Signed decimal: sign, at least `min_digits` zero-padded digits, then right
// aligned in `cols` columns (0: no alignment).
void dec_format(ruk_ring* r, bool negative, uint32_t mag, int min_digits, int cols) {
  char buf[16];
  int n = dec_width(mag);
  if (n < min_digits) n = min_digits;
  int len = n + (negative ? 1 : 0);
  char* p = put_spaces(buf, cols - len);
  if (negative) *p++ = '-';
  emit(r, buf, put_dec_digits(p, mag, n));
}

int32_t saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

const double kPow10d[17] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                            1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
const float kPow10f[17] = {1e0f, 1e1f, 1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f, 1e8f,
                           1e9f, 1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f};

}  // namespace

void txt_put_char(ruk_ring* r, char c) { ring_put(r, static_cast<uint8_t>(c)); }
void txt_put_text(ruk_ring* r, const char* text) { ring_put_text(r, text); }
void txt_put_comma(ruk_ring* r) { ring_put(r, ','); }
void txt_put_space(ruk_ring* r) { ring_put(r, ' '); }
void txt_put_crlf(ruk_ring* r) { ring_put_text(r, "\r\n"); }

void txt_put_hex(ruk_ring* r, uint32_t v) { hex_zero_min(r, v, 1); }

void txt_put_hex_n(ruk_ring* r, uint32_t v, int n) {
  if (n < 1) n = 1;
  if (n > 8) n = 8;
  char buf[16];
  emit(r, buf, put_hex_digits(buf, v, n));
}

void txt_put_hex_pad(ruk_ring* r, uint32_t v, int n) { hex_cols(r, v, n); }
void txt_put_hex_min2(ruk_ring* r, uint32_t v) { hex_zero_min(r, v, 2); }
void txt_put_hex_min4(ruk_ring* r, uint32_t v) { hex_zero_min(r, v, 4); }
void txt_put_hex_col6(ruk_ring* r, uint32_t v) { hex_cols(r, v, v < (1u << 24) ? 6 : 0); }
void txt_put_hex_col5(ruk_ring* r, uint32_t v) { hex_cols(r, v, v < (1u << 20) ? 5 : 0); }
void txt_put_hex_col2(ruk_ring* r, uint32_t v) { hex_cols(r, v, v < 256u ? 2 : 0); }

void txt_put_hex_col8(ruk_ring* r, uint32_t v) {
  if (v < (1u << 28)) {
    ring_put(r, ' ');
    hex_cols(r, v, 7);
  } else {
    hex_cols(r, v, 0);
  }
}

void txt_put_dec(ruk_ring* r, int32_t v) { dec_format(r, v < 0, magnitude(v), 1, 0); }
void txt_put_sdec(ruk_ring* r, int32_t v) { dec_format(r, v < 0, magnitude(v), 1, 0); }

void txt_put_sdec_col4(ruk_ring* r, int16_t v) {
  if (v < 0) dec_format(r, true, magnitude(v), 3, 0);
  else dec_format(r, false, static_cast<uint32_t>(v), 4, 0);
}

void txt_put_udec_min3(ruk_ring* r, uint16_t v) { dec_format(r, false, v, 3, 0); }
void txt_put_udec_min4(ruk_ring* r, uint16_t v) { dec_format(r, false, v, 4, 0); }

void txt_put_dec_min2(ruk_ring* r, int32_t v) {
  if (v < 0) dec_format(r, true, magnitude(v), 1, 0);
  else dec_format(r, false, static_cast<uint32_t>(v), 2, 0);
}

void txt_put_dec_w(ruk_ring* r, int32_t v, int w) {
  if (w < 2) w = 2;
  if (w > 10) w = 10;
  dec_format(r, v < 0, magnitude(v), 1, w);
}

void txt_put_udec_w10(ruk_ring* r, uint32_t v) { dec_format(r, false, v, 1, 10); }

void txt_put_fixed(ruk_ring* r, int32_t v, int columns, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (columns > 12) columns = 12;
  uint32_t mag = magnitude(v);
  int n = dec_width(mag);
  if (n < decimals + 1) n = decimals + 1;
  char digits[16];
  put_dec_digits(digits, mag, n);
  char buf[24];
  int len = n + (decimals > 0 ? 1 : 0) + (v < 0 ? 1 : 0);
  char* p = put_spaces(buf, columns - len);
  if (v < 0) *p++ = '-';
  int before = n - decimals;
  std::memcpy(p, digits, static_cast<size_t>(before));
  p += before;
  if (decimals > 0) {
    *p++ = '.';
    std::memcpy(p, digits + before, static_cast<size_t>(decimals));
    p += decimals;
  }
  emit(r, buf, p);
}

void txt_put_sp_udec(ruk_ring* r, uint32_t v) {
  ring_put(r, ' ');
  dec_format(r, false, v, 1, 0);
}

void txt_put_sp_dec(ruk_ring* r, int32_t v) {
  ring_put(r, ' ');
  txt_put_dec(r, v);
}

int32_t math_round_d(double v) { return saturate(v > 0 ? v + 0.5 : v - 0.5); }
int32_t math_round_f(float v) { return saturate(static_cast<double>(v > 0 ? v + 0.5f : v - 0.5f)); }

int32_t math_scale_round_d(double v, int n) {
  if (n < 0 || n > 16) return 0;
  return math_round_d(v * kPow10d[n]);
}

int32_t math_scale_round_f(float v, int n) {
  if (n < 0 || n > 16) return 0;
  return math_round_f(v * kPow10f[n]);
}
