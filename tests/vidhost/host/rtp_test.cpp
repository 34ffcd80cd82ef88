/*
 * Exercises the RTP packetizer and the depacketizer that reverses it, first apart and then back to
 * back. The tests build access units from synthetic NAL units with start codes, cut them into
 * packets and check header fields, payload types and sizes byte by byte. The round trip feeds
 * those packets to the depacketizer and expects the original bytes again. A Collect sink records
 * the output in both directions, and the marker bit tells where an access unit ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"

namespace {

// Copies the bytes of each buffer it is handed, so the tests can inspect them after the producer
// has moved on. items and stamps grow in step unless a test clears one of them.
struct Collect : MediaSink {
  std::vector<std::vector<uint8_t>> items;
  std::vector<int64_t> stamps;
  bool Write(MediaBuffer* m) override {
    items.emplace_back(m->Data(), m->Data() + m->Size());
    stamps.push_back(m->timestamp);
    return true;
  }
};

// size must be at least 1, because the header byte is written unconditionally.
std::vector<uint8_t> Nal(int size, uint8_t header) {
  std::vector<uint8_t> n(static_cast<size_t>(size));
  n[0] = header;
  // The filler runs from 1 to 251 and is never zero, so no start code can appear inside a NAL unit
  // and split it by accident.
  for (int i = 1; i < size; ++i) n[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 % 251 + 1);
  return n;
}

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> au;
  for (auto& n : nals) {
    au.insert(au.end(), {0, 0, 0, 1});
    au.insert(au.end(), n.begin(), n.end());
  }
  return au;
}

// The marker is the top bit of the second RTP byte; the lower seven bits hold the payload type.
bool Marker(const std::vector<uint8_t>& p) { return (p[1] & 0x80) != 0; }

}  // namespace

TEST(RtpPacketizer, AggregatesThenFragments) {
  Collect out;
  RtpPacketizer pk(&out);
  EXPECT_EQ(pk.MaxPayload(), 388u);
  // The two small units fit one aggregate of 1 + 2 + 20 + 2 + 30 = 55 payload bytes. The 1000-byte
  // unit exceeds the limit of 388 and has to be fragmented.
  auto au = AnnexB({Nal(20, 0x67), Nal(30, 0x68), Nal(1000, 0x65)});
  pk.Packetize(au.data(), static_cast<int32_t>(au.size()), 100, true);
  ASSERT_EQ(out.items.size(), 4u);
  const auto& stap = out.items[0];
  EXPECT_EQ(stap.size(), 12u + 1 + 2 + 20 + 2 + 30);
  EXPECT_EQ(stap[12], (0x67 & 0x60) | 24);
  EXPECT_EQ(stap[13], 0);
  EXPECT_EQ(stap[14], 20);
  EXPECT_FALSE(Marker(stap));
  // A fragment spends two of the 388 payload bytes on its indicator and header, leaving 386. The
  // NAL header byte is not sent as data, so 999 bytes remain: 386 + 386 + 227.
  const size_t frag[] = {386, 386, 227};
  for (int i = 0; i < 3; ++i) {
    const auto& p = out.items[static_cast<size_t>(i) + 1];
    EXPECT_EQ(p.size(), 14 + frag[i]);
    EXPECT_EQ(p[12], (0x65 & 0x60) | 28);
    // Start bit on the first fragment and end bit on the last, giving 0x85, 0x05 and 0x45 for type
    // 5.
    EXPECT_EQ(p[13], (0x65 & 0x1F) | (i == 0 ? 0x80 : 0) | (i == 2 ? 0x40 : 0));
    EXPECT_EQ(Marker(p), i == 2);
  }
  for (size_t i = 0; i < out.items.size(); ++i) {
    const auto& p = out.items[i];
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1] & 0x7F, 96);
    EXPECT_EQ((p[2] << 8) | p[3], static_cast<int>(i));
    // 100 ms on the 90 kHz clock is 9000. The casts keep a byte of 0x80 or more from being shifted
    // into the sign bit of an int.
    EXPECT_EQ((uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]), 9000u);
    EXPECT_EQ((uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11]), pk.Ssrc());
  }
}

TEST(RtpPacketizer, SizeThresholds) {
  struct Case {
    int nal;
    // 193 bytes still go into an aggregate, even alone, while 194, half of 388, travels as a plain
    // NAL unit. 388 just fits one packet; at 389 the 388 bytes after the header need fragments of
    // 386 and 2.
    size_t packets;
    int type;  // payload type of the first packet
  } cases[] = {{388, 1, 5}, {193, 1, 24}, {194, 1, 5}, {389, 2, 28}};
  for (auto& c : cases) {
    Collect out;
    RtpPacketizer pk(&out);
    auto au = AnnexB({Nal(c.nal, 0x65)});
    pk.Packetize(au.data(), static_cast<int32_t>(au.size()), 0, true);
    ASSERT_EQ(out.items.size(), c.packets) << c.nal;
    EXPECT_EQ(out.items[0][12] & 0x1F, c.type) << c.nal;
    EXPECT_TRUE(Marker(out.items.back()));
    if (c.nal == 388) {
      EXPECT_EQ(out.items[0].size(), 400u);
    }
  }
}

TEST(RtpPacketizer, MtuChangesAndRefusesTooSmall) {
  Collect out;
  RtpPacketizer pk(&out);
  EXPECT_TRUE(pk.SetMtu(1200));
  EXPECT_EQ(pk.MaxPayload(), 1188u);
  EXPECT_FALSE(pk.SetMtu(14));
  EXPECT_EQ(pk.MaxPayload(), 1188u);
  EXPECT_TRUE(pk.SetMtu(15));  // one payload byte per fragment
  auto au = AnnexB({Nal(5, 0x65)});
  pk.Packetize(au.data(), static_cast<int32_t>(au.size()), 0, true);
  // An MTU of 15 less 12 header and 2 fragment bytes leaves one byte, so the four bytes after the
  // NAL header take four packets.
  EXPECT_EQ(out.items.size(), 4u);
  // Input without a start code gives nothing; a null output is allowed.
  const uint8_t junk[] = {1, 2, 3, 4};
  Collect none;
  RtpPacketizer p2(&none);
  p2.Packetize(junk, 4, 0, true);
  EXPECT_TRUE(none.items.empty());
  RtpPacketizer p3(nullptr);
  p3.Packetize(au.data(), static_cast<int32_t>(au.size()), 0, true);
}

TEST(Rtp2Anxb, RoundTripsPacketizerOutput) {
  Collect packets, units;
  RtpPacketizer pk(&packets);
  Rtp2Anxb dp(&units);
  std::vector<std::vector<uint8_t>> aus = {
      AnnexB({Nal(20, 0x67), Nal(30, 0x68), Nal(1000, 0x65)}),
      AnnexB({Nal(388, 0x41)}),
      AnnexB({Nal(5000, 0x41), Nal(3, 0x06)}),
  };
  const int32_t ms[] = {100, 133, 166};
  for (int i = 0; i < 3; ++i) {
    // The packetizer and depacketizer live across all three units, but the packets must be cleared
    // or earlier ones would be fed in again.
    packets.items.clear();
    pk.Packetize(aus[static_cast<size_t>(i)].data(), static_cast<int32_t>(aus[static_cast<size_t>(i)].size()),
                 ms[i], true);
    for (auto& p : packets.items) dp.ProcessPacket(p.data(), static_cast<int32_t>(p.size()));
  }
  ASSERT_EQ(units.items.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(units.items[static_cast<size_t>(i)], aus[static_cast<size_t>(i)]);
  EXPECT_EQ(units.stamps[0], 100);
  EXPECT_EQ(units.stamps[1], 133);
}

TEST(Rtp2Anxb, FragmentStartAndHostileInput) {
  Collect units;
  Rtp2Anxb dp(&units);
  // 0x7C is a fragment indicator and 0xC5 has both start and end bits set with type 5. The NAL
  // header is rebuilt from the two: 0x60 | 0x05 = 0x65. The timestamp 0x2328 is 9000, or 100 ms.
  std::vector<uint8_t> fu = {0x80, 0x80 | 96, 0, 0, 0, 0, 0x23, 0x28, 0, 0, 0, 1, 0x7C, 0xC5, 0xAA, 0xBB};
  dp.ProcessPacket(fu.data(), static_cast<int32_t>(fu.size()));
  ASSERT_EQ(units.items.size(), 1u);
  EXPECT_EQ(units.items[0], (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0xAA, 0xBB}));
  EXPECT_EQ(units.stamps[0], 100);

  // Too short, a bare FU-A indicator, a STAP-A entry running past the end,
  // an unknown type: nothing appended, and the next access unit is clean.
  const std::vector<std::vector<uint8_t>> bad = {
      {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C},
      {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x01, 0x00, 0x65},
      {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E, 1, 2},
  };
  for (auto& p : bad) dp.ProcessPacket(p.data(), static_cast<int32_t>(p.size()));
  // 0x2EE0 is 12000 ticks, which is 133.3 ms and is rounded down to 133.
  std::vector<uint8_t> single = {0x80, 0x80 | 96, 0, 1, 0, 0, 0x2E, 0xE0, 0, 0, 0, 1, 0x41, 9};
  dp.ProcessPacket(single.data(), static_cast<int32_t>(single.size()));
  ASSERT_EQ(units.items.size(), 2u);
  EXPECT_EQ(units.items[1], (std::vector<uint8_t>{0, 0, 0, 1, 0x41, 9}));
  EXPECT_EQ(units.stamps[1], 133);
}

TEST(Rtp2Anxb, EndlessFragmentsAreCappedAndDropped) {
  Collect units;
  Rtp2Anxb dp(&units);
  std::vector<uint8_t> mid(1400, 0x11);
  const uint8_t head[] = {0x80, 96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x7C, 0x05};
  std::copy(head, head + 14, mid.begin());
  // 1400 bytes less 14 of headers carry 1386 bytes of data, so this many rounds passes the cap
  // with some to spare.
  const int rounds = Rtp2Anxb::kMaxAccessUnit / 1386 + 10;
  for (int i = 0; i < rounds; ++i) dp.ProcessPacket(mid.data(), static_cast<int32_t>(mid.size()));
  mid[1] = 0x80 | 96;  // the marker ends the dropped unit
  dp.ProcessPacket(mid.data(), static_cast<int32_t>(mid.size()));
  EXPECT_TRUE(units.items.empty());
  std::vector<uint8_t> single = {0x80, 0x80 | 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x41, 9};
  dp.ProcessPacket(single.data(), static_cast<int32_t>(single.size()));
  ASSERT_EQ(units.items.size(), 1u);
}
