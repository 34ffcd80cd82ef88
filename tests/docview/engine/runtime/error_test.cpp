/*
 * Checks how runtime failures are raised, carried and reported, and the size arithmetic and text
 * formatting that depend on them. Most failing calls go through thrownCode, which turns a thrown
 * error into its code so that a test can compare plain integers. The size tests pin the exact
 * boundary where 32-bit products and sums stop fitting and code 6 is thrown. The formatting tests
 * capture stdout, since bad arguments and cut text are reported there as well as through the
 * return value.
 */
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/runtime/safe_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace lumora {
namespace {

// Runs f and returns the code of the runtime error it throws, or -1.
int thrownCode(const std::function<void()>& f) {
  // Just the type error is caught, so another exception type escapes and fails the calling test.
  // The field checks below run for each caught error, which means a caller expects quiet to be 0
  // and detail to be null as well as the code.
  try {
    f();
  } catch (const error& e) {
    EXPECT_STREQ(e.domain, "lumora_runtime");
    EXPECT_EQ(e.quiet, 0);
    EXPECT_EQ(e.detail, nullptr);
    return e.code;
  }
  return -1;
}

TEST(EngineError, ThrowRuntimeErrorCarriesDomainAndCode) {
  for (int code : {0, 1, 2, 4, 5, 6, 7}) {
    EXPECT_EQ(thrownCode([&] { throwRuntimeError(code); }), code);
    EXPECT_EQ(thrownCode([&] { throwRuntimeErrorCopy(code); }), code);
  }
  // Caught by hand because this variant sets quiet to 1, which thrownCode would report as a
  // failure.
  try {
    throwRuntimeErrorQuiet();
    FAIL();
  } catch (const error& e) {
    EXPECT_STREQ(e.domain, "lumora_runtime");
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.quiet, 1);
  }
}

TEST(EngineError, RethrownAcrossThreadKeepsAllFields) {
  // Static storage gives one address that outlives the worker; the last check compares the pointer
  // itself, not the characters.
  static const char kDetail[] = "detail text";
  // Starts with a domain and code that differ from the thrown ones, so an assignment that lost a
  // field would show.
  error stored(kDataIODomain, 0);
  std::thread worker([&] {
    try {
      throw error("lumora_font", 3, 1, kDetail);
    } catch (const error& e) {
      stored = e;
    }
  });
  // The join must come before stored is read: it ends the worker's write and makes it visible to
  // this thread.
  worker.join();
  try {
    throw error(stored.domain, stored.code, stored.quiet, stored.detail);
  } catch (const error& e) {
    EXPECT_STREQ(e.domain, "lumora_font");
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.quiet, 1);
    EXPECT_EQ(e.detail, kDetail);
  }
}

TEST(EngineError, ReportIdAndClassification) {
  char buf[32];
  error e(kRuntimeDomain, 2);
  // 14 characters of domain, a space and one digit make 16.
  EXPECT_EQ(formatErrorId(e, buf, sizeof buf), 16);
  EXPECT_STREQ(buf, "lumora_runtime 2");
  // Seven bytes hold six characters and the terminator. The result is the count kept, not the full
  // length that snprintf would return.
  EXPECT_EQ(formatErrorId(e, buf, 7), 6);
  EXPECT_STREQ(buf, "lumora");
  for (int code : {0, 1, 2, 4, 5, 6, 7}) {
    bool document = code == 1 || code == 2 || code == 5 || code == 6;
    EXPECT_EQ(isDocumentError(error(kRuntimeDomain, code)), document) << code;
  }
  // Code 2 counts as a document error in the runtime domain but not here, so the domain takes part
  // in the decision.
  EXPECT_FALSE(isDocumentError(error(kDataIODomain, 2)));
}

TEST(EngineError, PthreadResultCheck) {
  int ctx = 0;
  EXPECT_EQ(throwIfPthreadError(&ctx, 0), &ctx);
  // The non-zero result is not passed on as the code: 22 here and 11 below both end up as code 1.
  EXPECT_EQ(thrownCode([&] { throwIfPthreadError(&ctx, 22); }), 1);
  EXPECT_EQ(thrownCode([&] { throwIfPthreadError(11); }), 1);
}

TEST(EngineError, ThreadTerminationIsItsOwnType) {
  bool caught = false;
  try {
    throw ThreadTerminationException();
  } catch (const error&) {
    FAIL();
  } catch (const ThreadTerminationException&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

constexpr uint32_t kMax = 0xFFFFFFFFu;

// product is meaningful only where ok is true; rows that overflow carry 0 as a filler.
struct MulCase {
  uint32_t a, b;
  bool ok;
  uint32_t product;
};

TEST(CheckedSize, MultiplyTable) {
  // The rows sit on both sides of the limit: 65535 x 65537 is exactly 2^32 - 1 and fits, 65536 x
  // 65536 is 2^32 and does not.
  const MulCase cases[] = {
      {65536, 65536, false, 0},   {kMax, 1, true, kMax},
      {1, kMax, true, kMax},      {65535, 65537, true, kMax},
      {0, kMax, true, 0},         {kMax, 0, true, 0},
      {2, 0x80000000u, false, 0}, {0x80000000u, 1, true, 0x80000000u},
      {3, 0x55555555u, true, kMax}, {3, 0x55555556u, false, 0},
      {0xFFFF, 0xFFFF, true, 0xFFFE0001u}, {0x10001, 0xFFFF, true, kMax},
      {0x10001, 0x10000, false, 0}, {kMax, kMax, false, 0},
  };
  int tag = 0;
  for (const MulCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b));
    // A start value that matches no expected product, so an output left unwritten is noticed.
    uint32_t p = 123;
    EXPECT_EQ(safeMul32(c.a, c.b, &p), c.ok ? 1 : 0);
    // On overflow the output is still written: 3 x 0x55555556 is 0x100000002 and leaves 2.
    EXPECT_EQ(p, static_cast<uint32_t>(uint64_t{c.a} * c.b));  // low bits always
    if (c.ok) {
      EXPECT_EQ(p, c.product);
      SizeRequest r = checkedMulSize(c.a, c.b, &tag);
      EXPECT_EQ(r.value, c.product);
      EXPECT_EQ(r.context, &tag);
      EXPECT_EQ(SizeRequest::fromProduct(c.a, c.b).value, c.product);
    } else {
      EXPECT_EQ(thrownCode([&] { checkedMulSize(c.a, c.b); }), 6);
      EXPECT_EQ(thrownCode([&] { SizeRequest::fromProduct(c.a, c.b); }), 6);
    }
  }
}

TEST(CheckedSize, MultiplyAgreesWithWideProduct) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Mix operand widths so that the 32-bit boundary is hit often.
    uint32_t a = static_cast<uint32_t>(x) >> (x >> 59);
    // Both shift counts stay within 0 to 31, as shifting a 32-bit value by 32 would be undefined.
    uint32_t b = static_cast<uint32_t>(x >> 32) >> ((x >> 54) & 31);
    uint64_t exact = static_cast<uint64_t>(a) * b;
    uint32_t p = 0;
    ASSERT_EQ(safeMul32(a, b, &p), exact <= kMax ? 1 : 0) << a << " x " << b;
    if (exact <= kMax) {
      ASSERT_EQ(p, exact);
    }
  }
}

TEST(CheckedSize, NonNegativeProduct) {
  int32_t out = 0;
  // 2^31 is refused here although safeMul32 accepts the same operands below; its bits are stored
  // anyway and read back as INT32_MIN.
  EXPECT_EQ(safeMulNonNegative(0x80000000u, 1, &out), 0);
  EXPECT_EQ(out, INT32_MIN);
  uint32_t u = 0;
  EXPECT_EQ(safeMul32(0x80000000u, 1, &u), 1);
  EXPECT_EQ(safeMulNonNegative(0x80000000u, 0, &out), 1);
  EXPECT_EQ(safeMulNonNegative(0xFFFF, 0x10001, &out), 1);
  EXPECT_EQ(safeMulNonNegative(0x10000, 0x10000, &out), 0);
}

TEST(CheckedSize, MultiplyRejectsNegativeSecondOperand) {
  // The operands are not interchangeable. A second operand with the top bit set is refused even
  // when the product fits, unless the first is 0; as the first operand the same value passes.
  EXPECT_EQ(thrownCode([] { CheckedSize::multiply(1, 0x80000000u); }), 6);
  EXPECT_EQ(CheckedSize::multiply(0, 0x80000000u).value, 0u);
  EXPECT_EQ(CheckedSize::multiply(0x80000000u, 0).value, 0u);
  EXPECT_EQ(CheckedSize::multiply(0x80000000u, 1).value, 0x80000000u);
  EXPECT_EQ(thrownCode([] { CheckedSize::multiply(65536, 65536); }), 6);
}

TEST(CheckedSize, Additions) {
  EXPECT_EQ(thrownCode([] { checkedAddSize(kMax, 1); }), 6);
  EXPECT_EQ(thrownCode([] { SizeRequest::fromSum(kMax, kMax); }), 6);
  EXPECT_EQ(checkedAddSize(kMax - 1, 1).value, kMax);
  EXPECT_EQ(SizeRequest::fromSum(0, kMax).value, kMax);

  // The second term is signed: 5 - 6 would fall below zero and throws, while 5 - 5 gives a valid
  // 0.
  EXPECT_EQ(thrownCode([] { SizeRequest::fromSumUnsigned(5, -6); }), 6);
  EXPECT_EQ(SizeRequest::fromSumUnsigned(5, -5).value, 0u);
  EXPECT_EQ(SizeRequest::fromSumUnsigned(kMax, -1).value, kMax - 1);
  EXPECT_EQ(thrownCode([] { CheckedSize::add(kMax, 1); }), 6);
  EXPECT_EQ(CheckedSize::add(kMax - 0x7FFFFFFFu, 0x7FFFFFFF).value, kMax);
  EXPECT_EQ(thrownCode([] { CheckedSize::add(0, INT32_MIN); }), 6);

  EXPECT_EQ(thrownCode([] { checkedAddInt32(INT32_MAX, 1); }), 6);
  // Both ends of the signed range are guarded; this sum is one below INT32_MIN.
  EXPECT_EQ(thrownCode([] { checkedAddInt32(-1, INT32_MIN); }), 6);
  EXPECT_EQ(checkedAddInt32(-1, 1).asSigned(), 0);
  EXPECT_EQ(checkedAddInt32(INT32_MIN, 0).asSigned(), INT32_MIN);
  EXPECT_EQ(checkedAddInt32(-1, INT32_MAX).asSigned(), INT32_MAX - 1);
}

// Packs the variadic arguments into the va_list that ZSvsprintf_safe takes.
int formatSafe(char* buf, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = ZSvsprintf_safe(buf, size, fmt, args);
  va_end(args);
  return n;
}

TEST(SafeFormat, FitsAndCuts) {
  char buf[12];
  testing::internal::CaptureStdout();
  EXPECT_EQ(formatSafe(buf, sizeof buf, "%s", "abcdefghijk"), 11);
  EXPECT_STREQ(buf, "abcdefghijk");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // Twelve characters and the terminator need 13 bytes. The text is cut to 11, so the 12 returned
  // is not the length of what buf holds.
  EXPECT_EQ(formatSafe(buf, sizeof buf, "%s%d", "abcdefghijk", 7), 12);
  EXPECT_STREQ(buf, "abcdefghijk");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Invalid parameter detected in function ZSvsprintf_safe. File:  Line: 0\n"
            "Expression: Buffer too small\n");
}

TEST(SafeFormat, BadParameters) {
  char buf[4] = {'x', 'x', 'x', 0};
  const std::string report =
      "Invalid parameter detected in function ZSvsprintf_safe. File:  Line: 0\n"
      "Expression: Bad parameter\n";
  testing::internal::CaptureStdout();
  EXPECT_EQ(formatSafe(buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report);

  // Set again because the null-format call emptied buf. With size 0 not even a terminator may be
  // written, so the x must survive.
  buf[0] = 'x';
  testing::internal::CaptureStdout();
  EXPECT_EQ(formatSafe(buf, 0, "abc"), -1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report);

  testing::internal::CaptureStdout();
  EXPECT_EQ(formatSafe(nullptr, 10, "abc"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report);
}

TEST(SafeFormat, ReportWithLocationAndWideText) {
  testing::internal::CaptureStdout();
  // The wide text is written as UTF-8: U+00E9 becomes the two bytes C3 A9.
  reportInvalidParameter(L"Bad parameter", L"f\u00e9", L"file.cpp", 42);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Invalid parameter detected in function f\xc3\xa9. File: file.cpp Line: 42\n"
            "Expression: Bad parameter\n");
}

}  // namespace
}  // namespace lumora
