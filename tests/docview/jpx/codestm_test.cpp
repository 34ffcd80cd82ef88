// Code stream I/O over recorded client procedures.
#include <gtest/gtest.h>

#include "jpx/JP2KCodeStm.h"
#include "jpx_test_support.h"

namespace {

// Stands for both the client's stream and its open handle, so one record collects all calls. pos
// is not held to size when seeking, which lets a test seek far beyond the data.
struct Rec {
  bool seekable = true;
  bool readable = true;
  int opens = 0;
  std::vector<std::pair<int32_t, int32_t>> seeks;
  std::vector<int32_t> reads;
  int64_t pos = 0;
  int64_t size = 1 << 20;
  int writes = 0;
  int32_t lastWrite = 0;
};

void* Open(void* b, int32_t) {
  ++static_cast<Rec*>(b)->opens;
  return b;
}
int32_t Close(void*) { return 0; }
int32_t Read(void* h, uint8_t* d, int32_t n) {
  Rec* r = static_cast<Rec*>(h);
  // Logs the size asked for, not the size delivered, so a test sees how a long read was split.
  r->reads.push_back(n);
  int64_t k = std::min<int64_t>(n, r->size - r->pos);
  if (k <= 0) return 0;
  std::memset(d, 0, static_cast<size_t>(k));
  r->pos += k;
  return static_cast<int32_t>(k);
}
int32_t Write(void* h, const uint8_t*, int32_t n) {
  Rec* r = static_cast<Rec*>(h);
  ++r->writes;
  r->lastWrite = n;
  return n;
}
int64_t Seek(void* h, int32_t o, int32_t off) {
  Rec* r = static_cast<Rec*>(h);
  r->seeks.push_back({o, off});
  // Origin 1 counts from the start; other values count from the current position.
  r->pos = (o == 1 ? 0 : r->pos) + off;
  return r->pos;
}
int64_t Tell(void* h) { return static_cast<Rec*>(h)->pos; }
int32_t Seekable(void* b) { return static_cast<Rec*>(b)->seekable; }
int32_t Readable(void* b) { return static_cast<Rec*>(b)->readable; }
int32_t Writable(void*) { return 1; }
JP2KStreamProcsEx kProcs = {Open, Close, Read, Write, Seek, Tell, Seekable, Readable, Writable};

}  // namespace

TEST(JpxCodeStm, OpenNeedsTheCapability) {
  jpxtest::InstallHeap();
  Rec r;
  r.readable = false;
  JP2KCodeStm s{};
  EXPECT_EQ(s.InitJP2KCodeStm(0, 1, &r, &kProcs, 0, 0), 15);
  // The capability is asked for before the stream is opened, so a refusal leaves no handle to
  // close.
  EXPECT_EQ(r.opens, 0);
  EXPECT_EQ(s.InitJP2KCodeStm(0, 1, nullptr, &kProcs, 0, 0), 15);
}

TEST(JpxCodeStm, LongSeeksGoInSteps) {
  jpxtest::InstallHeap();
  Rec r;
  JP2KCodeStm s{};
  ASSERT_EQ(s.InitJP2KCodeStm(12345, 0, &r, &kProcs, 0, 0), 0);
  EXPECT_EQ(s.GetTotalLength(), 1u);
  EXPECT_EQ(s.seek(1, 0), 0);
  ASSERT_EQ(r.seeks.size(), 1u);
  r.seeks.clear();
  // The client's offset has 32 bits, so 2^32 is split into 2^31 - 1 twice and a last step of 2.
  // Only the first step counts from the start; the others must be relative, or they would throw
  // away the distance covered.
  EXPECT_EQ(s.seek(1, int64_t{1} << 32), int64_t{1} << 32);
  ASSERT_EQ(r.seeks.size(), 3u);
  EXPECT_EQ(r.seeks[0], (std::pair<int32_t, int32_t>{1, 0x7FFFFFFF}));
  EXPECT_EQ(r.seeks[1], (std::pair<int32_t, int32_t>{0, 0x7FFFFFFF}));
  EXPECT_EQ(r.seeks[2], (std::pair<int32_t, int32_t>{0, 2}));
  r.seeks.clear();
  // An unknown origin makes no client call and reports the position unchanged.
  EXPECT_EQ(s.seek(3, 5), int64_t{1} << 32);
  EXPECT_TRUE(r.seeks.empty());
  s.seek(1, 0);
  // A step back from position 0 is refused with a code of its own.
  EXPECT_EQ(s.seek(0, -1), -8);
  s.Die();
}

TEST(JpxCodeStm, ForwardSeeksReadOnStreamsThatCannotSeek) {
  jpxtest::InstallHeap();
  Rec r;
  r.seekable = false;
  JP2KCodeStm s{};
  ASSERT_EQ(s.InitJP2KCodeStm(0, 1, &r, &kProcs, 0, 0), 0);
  EXPECT_EQ(s.GetTotalLength(), 0u);
  EXPECT_EQ(s.TellPos(), -1);
  uint8_t buf[100];
  s.read(buf, 100);
  // Forgets the 100 bytes read above, so only the reads made by seek are compared.
  r.reads.clear();
  // From 100, skipping 5000 bytes takes one read of 4096 and one of 904, ending at 5100.
  EXPECT_EQ(s.seek(0, 5000), 5100);
  EXPECT_EQ(r.reads, (std::vector<int32_t>{4096, 904}));
  // Reading can only move forward, so going back to the start must fail.
  EXPECT_EQ(s.seek(1, 0), -4);
  r.size = 6100;
  // Only 1000 bytes were left after 5100. The result is the position reached, so a caller must
  // compare it with the one wanted.
  EXPECT_EQ(s.seek(0, 5000), 6100);  // the stream ended early
  s.Die();
}

TEST(JpxCodeStm, BufferedWrites) {
  jpxtest::InstallHeap();
  Rec r;
  JP2KCodeStm s{};
  ASSERT_EQ(s.InitJP2KCodeStm(0, 1, &r, &kProcs, 1, 1), 0);
  // 0x8001 is 32769, one byte more than 32 KiB, and reaches the client in one call. The 100 bytes
  // after it stay in the buffer.
  std::vector<uint8_t> big(0x8001), small(100);
  EXPECT_EQ(s.write(big.data(), 0x8001), 0x8001);
  EXPECT_EQ(r.writes, 1);
  EXPECT_EQ(s.write(small.data(), 100), 100);
  EXPECT_EQ(r.writes, 1);
  // Exactly 100 shows that no byte of the large write was left behind in the buffer.
  EXPECT_EQ(s.flushWriteBuffer(), 100);
  EXPECT_EQ(r.lastWrite, 100);
  s.Die();
}
