// Factory, log sink and aligned allocation.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "codec/common/stabilizer.h"
#include "codec/common/stream_parser.h"
#include "codec/interface/codec.h"

namespace {

// Exercises the codec library's outer surface through its return codes: the create and release
// functions, the listeners' default answers, log filtering and printing, and the allocators.
// Objects made by a factory go back through the matching release function, and null goes through
// those functions as well. The log tests swap in a counting callback that records into two
// globals, or catch what the default printer writes to standard output. The allocation test
// follows one pointer from allocation to a refused second free.
TEST(Factory, CreatesByTypeAndRefusesOthers) {
  EXPECT_EQ(TLXVC::CreateDecoder(nullptr, 2, nullptr), nullptr);
  EXPECT_EQ(TLXVC::CreateType1(0), nullptr);
  EXPECT_EQ(TLXVC::CreateEncoder(nullptr, 3, nullptr), nullptr);
  TLXVC::IEncoder* e = TLXVC::CreateEncoder(nullptr, 2, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->GetOptions(), nullptr);
  EXPECT_NE(e->GetOutputInfo(), nullptr);
  TLXVC::NalRecord nal{};
  EXPECT_EQ(e->GetNalu(nullptr), -6);
  // The argument is valid here, so -2 is the answer of an encoder that has been given no input,
  // distinct from -6 for a null record.
  EXPECT_EQ(e->GetNalu(&nal), -2);
  TLXVC::ReleaseEncoder(e);
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(nullptr, 3, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->GetOptions(), nullptr);
  EXPECT_NE(d->GetOutputInfo(), nullptr);
  TLXVC::OutputPicture pic{};
  EXPECT_EQ(d->GetFrame(nullptr, -1), -6);
  EXPECT_EQ(d->GetFrame(&pic, -1), -2);
  TLXVC::ReleaseDecoder(d);
  TLXVC::StreamParser* p = TLXVC::CreateType1(1);
  ASSERT_NE(p, nullptr);
  TLXVC::ReleaseType1(p);
  TLXVC::Stabilizer* s = TLXVC::CreateStabilizer();
  ASSERT_NE(s, nullptr);
  TLXVC::ReleaseStabilizer(s);
  // Nothing is asserted for the null releases; they pass by returning.
  TLXVC::ReleaseEncoder(nullptr);
  TLXVC::ReleaseDecoder(nullptr);
  TLXVC::ReleaseType1(nullptr);
  TLXVC::ReleaseStabilizer(nullptr);
}

TEST(Listeners, DefaultsAnswerNotHandled) {
  TLXVC::EncoderListener e;
  TLXVC::DecoderListener d;
  EXPECT_EQ(e.OnNalReady(), -10);
  EXPECT_EQ(e.OnFrameReady(), -10);
  EXPECT_EQ(e.OnInfoText(0, ""), -10);
  EXPECT_EQ(d.OnFrameReady(), -10);
  EXPECT_EQ(d.OnEvent(), 0);
}

int gCalls = 0;
int gLastIndent = -1;
// The format and its arguments are ignored; only the fact of the call and the indent are kept. The
// counter is global, so a test resets it before counting.
int64_t Counting(int32_t, int32_t indent, const char*, va_list) {
  ++gCalls;
  gLastIndent = indent;
  return 0;
}

TEST(LogSink, HonoursMaxLevelAndIndent) {
  TLXVC::LogSink sink{0, 3, nullptr};
  EXPECT_EQ(TLXVC::SetLogCallback(nullptr, Counting), -6);
  ASSERT_EQ(TLXVC::SetLogCallback(&sink, Counting), 0);
  gCalls = 0;
  EXPECT_EQ(TLXVC::Log(&sink, 1, "x"), 0);
  EXPECT_EQ(gCalls, 0);
  // Raising the limit to 2 lets the same level 1 message through that was dropped just before.
  sink.maxLevel = 2;
  TLXVC::Log(&sink, 1, "x %d", 1);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gLastIndent, 6);
  EXPECT_EQ(TLXVC::Log(nullptr, 1, "x"), -6);
  EXPECT_EQ(TLXVC::Log(&sink, 1, nullptr), -6);
  ASSERT_EQ(TLXVC::SetLogCallback(&sink, nullptr), 0);
  EXPECT_EQ(sink.callback, &TLXVC::DefaultLogCallback);
}

std::string Printed(int32_t level, int32_t indent, const char* fmt, ...) {
  // Text already buffered must reach the real output now, or it would land in the temporary file
  // and in the result.
  fflush(stdout);
  FILE* tmp = tmpfile();
  int saved = dup(fileno(stdout));
  dup2(fileno(tmp), fileno(stdout));
  va_list args;
  va_start(args, fmt);
  TLXVC::DefaultLogCallback(level, indent, fmt, args);
  va_end(args);
  // The printed text may still sit in the stdio buffer; it has to be flushed before the descriptor
  // is switched back, or the file would miss it.
  fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  rewind(tmp);
  char buf[256] = {0};
  size_t n = fread(buf, 1, sizeof(buf) - 1, tmp);
  fclose(tmp);
  return std::string(buf, n);
}

TEST(LogSink, DefaultPrinterPrefixes) {
  EXPECT_EQ(Printed(7, 0, "a%d", 1), "[dbg]: a1\n");
  // One space belongs to the prefix and the indent of 2 adds two more, which makes three before
  // the b.
  EXPECT_EQ(Printed(-1, 2, "b"), "[ERR]:   b\n");
  EXPECT_EQ(Printed(2, 0, "c"), "[WRN]: c\n");
  EXPECT_EQ(Printed(3, 0, "d"), "[inf]: d\n");
}

TEST(Alloc, AlignedBlocksAreZeroedAndFreed) {
  for (int size : {0, 1, 63, 64, 1000, 4096}) {
    void* p = nullptr;
    ASSERT_EQ(TLXVC::AlignedAlloc(nullptr, &p, size), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    // The byte just before the block holds a distance of 1 to 64, so that byte belongs to the
    // allocator even for size 0.
    const uint8_t distance = static_cast<uint8_t*>(p)[-1];
    EXPECT_GE(distance, 1);
    EXPECT_LE(distance, 64);
    for (int i = 0; i < size; ++i) ASSERT_EQ(static_cast<uint8_t*>(p)[i], 0);
    EXPECT_EQ(TLXVC::AlignedFree(nullptr, &p), 0);
    EXPECT_EQ(p, nullptr);
  }
  void* none = nullptr;
  EXPECT_EQ(TLXVC::AlignedFree(nullptr, &none), -6);
  EXPECT_EQ(TLXVC::AlignedFree(nullptr, nullptr), -6);
  void* q = nullptr;
  ASSERT_EQ(TLXVC::PlainAlloc(nullptr, &q, 10), 0);
  EXPECT_EQ(TLXVC::PlainFree(nullptr, &q), 0);
  // The same variable is passed again: the first free must leave it recognisable as empty, or the
  // block would be freed twice.
  EXPECT_EQ(TLXVC::PlainFree(nullptr, &q), -6);
  EXPECT_EQ(TLXVC::AlignedAlloc(nullptr, &q, -1), -8);
  EXPECT_EQ(q, nullptr);
}

}  // namespace
