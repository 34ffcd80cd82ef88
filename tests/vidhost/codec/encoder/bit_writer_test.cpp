// Bit writer and NAL framing: word stores, Exp-Golomb codes read back by the
// codec's bit reader, trailing bits, emulation prevention and buffer ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/common/bit_reader.h"
#include "codec/encoder/bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Writer {
  explicit Writer(int32_t size = 256) {
    w = TLXVC::BitWriter{};
    EXPECT_EQ(w.Allocate(size, nullptr), 0);
  }
  ~Writer() { w.Release(nullptr); }
  Bytes Written() const { return Bytes(w.start, w.cur); }
  TLXVC::BitWriter w;
};

TEST(BitWriter, WordsGoOutBigEndianAtAnyBitPosition) {
  std::mt19937 rng(3);
  Writer wr(8192);
  std::vector<std::pair<int, uint32_t>> fields;
  for (int i = 0; i < 1500; ++i) {
    const int n = 1 + static_cast<int>(rng() % 32);
    const uint32_t v = n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((1u << n) - 1);
    fields.emplace_back(n, v);
    wr.w.PutBits(n, v);
  }
  wr.w.PutTrailingBits();
  const Bytes out = wr.Written();
  TLXVC::BitReader br;
  br.Init(out.data(), static_cast<int32_t>(out.size()), 0);
  for (const auto& f : fields) {
    const uint32_t got = f.first > 16 ? (br.ReadBits(f.first - 16) << 16) | br.ReadBits(16) : br.ReadBits(f.first);
    ASSERT_EQ(got, f.second);
  }
  EXPECT_EQ(br.ReadBits(1), 1u);  // the stop bit
  EXPECT_FALSE(wr.w.overflow);
}

TEST(BitWriter, ExpGolombCodesReadBack) {
  Writer wr(4096);
  const std::vector<uint32_t> ue = {0, 1, 2, 3, 6, 7, 254, 255, 65534, 65535, 0x7FFFFFFEu};
  const std::vector<int32_t> se = {0, 1, -1, 2, -2, 127, -128, 100000, -100000};
  for (uint32_t v : ue) wr.w.PutUe(v);
  for (int32_t v : se) wr.w.PutSe(v);
  wr.w.PutTrailingBits();
  const Bytes out = wr.Written();
  TLXVC::BitReader br;
  br.Init(out.data(), static_cast<int32_t>(out.size()), 0);
  for (uint32_t v : ue) EXPECT_EQ(br.ReadUe(), v);
  for (int32_t v : se) EXPECT_EQ(br.ReadSe(), v);
}

TEST(BitWriter, FullRegisterIsStoredByTheNextWrite) {
  Writer wr;
  wr.w.PutBits(32, 0x12345678);
  EXPECT_EQ(wr.w.freeBits, 0);
  EXPECT_EQ(wr.w.cur, wr.w.start);  // nothing stored yet
  wr.w.PutBits(1, 1);
  EXPECT_EQ(wr.Written(), (Bytes{0x12, 0x34, 0x56, 0x78}));
  wr.w.PutTrailingBits();
  EXPECT_EQ(wr.Written(), (Bytes{0x12, 0x34, 0x56, 0x78, 0xC0}));
}

// Codes gathered by a packer leave the writer where PutBits of the same
// codes does after every group, stored words, pending bits and all (the
// slice splitting reads the stored length), including groups that end on a
// word boundary and codes of length 0.
TEST(BitWriter, PackedCodesLeaveTheWriterAsPutBits) {
  std::mt19937 rng(5);
  Writer packed(16384), plain(16384);
  for (int group = 0; group < 2000; ++group) {
    TLXVC::BitPacker p(&packed.w);
    const int codes = static_cast<int>(rng() % 6);
    int total = 0;
    for (int i = 0; i < codes; ++i) {
      // Lengths that often bring a group to a multiple of 32.
      int n = static_cast<int>(rng() % 33);
      if (i == codes - 1 && rng() % 2) n = (32 - (total + 32 - plain.w.freeBits) % 32) % 32 + (rng() % 2) * 32;
      if (n > 32) n = 32;
      const uint32_t v = n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((1u << n) - 1);
      p.Add(n, v);
      if (n) plain.w.PutBits(n, v);
      total += n;
    }
    p.Finish();
    ASSERT_EQ(packed.w.cur - packed.w.start, plain.w.cur - plain.w.start) << "group " << group;
    ASSERT_EQ(packed.w.freeBits, plain.w.freeBits) << "group " << group;
    ASSERT_EQ(packed.w.acc, plain.w.acc) << "group " << group;
  }
  EXPECT_EQ(packed.Written(), plain.Written());
  EXPECT_FALSE(packed.w.overflow);
}

// Exp-Golomb codes gathered by a packer are the writer's own, one-word and
// longer codes alike, behind every number of pending bits from 0 to 32.
TEST(BitWriter, PackedExpGolombCodesAreTheWritersOwn) {
  const std::vector<uint32_t> ue = {0, 1, 2, 6, 7, 65533, 65534, 65535, 65536, 0x7FFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  const std::vector<int32_t> se = {0, 1, -1, 2, -2, 32767, -32767, 32768, -32768, 100000, -100000, INT32_MAX, INT32_MIN};
  for (size_t i = 0; i < ue.size() + se.size(); ++i)
    for (int32_t pending = 0; pending <= 32; ++pending) {
      Writer packed, plain;
      if (pending) {
        packed.w.PutBits(pending, 1);
        plain.w.PutBits(pending, 1);
      }
      TLXVC::BitPacker p(&packed.w);
      if (i < ue.size()) {
        p.AddUe(ue[i]);
        plain.w.PutUe(ue[i]);
      } else {
        p.AddSe(se[i - ue.size()]);
        plain.w.PutSe(se[i - ue.size()]);
      }
      p.Finish();
      ASSERT_EQ(packed.w.cur - packed.w.start, plain.w.cur - plain.w.start) << "code " << i << " pending " << pending;
      ASSERT_EQ(packed.w.freeBits, plain.w.freeBits) << "code " << i << " pending " << pending;
      ASSERT_EQ(packed.w.acc, plain.w.acc) << "code " << i << " pending " << pending;
      ASSERT_EQ(packed.Written(), plain.Written()) << "code " << i << " pending " << pending;
    }
}

TEST(BitWriter, TrailingBits) {
  {
    Writer wr;
    wr.w.PutBits(8, 0xAB);
    wr.w.PutTrailingBits();
    EXPECT_EQ(wr.Written(), (Bytes{0xAB, 0x80}));
  }
  {
    Writer wr;
    wr.w.PutBits(32, 0xDEADBEEF);
    wr.w.PutTrailingBits();  // stores the full word first, then the stop bit
    EXPECT_EQ(wr.Written(), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x80}));
  }
  {
    Writer wr;
    wr.w.PutBits(3, 5);
    wr.w.PutTrailingBits();
    EXPECT_EQ(wr.Written(), (Bytes{0xB0}));
  }
}

TEST(BitWriter, StoresPastTheEndAreRefusedAndFlagged) {
  Writer wr(8);
  for (int i = 0; i < 4; ++i) wr.w.PutBits(32, 0xFFFFFFFF);
  EXPECT_TRUE(wr.w.overflow);
  EXPECT_LE(wr.w.cur, wr.w.end);
  TLXVC::BitWriter none{};
  none.freeBits = 32;
  none.PutBits(32, 1);
  none.PutBits(32, 1);
  none.PutTrailingBits();
  EXPECT_TRUE(none.overflow);  // a writer without a buffer writes nothing
}

// A unit begun on payload into an output of size bytes.
struct NalUnit {
  NalUnit(const Bytes& payload, int32_t size) : out(size) { nal.Begin(payload.data(), &out.w, &rec); }
  Bytes Written() const { return Bytes(rec.data, rec.data + rec.length); }
  Writer out;
  TLXVC::NalRecord rec{};
  TLXVC::NalWriter nal{};
};

Bytes Escape(const Bytes& payload, size_t split) {
  NalUnit u(payload, 64);
  u.nal.Escape(payload.data() + split);
  u.nal.Escape(payload.data() + split);  // repeated positions copy nothing
  u.nal.Escape(payload.data() + payload.size());
  EXPECT_EQ(u.rec.length, static_cast<int32_t>(u.out.w.cur - u.out.w.start));
  return u.Written();
}

TEST(NalWriter, EmulationPreventionAcrossSplitCopies) {
  struct Case {
    Bytes payload, expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 3, 0, 0, 3, 1}},
      {{0, 0, 4}, {0, 0, 0, 1, 0, 0, 4}},
      {{0, 0, 3}, {0, 0, 0, 1, 0, 0, 3, 3}},
      {{0x65, 0, 0, 2, 0, 0}, {0, 0, 0, 1, 0x65, 0, 0, 3, 2, 0, 0}},
      {{}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases)
    for (size_t split = 0; split <= c.payload.size(); ++split)
      EXPECT_EQ(Escape(c.payload, split), c.expected) << "split " << split;
}

// The unit an output of size bytes takes for payload, escaped one byte at a
// time (a byte is copied while two bytes of room are left); *full when the
// room ran out first.
Bytes EscapedByteByByte(const Bytes& payload, int32_t size, bool* full) {
  Bytes want = {0, 0, 0, 1};
  int32_t zeros = 0;
  for (uint8_t b : payload) {
    if (size - static_cast<int32_t>(want.size()) < 2) {
      *full = true;
      break;
    }
    if (zeros == 2 && b <= 3) {
      want.push_back(3);
      zeros = 0;
    }
    want.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return want;
}

// Long payloads of mostly nonzero bytes with scattered zeros and small
// values, copied in random pieces into outputs of random sizes: the bytes,
// the length and the overflow flag are those of the rule applied one byte
// at a time (a byte is copied while two bytes of room are left).
TEST(NalWriter, LongPayloadsEscapeAsOneByteAtATime) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    Bytes payload(rng() % 300);
    for (auto& b : payload) {
      const uint32_t r = rng() % 16;
      b = static_cast<uint8_t>(r < 3 ? 0 : r < 5 ? rng() % 4 : rng());
    }
    const int32_t size = trial % 2 ? 8 + static_cast<int32_t>(rng() % 300) : 1024;
    bool full = false;
    const Bytes want = EscapedByteByByte(payload, size, &full);
    NalUnit u(payload, size);
    for (size_t at = 0; at < payload.size();) {
      at = std::min(payload.size(), at + 1 + rng() % 40);
      u.nal.Escape(payload.data() + at);
    }
    ASSERT_EQ(u.Written(), want) << "trial " << trial;
    EXPECT_EQ(u.out.w.overflow != 0, full) << "trial " << trial;
  }
}

// Runs free of zero pairs, with lone zeros and small values, and a 00 00 0x
// at every position, in one copy into outputs of every size from the start
// code's room on: the bytes and the overflow flag follow the byte rule.
TEST(NalWriter, ZeroPairsAtEveryPositionAndOutputEnd) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 96; ++trial) {
    Bytes payload(80);
    for (auto& b : payload) {
      const uint32_t r = rng() % 64;
      b = static_cast<uint8_t>(r < 3 ? 0 : r < 6 ? rng() % 4 : 4 + rng() % 252);
    }
    const size_t at = static_cast<size_t>(trial % 48);
    payload[at] = payload[at + 1] = 0;
    payload[at + 2] = static_cast<uint8_t>(rng() % 4);
    for (int32_t size = 8; size <= static_cast<int32_t>(payload.size()) + 16; ++size) {
      bool full = false;
      const Bytes want = EscapedByteByByte(payload, size, &full);
      NalUnit u(payload, size);
      u.nal.Escape(payload.data() + payload.size());
      ASSERT_EQ(u.Written(), want) << "trial " << trial << " size " << size;
      EXPECT_EQ(u.out.w.overflow != 0, full) << "trial " << trial << " size " << size;
    }
  }
}

TEST(NalWriter, FullOutputStopsTheCopy) {
  const Bytes payload(64, 0x55);
  NalUnit u(payload, 12);
  u.nal.Escape(payload.data() + payload.size());
  EXPECT_TRUE(u.out.w.overflow);
  EXPECT_LE(u.out.w.cur, u.out.w.end);
  EXPECT_EQ(u.rec.length, static_cast<int32_t>(u.out.w.cur - u.rec.data));
}

}  // namespace
