// Hand-made and damaged streams: every one gives 0 or a clear error code,
// never a crash, hang or leak.
#include <gtest/gtest.h>

#include <filesystem>

#include "codestream_builder.h"
#include "jpx_test_support.h"

namespace {

using jpxtest::Bytes;

// Main header segments without the leading start marker, so tests that lay out the stream by hand
// add 0xFF4F themselves. Each ssiz entry describes one component and holds its depth minus one: 7
// means 8 bits.
Bytes Header(std::vector<uint8_t> ssiz = {7}, uint32_t w = 8, uint32_t h = 8) {
  Bytes b;
  b.raw(jpxtest::Siz(w, h, ssiz).v).raw(jpxtest::Cod().v).raw(jpxtest::Qcd().v);
  return b;
}

// Caps the size of each single allocation while in scope. The limit is global, so the destructor
// lifts it even when an assertion leaves the test early.
struct LimitGuard {
  explicit LimitGuard(size_t n) { jpxtest::AllocLimit() = n; }
  ~LimitGuard() { jpxtest::AllocLimit() = 0; }
};

// With the error_code overload a missing directory does not throw; the list is then empty and the
// loops over it do nothing.
std::vector<std::vector<uint8_t>> CorpusFiles() {
  std::vector<std::vector<uint8_t>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode", ec))
    out.push_back(jpxtest::ReadFile(e.path().string()));
  return out;
}

}  // namespace

// A first packet bit of 0 means the packet is empty. All coefficients are then 0, and the level
// shift of 8-bit samples turns 0 into 128.
TEST(JpxHostile, EmptyPacketDecodesToMidGrey) {
  jpxtest::Decoded d = jpxtest::DecodeAll(jpxtest::Stream(Header(), {0x00}));
  ASSERT_EQ(d.code, 0);
  ASSERT_EQ(d.samples.size(), 64u);
  for (uint8_t v : d.samples) EXPECT_EQ(v, 128);
}

TEST(JpxHostile, OneCodingPassDecodes) {
  // Included, no missing bit-planes... 1 pass, Lblock 3, length 2; then the data.
  std::vector<uint8_t> body = jpxtest::PackBits("1" "1" "1" "0" "0" "010");
  // The two data bytes announced by the length bits 010.
  body.push_back(0x00);
  body.push_back(0x00);
  jpxtest::Decoded d = jpxtest::DecodeAll(jpxtest::Stream(Header(), body));
  EXPECT_EQ(d.code, 0);
}

TEST(JpxHostile, LengthFieldOverThirtyBitsStopsTheTile) {
  // The length field starts at 3 bits and grows by one for each 1 before the closing 0, so 31 ones
  // ask for a field of 34 bits.
  std::string bits = "1" "1" "1" "0" + std::string(31, '1') + "0";
  std::vector<uint8_t> stream = jpxtest::Stream(Header(), jpxtest::PackBits(bits));
  jpxtest::InstallHeap();
  jpxtest::MemStream s;
  s.bytes = stream;
  // Built by hand because the error record is read from the image after the failure, and DecodeAll
  // destroys its image before returning.
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  ASSERT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr), 0);
  JP2KImageData* out = JP2KImageDataCreate();
  EXPECT_EQ(JP2KImageDecodeTileInterleaved(image, 0, 0, 8, 255, 0, out), 14);
  IJP2KException e;
  JP2KImageGetErrorDetails(image, &e);
  EXPECT_EQ(e.code, 14);
  EXPECT_EQ(e.severity, 3);
  JP2KImageDataDestroy(out);
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
}

// 0x1F stands for 32 bits and 0x1E for 31, the two sides of the limit.
TEST(JpxHostile, PrecisionAboveThirtyOneBitsIsRefusedAtSetUp) {
  EXPECT_EQ(jpxtest::DecodeAll(jpxtest::Stream(Header({0x1F}), {0})).code, 29);
  EXPECT_EQ(jpxtest::DecodeAll(jpxtest::Stream(Header({0x1E}), {0})).code, 0);
}

TEST(JpxHostile, OversizedPlanesAreRefusedNotAllocatedShort) {
  // 64 MiB per request. The 8192 x 8192 = 67,108,864 samples fill that exactly at one byte each
  // and exceed it at any wider size.
  LimitGuard limit(64u << 20);
  // 32766 x 32766 x 3: a plane of 4 GB cannot be formed.
  EXPECT_EQ(jpxtest::DecodeAll(jpxtest::Stream(Header({7, 7, 7}, 32766, 32766), {0})).code, 14);
  // 8192 x 8192: formed, but more than the client will give.
  EXPECT_EQ(jpxtest::DecodeAll(jpxtest::Stream(Header({7}, 8192, 8192), {0})).code, 8);
}

TEST(JpxHostile, ResolutionAboveTheLevelsIsABadArgument) {
  std::vector<uint8_t> stream = jpxtest::Stream(Header(), {0});
  // A reduce of -1 makes DecodeAll request one resolution above the highest.
  EXPECT_EQ(jpxtest::DecodeAll(stream, -1).code, 15);
}

TEST(JpxHostile, TilePartsOutOfOrderOrForeign) {
  Bytes b;
  b.u16(0xFF4F).raw(Header().v);
  // 15 bytes are the 12 of the tile-part header, 2 of the data marker and 1 of data.
  b.raw(jpxtest::Sot(3, 15).v).u16(0xFF93).u8(0);  // tile 3 of a one-tile image
  b.u16(0xFFD9);
  EXPECT_EQ(jpxtest::DecodeAll(b.v).code, 15);  // the tile never came
}

TEST(JpxHostile, PsotZeroRunsToTheEnd) {
  Bytes b;
  // A tile-part length of 0 means that the data reaches to the end marker.
  b.u16(0xFF4F).raw(Header().v).raw(jpxtest::Sot(0, 0).v).u16(0xFF93).u8(0).u16(0xFFD9);
  jpxtest::Decoded d = jpxtest::DecodeAll(b.v);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.samples[0], 128);
}

TEST(JpxHostile, TruncatedCorpusStreamsFailCleanly) {
  for (const std::vector<uint8_t>& file : CorpusFiles()) {
    // About 97 cuts per file, whatever its size. The lower bound of 1 keeps the loop advancing for
    // files shorter than 97 bytes.
    const size_t step = std::max<size_t>(1, file.size() / 97);
    for (size_t n = 0; n < file.size(); n += step) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(n));
      // Even lengths are read with seeking, odd ones without. The result is ignored because a cut
      // may still decode; the test is that the call returns.
      jpxtest::Decoded d = jpxtest::DecodeAll(cut, 0, 8, n % 2 == 0);
      (void)d;
    }
  }
}

TEST(JpxHostile, CorruptedCorpusStreamsFailCleanly) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  uint32_t seed = 99;
  for (const std::vector<uint8_t>& file : CorpusFiles()) {
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> bad = file;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The value comes from the top byte because the low bits of such a generator vary least.
        bad[seed % bad.size()] = static_cast<uint8_t>(seed >> 24);
      }
      // Rounds 0 to 3 already cover each pairing of full or halved resolution with 8 or 16 bits.
      jpxtest::Decoded d = jpxtest::DecodeAll(bad, round % 2, round % 3 == 0 ? 16 : 8);
      (void)d;
    }
  }
}
