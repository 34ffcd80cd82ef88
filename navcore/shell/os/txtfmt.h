// Small text formatter of the engine's debug records: every member appends to
// a ruk_ring (which must have room for the text). Digits are built without
// division in a local buffer of at most 16 characters.
#pragma once

#include <cstdint>

#include "shell/os/ring.h"

void txt_put_char(ruk_ring* r, char c);
void txt_put_text(ruk_ring* r, const char* text);
void txt_put_comma(ruk_ring* r);
void txt_put_space(ruk_ring* r);
void txt_put_crlf(ruk_ring* r);

// Upper-case hexadecimal.
void txt_put_hex(ruk_ring* r, uint32_t v);               // as many digits as needed
void txt_put_hex_n(ruk_ring* r, uint32_t v, int n);      // exactly n digits (1..8)
void txt_put_hex_pad(ruk_ring* r, uint32_t v, int n);    // n columns (2..7), space fill
void txt_put_hex_min2(ruk_ring* r, uint32_t v);
void txt_put_hex_min4(ruk_ring* r, uint32_t v);
void txt_put_hex_col6(ruk_ring* r, uint32_t v);
void txt_put_hex_col8(ruk_ring* r, uint32_t v);
void txt_put_hex_col5(ruk_ring* r, uint32_t v);
void txt_put_hex_col2(ruk_ring* r, uint32_t v);

// Decimal.
void txt_put_dec(ruk_ring* r, int32_t v);
void txt_put_sdec(ruk_ring* r, int32_t v);
void txt_put_sdec_col4(ruk_ring* r, int16_t v);
void txt_put_udec_min3(ruk_ring* r, uint16_t v);
void txt_put_udec_min4(ruk_ring* r, uint16_t v);
void txt_put_dec_min2(ruk_ring* r, int32_t v);
void txt_put_dec_w(ruk_ring* r, int32_t v, int w);       // right-aligned in w (2..10) columns
void txt_put_udec_w10(ruk_ring* r, uint32_t v);
// Fixed point: v with a point before its last `decimals` digits, at least one
// digit before the point, right-aligned in `columns`.
void txt_put_fixed(ruk_ring* r, int32_t v, int columns, int decimals);
void txt_put_sp_udec(ruk_ring* r, uint32_t v);
void txt_put_sp_dec(ruk_ring* r, int32_t v);

// Nearest integer, halves away from zero; saturates at the int32 range.
int32_t math_round_d(double v);
int32_t math_round_f(float v);
// v x 10^n (n = 0..16, other n give 0), rounded the same way.
int32_t math_scale_round_d(double v, int n);
int32_t math_scale_round_f(float v, int n);
