// The CABAC arithmetic coder against the codec's decoding engine: random
// decisions and bypass bins, with long runs of ones that make 0xFF bytes and
// carries through them, decode to the same bins and the final terminate bin;
// the byte before the slice data never changes; the bit measure starts at 0;
// a buffer that is too small sets overflow and nothing is written past it.
// The estimator counts the same bins to within a few bits of what the coder
// writes and leaves the contexts as the coder does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/common/cabac_tables.h"
#include "codec/decoder/cabac_decoder.h"
#include "codec/encoder/cabac_writer.h"

namespace {

struct Bin {
  bool bypass;
  int ctx;
  uint32_t value;
};

// Phases of skewed decisions (mostly the likely value, so the range
// shrinks slowly and long 0xFF runs form), runs of bypass ones, and random
// bins of both kinds.
std::vector<Bin> MakeBins(uint32_t seed, int phases) {
  std::mt19937 rng(seed);
  std::vector<Bin> bins;
  for (int p = 0; p < phases; ++p) {
    const int kind = static_cast<int>(rng() % 3);
    const int n = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      if (kind == 0)
        bins.push_back({false, static_cast<int>(rng() % 4), rng() % 20 == 0 ? 1u : 0u});
      else if (kind == 1)
        bins.push_back({true, 0, 1u});
      else
        bins.push_back({rng() % 2 == 0, static_cast<int>(rng() % 40), static_cast<uint32_t>(rng() % 2)});
    }
  }
  return bins;
}

TEST(CabacWriter, BinsDecodeBackThroughCarries) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::vector<Bin> bins = MakeBins(seed, 300);
    uint8_t enc[TLXVC::kCabacContexts], dec[TLXVC::kCabacContexts];
    TLXVC::InitCabacContexts(enc, 0, static_cast<int32_t>(seed % 3), 20 + static_cast<int32_t>(seed));
    memcpy(dec, enc, sizeof(enc));
    std::vector<uint8_t> buf(1 << 17, 0);
    buf[0] = 0xFF;  // the slice header's last byte
    TLXVC::CabacWriter w;
    w.Start(buf.data() + 1, buf.data() + buf.size());
    EXPECT_EQ(w.BitCount(), 0);
    for (const Bin& b : bins) {
      if (b.bypass)
        w.Bypass(b.value);
      else
        w.Decision(enc + b.ctx, b.value);
    }
    w.Finish(enc + TLXVC::kCabacEndOfSlice);
    ASSERT_FALSE(w.overflow);
    EXPECT_EQ(buf[0], 0xFF) << seed;
    const int32_t length = static_cast<int32_t>(w.last + 1 - (buf.data() + 1));
    ASSERT_GT(length, 0);
    EXPECT_NE(buf[static_cast<size_t>(length)], 0) << "the last byte holds the stop bit";
    TLXVC::CabacDecoder d{};
    d.Init(buf.data() + 1, length);
    d.contexts = dec;
    d.damaged = false;
    size_t wrong = 0;
    for (const Bin& b : bins) {
      const uint32_t v = b.bypass ? d.Bypass() : d.Decision(dec + b.ctx);
      wrong += v != b.value;
    }
    EXPECT_EQ(wrong, 0u) << seed;
    EXPECT_EQ(d.Terminate(), 1u) << seed;
  }
}

TEST(CabacWriter, StopsAtTheBufferEnd) {
  std::vector<uint8_t> buf(64, 0xA5);
  uint8_t states[TLXVC::kCabacContexts];
  TLXVC::InitCabacContexts(states, 2, 0, 26);
  TLXVC::CabacWriter w;
  w.Start(buf.data() + 1, buf.data() + 9);
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) w.Bypass(rng() & 1);
  w.Finish(states + TLXVC::kCabacEndOfSlice);
  EXPECT_TRUE(w.overflow);
  for (size_t i = 9; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xA5) << i;
}

TEST(CabacEstimator, CountsWhatTheCoderWrites) {
  // State byte 0 (pStateIdx 0) costs one bit either way; the ends of the
  // table are the likeliest and least likely symbols of state 63.
  EXPECT_EQ(TLXVC::kCabacBinCost[0], 256);
  EXPECT_EQ(TLXVC::kCabacBinCost[1], 256);
  EXPECT_EQ(TLXVC::kCabacBinCost[126], 7);
  EXPECT_EQ(TLXVC::kCabacBinCost[127], 1469);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Bin> bins = MakeBins(seed, 300);
    uint8_t enc[TLXVC::kCabacContexts], est[TLXVC::kCabacContexts];
    TLXVC::InitCabacContexts(enc, 0, 1, 30);
    memcpy(est, enc, sizeof(enc));
    std::vector<uint8_t> buf(1 << 17, 0);
    TLXVC::CabacWriter w;
    w.Start(buf.data() + 1, buf.data() + buf.size());
    TLXVC::CabacEstimator e{0};
    for (const Bin& b : bins) {
      if (b.bypass) {
        w.Bypass(b.value);
        e.Bypass(b.value);
      } else {
        w.Decision(enc + b.ctx, b.value);
        e.Decision(est + b.ctx, b.value);
      }
    }
    EXPECT_EQ(memcmp(enc, est, sizeof(enc)), 0) << seed;
    const int64_t written = w.BitCount(), counted = (e.cost + 128) >> 8;
    EXPECT_NEAR(static_cast<double>(counted), static_cast<double>(written), 16.0) << seed;
  }
}

}  // namespace
