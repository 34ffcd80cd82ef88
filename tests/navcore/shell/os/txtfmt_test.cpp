/*
 * Checks the byte ring, the text formatters that write into it, and the rounding helpers. Each
 * formatter case runs on a fresh ring, whose content is then read out as a string and compared
 * with the exact text wanted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/os/ring.h"
#include "shell/os/txtfmt.h"

namespace {

std::string take_all(ruk_ring* r) {
  std::string s;
  while (!ring_is_empty(r)) s.push_back(static_cast<char>(ring_get(r)));
  return s;
}

std::string fmt(const std::function<void(ruk_ring*)>& f) {
  // One byte of a ring stays free, so a case can produce at most 63 characters. The text is copied
  // out before this local buffer goes away.
  uint8_t buf[64];
  ruk_ring r;
  ring_init(&r, buf, sizeof(buf));
  f(&r);
  return take_all(&r);
}

TEST(Ring, KeepsOneByteFreeAndWraps) {
  uint8_t buf[4096];
  ruk_ring r{};
  EXPECT_EQ(ring_free_space(&r), 0u) << "no buffer yet: no room";
  ring_init(&r, buf, sizeof(buf));
  EXPECT_EQ(ring_free_space(&r), 4095u);
  uint8_t small[8];
  // Setting the ring up again moves it to the 8-byte buffer, which holds 7 bytes. Five bytes in
  // and two out leave three, and the four written next fill it exactly.
  ring_init(&r, small, sizeof(small));
  ring_put_text(&r, "abcde");
  EXPECT_EQ(ring_get(&r), 'a');
  EXPECT_EQ(ring_get(&r), 'b');
  ring_write(&r, reinterpret_cast<const uint8_t*>("1234"), 4);  // wraps
  EXPECT_EQ(ring_used(&r), 7u);
  EXPECT_EQ(ring_free_space(&r), 0u);
  EXPECT_EQ(take_all(&r), "cde1234");
  ring_put(&r, 'x');
  ring_discard(&r);
  EXPECT_TRUE(ring_is_empty(&r));
}

TEST(TextFormatter, Members) {
  struct Case {
    std::function<void(ruk_ring*)> f;
    const char* want;
  };
  // A width is a minimum: short results are padded on the left and long ones are never cut. The
  // fixed-point calls take an integer, a width and a number of decimals, so 12345 with 7 and 3
  // gives " 12.345", while 123456789 runs to ten characters.
  const Case cases[] = {
      {[](ruk_ring* r) { txt_put_fixed(r, 5, 7, 3); }, "  0.005"},
      {[](ruk_ring* r) { txt_put_fixed(r, -5, 7, 3); }, " -0.005"},
      {[](ruk_ring* r) { txt_put_fixed(r, 12345, 7, 3); }, " 12.345"},
      {[](ruk_ring* r) { txt_put_fixed(r, 123456789, 7, 3); }, "123456.789"},
      {[](ruk_ring* r) { txt_put_fixed(r, 7, 6, 4); }, "0.0007"},
      {[](ruk_ring* r) { txt_put_dec_w(r, -7, 4); }, "  -7"},
      {[](ruk_ring* r) { txt_put_dec_w(r, 123456, 4); }, "123456"},
      {[](ruk_ring* r) { txt_put_hex_pad(r, 0x1A, 4); }, "  1A"},
      {[](ruk_ring* r) { txt_put_hex_pad(r, 0, 4); }, "   0"},
      {[](ruk_ring* r) { txt_put_hex(r, 0); }, "0"},
      {[](ruk_ring* r) { txt_put_hex(r, 0xDEADBEEF); }, "DEADBEEF"},
      {[](ruk_ring* r) { txt_put_hex_n(r, 0x1F, 4); }, "001F"},
      {[](ruk_ring* r) { txt_put_hex_min2(r, 0xA); }, "0A"},
      {[](ruk_ring* r) { txt_put_hex_min4(r, 0x12345); }, "12345"},
      {[](ruk_ring* r) { txt_put_hex_col6(r, 0xABC); }, "   ABC"},
      {[](ruk_ring* r) { txt_put_hex_col6(r, 0x1000000); }, "1000000"},
      {[](ruk_ring* r) { txt_put_hex_col8(r, 0x1); }, "       1"},
      {[](ruk_ring* r) { txt_put_hex_col8(r, 0x10000000); }, "10000000"},
      {[](ruk_ring* r) { txt_put_hex_col5(r, 0xF); }, "    F"},
      {[](ruk_ring* r) { txt_put_hex_col2(r, 0x100); }, "100"},
      {[](ruk_ring* r) { txt_put_dec(r, INT32_MIN); }, "-2147483648"},
      {[](ruk_ring* r) { txt_put_dec(r, 0); }, "0"},
      {[](ruk_ring* r) { txt_put_sdec_col4(r, -5); }, "-005"},
      {[](ruk_ring* r) { txt_put_sdec_col4(r, 42); }, "0042"},
      {[](ruk_ring* r) { txt_put_udec_min3(r, 7); }, "007"},
      {[](ruk_ring* r) { txt_put_udec_min4(r, 65535); }, "65535"},
      {[](ruk_ring* r) { txt_put_dec_min2(r, 3); }, "03"},
      {[](ruk_ring* r) { txt_put_dec_min2(r, -3); }, "-3"},
      {[](ruk_ring* r) { txt_put_udec_w10(r, 4294967295u); }, "4294967295"},
      {[](ruk_ring* r) { txt_put_udec_w10(r, 12); }, "        12"},
      {[](ruk_ring* r) { txt_put_sp_udec(r, 3999999999u); }, " 3999999999"},
      {[](ruk_ring* r) { txt_put_sp_dec(r, -12); }, " -12"},
      {[](ruk_ring* r) { txt_put_comma(r); txt_put_space(r); txt_put_crlf(r); }, ", \r\n"},
  };
  // The cases carry no names, so a failure reports its index in the table.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(fmt(cases[i].f), cases[i].want) << "case " << i;
  }
}

TEST(TextFormatter, DecimalDigitsMatchPrintf) {
  // The values sit at changes of digit count (9 and 10), at leading digits 1, 3 and 4 of ten-digit
  // numbers, and at the largest 32-bit value.
  const uint32_t values[] = {0u, 9u, 10u, 99u, 1000000000u, 1999999999u, 3999999999u, 4000000000u,
                             4294967295u, 123456789u, 987654321u};
  for (uint32_t v : values) {
    char want[16];
    // The space in the format matches the one txt_put_sp_udec writes first.
    std::snprintf(want, sizeof(want), " %u", v);
    EXPECT_EQ(fmt([v](ruk_ring* r) { txt_put_sp_udec(r, v); }), want);
  }
}

TEST(Rounding, HalvesAwayFromZero) {
  EXPECT_EQ(math_round_d(2.5), 3);
  EXPECT_EQ(math_round_d(-2.5), -3);
  EXPECT_EQ(math_round_d(0.0), 0);
  EXPECT_EQ(math_round_f(1.49f), 1);
  // The second argument is a power of ten: 1.2345 times 1000 is 1234.5, which rounds up to 1235.
  EXPECT_EQ(math_scale_round_d(1.2345, 3), 1235);
  EXPECT_EQ(math_scale_round_f(-0.5f, 1), -5);
  // A scale of 17 digits yields 0, not the limit value that a too large number gets below.
  EXPECT_EQ(math_scale_round_d(1.0, 17), 0);
  // Results outside the 32-bit range stop at its nearest end instead of wrapping.
  EXPECT_EQ(math_round_d(1e12), INT32_MAX);
  EXPECT_EQ(math_round_d(-1e12), INT32_MIN);
}

}  // namespace
