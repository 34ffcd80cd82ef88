// Incremental decoding: a tile decoded at a low resolution keeps it, and a
// later decode at a higher one continues from it with the same samples as
// a decode from scratch.
#include <gtest/gtest.h>

#include "jpx/jp2kimage.h"
#include "jpx_test_support.h"

namespace {

struct Open {
  jpxtest::MemStream stream;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  explicit Open(const std::vector<uint8_t>& bytes, bool incremental) {
    stream.bytes = bytes;
    JP2KDecOptInitToDefaults(opt);
    EXPECT_EQ(JP2KImageInitDecoderEx(image, &stream, jpxtest::MemProcs(), opt, nullptr), 0);
    if (incremental) JP2KImageIncrementalDecodingIsRequired(image);
  }
  ~Open() {
    JP2KImageDestroy(image);
    JP2KDecOptDestroy(opt);
  }
  // Every tile's planes at a resolution, 16-bit samples, concatenated.
  std::vector<uint8_t> Decode(int32_t resolution) {
    std::vector<uint8_t> all;
    for (int32_t t = 0; t < JP2KImageGetNumTiles(image); ++t) {
      EXPECT_EQ(JP2KImageDecodeTilePlanar(image, t, resolution, 16, 65535, 0), 0);
      for (int32_t c = 0; c < JP2KImageGetNumComponents(image); ++c) {
        JP2KImageData* d = JP2KTileComponentGetOutputImage(JP2KImageGetTileComponent(image, t, c));
        if (!d || !d->buffer) continue;
        const uint8_t* p = static_cast<const uint8_t*>(d->buffer);
        all.insert(all.end(), p, p + static_cast<size_t>(d->width) * d->height * 2);
      }
    }
    return all;
  }
};

bool Kept(JP2KImage* image) {
  return JP2KTileComponentGetWaveletData(JP2KImageGetTileComponent(image, 0, 0)) != nullptr;
}

}  // namespace

TEST(JpxIncremental, ContinuingFromAKeptResolutionMatchesAFreshDecode) {
  jpxtest::InstallHeap();
  for (const char* name : {"gray53.j2k", "gray97_modes.j2k", "rgb_tiles_prec.j2k", "rgb_poc.j2k"}) {
    std::vector<uint8_t> bytes =
        jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    Open probe(bytes, false);
    const int32_t levels = JP2KImageGetMaxRes(probe.image);
    ASSERT_GE(levels, 1) << name;
    std::vector<std::vector<uint8_t>> fresh;
    for (int32_t r = 0; r <= levels; ++r) fresh.push_back(Open(bytes, false).Decode(r));
    for (int32_t low = 0; low < levels; ++low) {
      Open inc(bytes, true);
      EXPECT_EQ(inc.Decode(low), fresh[low]) << name << " " << low;
      EXPECT_TRUE(Kept(inc.image)) << name;
      for (int32_t high = low + 1; high <= levels; ++high)
        EXPECT_EQ(inc.Decode(high), fresh[high]) << name << " " << low << " -> " << high;
      // Down again: the kept data is dropped and the decode starts over.
      EXPECT_EQ(inc.Decode(0), fresh[0]) << name;
    }
    // Without incremental decoding nothing is kept.
    Open plain(bytes, false);
    plain.Decode(0);
    EXPECT_FALSE(Kept(plain.image));
  }
}
