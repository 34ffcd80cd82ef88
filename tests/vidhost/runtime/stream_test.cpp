/*
 * Checks the byte streams from the bottom up: variable-length integers, fixed-size values and
 * strings, growth of the memory stream, and number formatting in TextBuffer. Most binary cases
 * write into a MemoryOutputStream, take its bytes with bytesOf() and read them back through a
 * VectorInput. Expected bytes are spelled out where the format matters, because a round trip alone
 * would miss an error shared by writer and reader.
 */
#include "runtime/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "test_support.h"

using namespace TlxTl;
using TlxTlTest::bytesOf;
using TlxTlTest::VectorInput;

// Each byte carries seven bits, lowest group first, and its top bit says that more follow. 624485
// splits into 0x65, 0x0E and 0x26, and setting the top bit on the first two gives E5 8E 26.
TEST(Leb128, EncodingTable) {
  struct U {
    uint64_t v;
    std::vector<uint8_t> bytes;
  } ucases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {255, {0xFF, 0x01}},
      {624485, {0xE5, 0x8E, 0x26}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : ucases) {
    MemoryOutputStream m;
    writeUleb32(m, static_cast<uint32_t>(c.v));
    EXPECT_EQ(bytesOf(m), c.bytes) << c.v;
    VectorInput in(c.bytes);
    EXPECT_EQ(readUleb32(in), c.v);
  }
  // In the signed form, bit 6 of the last byte is the sign. So 63 fits in one byte, but 64 needs a
  // second, 00, because 0x40 alone reads as -64.
  struct S {
    int64_t v;
    std::vector<uint8_t> bytes;
  } scases[] = {
      {0, {0x00}},     {-1, {0x7F}},         {63, {0x3F}},
      {64, {0xC0, 0x00}}, {-64, {0x40}},     {-65, {0xBF, 0x7F}},
      {-123456, {0xC0, 0xBB, 0x78}},
      {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x78}},
  };
  for (const auto& c : scases) {
    MemoryOutputStream m;
    writeSleb32(m, static_cast<int32_t>(c.v));
    EXPECT_EQ(bytesOf(m), c.bytes) << c.v;
    VectorInput in(c.bytes);
    EXPECT_EQ(readSleb32(in), c.v);
  }
}

TEST(Leb128, RoundTripAllWidths) {
  const int64_t values[] = {0, 1, -1, 63, 64, -64, -65, 127, 128, 8191, 8192, -8193,
                            (1LL << 40), -(1LL << 40), INT64_MAX, INT64_MIN, INT32_MAX,
                            INT32_MIN, 32767, -32768};
  for (int64_t v : values) {
    // Four numbers of different kinds share one stream, so a reader that takes a byte too many or
    // too few spoils the values after it. The 32-bit writers get the truncated value: 1 << 40
    // becomes 0.
    MemoryOutputStream m;
    writeUleb64(m, static_cast<uint64_t>(v));
    writeSleb64(m, v);
    writeUleb32(m, static_cast<uint32_t>(v));
    writeSleb32(m, static_cast<int32_t>(v));
    VectorInput in(bytesOf(m));
    EXPECT_EQ(readUleb64(in), static_cast<uint64_t>(v));
    EXPECT_EQ(readSleb64(in), v);
    EXPECT_EQ(readUleb32(in), static_cast<uint32_t>(v));
    EXPECT_EQ(readSleb32(in), static_cast<int32_t>(v));
  }
  MemoryOutputStream m;
  writeSleb32(m, -300);
  writeUleb32(m, 40000);
  VectorInput in(bytesOf(m));
  // The 16-bit readers accept what the 32-bit writers produce, as long as the value fits: 40000
  // fits unsigned but not signed 16 bits.
  EXPECT_EQ(readSleb16(in), -300);
  EXPECT_EQ(readUleb16(in), 40000);
}

TEST(Leb128, OverlongAndTruncatedInput) {
  // Groups beyond the width are dropped; the reader stops at the last byte.
  std::vector<uint8_t> overlong(20, 0xFF);
  overlong.push_back(0x01);
  overlong.push_back(0x55);
  VectorInput in(overlong);
  EXPECT_EQ(readUleb32(in), 0xFFFFFFFFu);
  // Twenty continuation bytes and the final 0x01 make 21 bytes; all must be consumed, or the 0x55
  // after them would be read as part of the number.
  EXPECT_EQ(in.position(), 21u);
  EXPECT_EQ(readByte(in), 0x55);

  VectorInput in2(overlong);
  EXPECT_EQ(readSleb16(in2), -1);

  // A stream ending inside a number: the number ends, the failure is reported.
  VectorInput cut({0x80, 0x80});
  bool ok = true;
  // Both bytes carry zero payload and ask for more, so the value is 0 and only the flag tells this
  // apart from a real zero.
  EXPECT_EQ(readUleb64(cut, &ok), 0u);
  EXPECT_FALSE(ok);
  VectorInput text({'a', 'b'});
  ok = true;
  EXPECT_STREQ(readCString(text, &ok).c_str(), "ab");
  EXPECT_FALSE(ok);
  VectorInput empty({});
  ok = true;
  EXPECT_EQ(readInt32(empty, &ok), 0);
  EXPECT_FALSE(ok);
}

TEST(BinaryStream, FixedSizeAndTexts) {
  MemoryOutputStream m;
  writeByte(m, 0xAB);
  writeUInt16(m, 0x1234);
  writeInt32(m, -2);
  writeCString(m, "hi");
  writeByte(m, 1);
  // Multi-byte values are stored low byte first, so 0x1234 becomes 34 12 and -2 becomes FE FF FF
  // FF. The string is followed by a zero byte, which is where readCString stops.
  EXPECT_EQ(bytesOf(m), (std::vector<uint8_t>{0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 'h', 'i',
                                              0, 1}));
  VectorInput in(bytesOf(m));
  EXPECT_EQ(readByte(in), 0xAB);
  EXPECT_EQ(readInt16(in), 0x1234);
  EXPECT_EQ(readInt32(in), -2);
  EXPECT_STREQ(readCString(in).c_str(), "hi");
  EXPECT_TRUE(readBool(in));
}

TEST(MemoryOutputStream, Growth) {
  MemoryOutputStream m(0);
  EXPECT_EQ(m.data(), nullptr);
  char ten[10] = {0};
  EXPECT_EQ(m.write(ten, 10), 10u);
  // size() is not the number of bytes written: growth sets it to twice the need, here 2 * 10.
  // position() tells how much has been written.
  EXPECT_EQ(m.size(), 20u);
  EXPECT_EQ(m.capacity(), 32u);
  EXPECT_EQ(m.position(), 10u);
  m.write(ten, 10);  // need 20 = size: no growth
  EXPECT_EQ(m.size(), 20u);
  m.write(ten, 1);  // need 21: size 42, capacity 64
  EXPECT_EQ(m.size(), 42u);
  EXPECT_EQ(m.capacity(), 64u);

  MemoryOutputStream m5(5);
  EXPECT_EQ(m5.size(), 5u);
  m5.write("abcdef", 6);  // need 6: size 12, capacity 5 -> 10 -> 20
  EXPECT_EQ(m5.size(), 12u);
  EXPECT_EQ(m5.capacity(), 20u);
  EXPECT_EQ(std::memcmp(m5.data(), "abcdef", 6), 0);
  // Seeking is clamped at both ends: below zero it stops at 0, and past the end it stops at
  // size(), 12, not at the 6 bytes written.
  m5.seekRelative(-100);
  EXPECT_EQ(m5.position(), 0u);
  m5.seekRelative(1000);
  EXPECT_EQ(m5.position(), 12u);
}

// Padding counts digits without the sign, so -42 at width 5 has six characters. In appendFloat the
// second argument, 4, is the number of digits shown, and the first affects the exponent: 12345
// gives 1.234e4 with 1 but 12.34e3 with 2. The surplus digit 5 is dropped.
TEST(TextBuffer, Numbers) {
  struct Case {
    void (*fn)(TextBuffer&);
    const char* expect;
  } cases[] = {
      {[](TextBuffer& t) { t.appendIntPadded(5, -42); }, "-00042"},
      {[](TextBuffer& t) { t.appendIntPadded(2, 7); }, "07"},
      {[](TextBuffer& t) { t.appendDouble(0.5); }, "0.500000"},
      {[](TextBuffer& t) { t.appendInt(INT32_MIN); }, "-2147483648"},
      {[](TextBuffer& t) { t.appendInt64(INT64_MIN); }, "-9223372036854775808"},
      {[](TextBuffer& t) { t.appendUInt(4000000000u); }, "4000000000"},
      {[](TextBuffer& t) { t.appendFloat(1, 4, 0); }, "0.000"},
      {[](TextBuffer& t) { t.appendFloat(1, 4, -2); }, "-2.000"},
      {[](TextBuffer& t) { t.appendFloat(2, 4, 2000); }, "2.000e3"},
      {[](TextBuffer& t) { t.appendFloat(1, 4, 12345); }, "1.234e4"},
      {[](TextBuffer& t) { t.appendFloat(2, 4, 12345); }, "12.34e3"},
      {[](TextBuffer& t) { t.appendFloat(2, 4, 0.00125); }, "1.250e-3"},
      {[](TextBuffer& t) { t.appendFloat(2, 4, 150); }, "150.0"},
  };
  for (const auto& c : cases) {
    TextBuffer t(16);
    c.fn(t);
    EXPECT_EQ(t.str().c_str(), std::string(c.expect));
  }
}

TEST(TextBuffer, AppendFlushesOnLoneNewlineAndCStr) {
  struct CountingOutput : OutputStream {
    std::string text;
    int flushes = 0;
    uint32_t write(const void* d, uint32_t n) override {
      text.append(static_cast<const char*>(d), n);
      return n;
    }
    void flush() override { ++flushes; }
  } out;
  TextBuffer t(8);
  t.setOutput(&out);
  t.append("ab\n");
  // Text that merely ends in a newline doesn't flush; a newline appended on its own does, by
  // either method.
  EXPECT_EQ(out.flushes, 0);
  t.append("\n");
  EXPECT_EQ(out.flushes, 1);
  t.appendChar('\n');
  EXPECT_EQ(out.flushes, 2);
  EXPECT_EQ(out.text, "ab\n\n\n");

  TextBuffer own(0);
  EXPECT_EQ(own.contents(), nullptr);
  own.append("xyz");
  EXPECT_STREQ(own.c_str(), "xyz");
  // Three letters give a length of 4 after c_str(), because the terminator it adds is counted.
  EXPECT_EQ(own.length(), 4u);
  TextBuffer copy(own);
  EXPECT_EQ(copy.length(), 4u);
  // Clearing the copy must leave the source's length alone, so the two can't share their contents.
  copy.clear();
  EXPECT_EQ(copy.length(), 0u);
  EXPECT_EQ(own.length(), 4u);
}
