// Image descriptions filled from image dictionaries: mask kinds, bit
// depths, Decode rules (identity removal, Indexed division, mask inversion),
// colour-key arrays and the errors of malformed dictionaries.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/image_description.h"
#include "engine/runtime/arena.h"
#include "function_fixture.h"

using namespace lumora;
using namespace lumora::imaging;
using contenttest::errorCode;
using contenttest::ObjectDoc;

namespace {

// Each test turns a dictionary string into a small document, with the resources as object 3 and
// the image dictionary as object 4, and has ImageXObject::load fill desc from it. The load runs
// inside errorCode, so a test first checks for -1 (no error) and only then reads desc, or expects
// the runtime error code instead. Document, arena and description live together in one object, so
// pointers read from desc are used while their document still exists.
struct Loaded {
  ObjectDoc d;
  // Must stay below d: members are built in declaration order and destroyed in reverse, so the
  // arena never outlives the engine context it points to.
  MemoryContext arena{&d.engine.context, 16384, 4096};
  ImageDescription desc;
  explicit Loaded(const std::string& dict) : d({"<< /ColorSpace << /CS0 /DeviceRGB >> >>", dict}) {}
  int load(int32_t colorKeyCount = 0) {
    return errorCode([&] {
      pdf::ObjectHandle res = d.object(3);
      ImageXObject::load(&desc, &d.engine.context, d.object(4), &res, &arena, nullptr, colorKeyCount);
    });
  }
};

const char* kBase = "/Width 4 /Height 2 ";

TEST(ImageDescription, DecodeRules) {
  struct Case {
    std::string dict;
    bool hasDecode;
    Fixed d0, d1;
    // 1 when the pair runs backwards, except for Indexed. Without a Decode, a stencil mask gets
    // the pair 1, 0 and counts as inverted; an explicit [1 0] gives 0, 1 and does not. Indexed
    // entries are divided by the top index: at 4 bits, [15 0] becomes 15/15 = 0x10000 and 0.
    uint8_t inversion;
  } cases[] = {
      {"/ImageMask true", true, 0x10000, 0, 1},
      {"/ImageMask true /Decode [1 0]", true, 0, 0x10000, 0},
      {"/BitsPerComponent 4 /ColorSpace [/Indexed /DeviceRGB 15 <" + std::string(96, '0') + ">] /Decode [0 15]",
       false, 0, 0, 0},
      {"/BitsPerComponent 4 /ColorSpace [/Indexed /DeviceRGB 15 <" + std::string(96, '0') + ">] /Decode [15 0]",
       true, 0x10000, 0, 0},
      {"/BitsPerComponent 8 /ColorSpace /G /Decode [1 0]", true, 0x10000, 0, 1},
      {"/BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [0 1]", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    Loaded l("<< " + std::string(kBase) + c.dict + " >>");
    ASSERT_EQ(l.load(), -1);
    // Fatal on mismatch, since decode is null for an identity array and is indexed below.
    ASSERT_EQ(l.desc.decode != nullptr, c.hasDecode);
    if (c.hasDecode) {
      EXPECT_EQ(l.desc.decode[0], c.d0);
      EXPECT_EQ(l.desc.decode[1], c.d1);
    }
    EXPECT_EQ(l.desc.decodeIsInversion, c.inversion);
  }
}

TEST(ImageDescription, KindsAndComponents) {
  Loaded gray("<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /G >>");
  ASSERT_EQ(gray.load(), -1);
  EXPECT_EQ(gray.desc.componentCount, 1);
  EXPECT_EQ(gray.desc.maskKind, kMaskNone);
  Loaded named("<< /Width 4 /Height 2 /BitsPerComponent 16 /ColorSpace /CS0 /Mask [1 2 3 4 5 6] >>");
  ASSERT_EQ(named.load(), -1);
  EXPECT_EQ(named.desc.componentCount, 3);
  EXPECT_EQ(named.desc.maskKind, kMaskColorKey);
  // With three components the key needs a low and a high value for each, so index 5 is the last of
  // six.
  ASSERT_EQ(named.load(3), -1);
  ASSERT_NE(named.desc.colorKey, nullptr);
  EXPECT_EQ(named.desc.colorKey[5], 6);
  // Both mask keys are present and the soft mask takes precedence.
  Loaded soft("<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask << >> /Mask 3 0 R >>");
  ASSERT_EQ(soft.load(), -1);
  EXPECT_EQ(soft.desc.maskKind, kMaskSoft);
  Loaded stencil("<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask 3 0 R >>");
  ASSERT_EQ(stencil.load(), -1);
  EXPECT_EQ(stencil.desc.maskKind, kMaskStencil);
}

TEST(ImageDescription, MalformedDictionariesAreError2) {
  // Each entry breaks one rule; the four-number Decode, for example, is short of the six that RGB
  // needs.
  const char* dicts[] = {
      "<< /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Width 4.5 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 3 /ColorSpace /DeviceGray >>",
      "<< /Width 4 /Height 2 /ColorSpace /DeviceGray >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 8 >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /Pattern >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [0 1 0 1] >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode 1 >>",
      "<< /Width 4 /Height 2 /ImageMask 1 >>",
      "<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 3 >>",
  };
  for (const char* dict : dicts) {
    Loaded l(dict);
    EXPECT_EQ(l.load(), 2) << dict;
  }
  Loaded key("<< /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [1 2 3 4] >>");
  // Four key values cannot fill the 2 * 3 that a count of 3 asks for.
  EXPECT_EQ(key.load(3), 2);
}

}  // namespace
