// The built-in model image: checks, unpacking, hostile headers, the
// override, and the model data checks of start-up.
#include "ephext/model_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ephext/gen_state.h"
#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "py_oracle.h"

namespace {

// Exercises the model image on byte vectors copied from the built-in image, so that damage done by
// a test never reaches the image in use. The unpacking tests work on such a vector directly, while
// the start-up test has to write it to a temporary file, because the override takes a path. The
// override and the model areas are process-wide state: this helper first drops any override, and
// the tests that change either put it back before they end.
std::vector<uint8_t> builtin() {
  hrz_model_image_override(nullptr);
  const uint8_t* p = hrz_model_image();
  return std::vector<uint8_t>(p, p + kHrzImageSize);
}

TEST(HrzModelImage, BuiltinImagePassesItsChecksAndUnpacks) {
  std::vector<uint8_t> img = builtin();
  EXPECT_TRUE(hrz_model_image_check(img.data(), img.size()));
  EXPECT_EQ(hrz_get_i32(img.data() + 32), 2454);
  EXPECT_EQ(hrz_get_i32(img.data() + 228), 113);
  EXPECT_EQ(hrz_get_i32(img.data() + 244), 452);
  auto areas = std::make_unique<hrz_model_areas>();
  // Zeroed first, so the comparisons below can match only through bytes that the unpacking wrote.
  std::memset(areas.get(), 0, sizeof *areas);
  ASSERT_TRUE(hrz_model_image_unpack(img.data(), img.size(), areas.get()));
  EXPECT_EQ(std::memcmp(areas->eop, img.data() + 68520, 360), 0);
  // The prediction area begins where the 360 bytes of earth-orientation data end: 68520 + 360 =
  // 68880.
  EXPECT_EQ(std::memcmp(areas->prediction, img.data() + 68880, 112), 0);
  EXPECT_EQ(std::memcmp(areas->context, img.data() + 3568, kHrzContextSize), 0);

  ASSERT_EQ(hrz_model_data_init(), 1);
  // 2009-01-01 is 10588 days after the GPS epoch of 1980-01-06, and 10588 / 7 = 1512.57 truncates
  // to week 1512.
  EXPECT_EQ(hrz_reference_week(), 1512);  // 2009-01-01
}

TEST(HrzModelImage, DamageIsDetected) {
  const std::vector<uint8_t> good = builtin();
  // One changed word anywhere fails the check; the last word too.
  for (size_t off : {size_t(0), size_t(4000), kHrzImageSize - 4}) {
    std::vector<uint8_t> img = good;
    // Flips a single bit, bit 12 of the little-endian word at off, the smallest change the check
    // has to notice.
    img[off + 1] ^= 0x10;
    EXPECT_FALSE(hrz_model_image_check(img.data(), img.size())) << off;
  }
  // Counts in the header that reach past the image are refused before reading.
  for (int32_t suns : {114, 0x7FFFFFFF, -1, 100000}) {
    std::vector<uint8_t> img = good;
    hrz_put_i32(img.data() + 228, suns);
    EXPECT_FALSE(hrz_model_image_check(img.data(), img.size())) << suns;
  }
  EXPECT_FALSE(hrz_model_image_check(good.data(), 1000));
  EXPECT_FALSE(hrz_model_image_check(nullptr, kHrzImageSize));

  auto areas = std::make_unique<hrz_model_areas>();
  std::vector<uint8_t> img = good;
  img[68520 + 40] ^= 1;  // inside the earth-orientation record
  EXPECT_FALSE(hrz_model_image_unpack(img.data(), img.size(), areas.get()));
  // From here the header edits accumulate on one copy: the word at 16 stays zero while the word at
  // 20 is tried. The final success shows that unpacking does not depend on the whole-image XOR,
  // which these edits leave unbalanced.
  img = good;
  hrz_put_u32(img.data() + 16, kHrzImageSize - 100);  // record past the end
  EXPECT_FALSE(hrz_model_image_unpack(img.data(), img.size(), areas.get()));
  hrz_put_u32(img.data() + 16, 0);  // no record: nothing to check
  // 0xFFFFFFF0 is 16 below 2^32, so an end computed from it in 32 bits would wrap round to a small
  // number and appear to lie inside the image.
  hrz_put_u32(img.data() + 20, 0xFFFFFFF0u);
  EXPECT_FALSE(hrz_model_image_unpack(img.data(), img.size(), areas.get()));
  hrz_put_u32(img.data() + 20, 0);
  EXPECT_TRUE(hrz_model_image_unpack(img.data(), img.size(), areas.get()));
  EXPECT_FALSE(hrz_model_image_unpack(nullptr, kHrzImageSize, areas.get()));
}

TEST(HrzModelImage, OverrideAndStartupChecks) {
  const std::vector<uint8_t> good = builtin();
  char path[] = "/tmp/hrzimgtestXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp has filled in the unique name in path; only the name is needed, since write_image
  // reopens the file and "wb" truncates whatever the previous case left.
  close(fd);
  auto write_image = [&](const std::vector<uint8_t>& img) {
    FILE* f = std::fopen(path, "wb");
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);
  };
  // Wrong sizes are refused and the image in use stays.
  write_image(std::vector<uint8_t>(good.begin(), good.end() - 1));
  EXPECT_EQ(hrz_model_image_override(path), 0);
  EXPECT_EQ(hrz_model_image_override("/nonexistent/image"), 0);
  EXPECT_EQ(std::memcmp(hrz_model_image(), good.data(), kHrzImageSize), 0);

  // Each start-up condition, broken with the XOR check kept, fails init.
  struct Case {
    size_t off;
    int32_t value;
  };
  for (const Case& c : {Case{32, 2455}, Case{232, 63}, Case{248, 15}, Case{38, 489}}) {
    std::vector<uint8_t> img = good;
    // The case at 38 is a 16-bit field in the upper half of the word at 36, so the offset is
    // rounded down to the word that the XOR covers.
    const uint32_t before = hrz_get_u32(img.data() + (c.off & ~size_t(3)));
    if (c.off == 38) {
      hrz_put_u16(img.data() + 38, static_cast<uint16_t>(c.value));
    } else {
      hrz_put_i32(img.data() + c.off, c.value);
    }
    const uint32_t after = hrz_get_u32(img.data() + (c.off & ~size_t(3)));
    // Folding before ^ after into the word at 252 cancels the edit in the XOR. For 2454 -> 2455
    // the difference is 1, so only bit 0 of that word flips. Without this the image check would
    // fail and the start-up condition itself would not be what is tested.
    hrz_put_u32(img.data() + 252, hrz_get_u32(img.data() + 252) ^ before ^ after);
    ASSERT_TRUE(hrz_model_image_check(img.data(), img.size())) << c.off;
    write_image(img);
    // The override accepts the altered image; refusing its values is left to hrz_model_data_init.
    ASSERT_EQ(hrz_model_image_override(path), 1);
    EXPECT_EQ(hrz_model_data_init(), 0) << c.off;
  }
  // The unaltered image through the same file route must start up, which ties the failures above
  // to the changed values and not to loading from a file.
  write_image(good);
  ASSERT_EQ(hrz_model_image_override(path), 1);
  EXPECT_EQ(hrz_model_data_init(), 1);
  hrz_model_image_override(nullptr);
  unlink(path);
}

TEST(HrzModelImage, ForceDefaultsAreRestored) {
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
  hrz_model_areas* a = hrz_model_data_areas();
  // Snapshots of the live areas, taken before the edits, since a points at the shared data itself.
  std::vector<uint8_t> force(a->force, a->force + kHrzForceSize);
  std::vector<uint8_t> gravity(a->gravity, a->gravity + kHrzGravitySize);
  hrz_put_f64(a->force + 36 * 8, 1.5);
  hrz_put_f64(a->force + 47 * 8, 2.5);
  hrz_put_f64(a->gravity + 3 * 8, -4.8e-4);
  hrz_force_defaults_restore();
  // Whole areas are compared, so a restore that missed an edited slot or disturbed a neighbouring
  // one would show.
  EXPECT_EQ(std::vector<uint8_t>(a->force, a->force + kHrzForceSize), force);
  EXPECT_EQ(std::vector<uint8_t>(a->gravity, a->gravity + kHrzGravitySize), gravity);
}

}  // namespace
