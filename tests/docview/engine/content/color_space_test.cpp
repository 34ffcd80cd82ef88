// Colour spaces resolved from names, resource names and arrays: kinds,
// abbreviations, Default substitutions, Indexed lookups, Separation and
// DeviceN tint transforms, ICCBased alternates and the bounds on their
// nesting.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/color_space_factory.h"
#include "engine/runtime/arena.h"
#include "function_fixture.h"

using namespace lumora;
using namespace lumora::graphics;
using contenttest::errorCode;
using contenttest::ObjectDoc;
using contenttest::streamObject;

namespace {

// Builds small PDF documents in memory and checks which colour space each name or array in them
// resolves to. A test passes resource entries and object bodies to the fixture, which resolves
// them by resource name or by object number against the same resource dictionary. The handle that
// comes back is checked through its fields, or by converting one pixel to device RGB. Bad input is
// checked through the error code, where -1 means nothing was raised.
struct Spaces {
  ObjectDoc d;
  // Must stay declared after d: its initializer takes the address of the engine context inside d,
  // and members are built in declaration order.
  MemoryContext arena{&d.engine.context, 16384, 4096};
  // Object 3 is the resource dictionary; 4, 5, ... the bodies given.
  Spaces(const std::string& colorSpaces, std::vector<std::string> more = {})
      : d([&] {
          // Inserting at the front makes the dictionary the first body, so more[0] becomes object
          // 4. Bodies that refer to each other, such as "9 0 R", rely on this numbering.
          more.insert(more.begin(), "<< /ColorSpace << " + colorSpaces + " >> >>");
          return more;
        }()) {}
  ColorSpaceHandle name(const char* n, ColorSpaceRequest r = ColorSpaceRequest()) {
    pdf::ObjectHandle res = d.object(3);
    return resolveColorSpace(&d.engine.context, &arena, n, &res, r, nullptr);
  }
  ColorSpaceHandle object(int32_t n, ColorSpaceRequest r = ColorSpaceRequest()) {
    pdf::ObjectHandle res = d.object(3);
    return colorSpaceFromValue(&d.engine.context, &arena, d.object(n), &res, r);
  }
  int nameError(const char* n, ColorSpaceRequest r = ColorSpaceRequest()) {
    return errorCode([&] { name(n, r); });
  }
  int objectError(int32_t n) {
    return errorCode([&] { object(n); });
  }
  // The converter gets a bare pointer with no length, so in has to hold one byte for each
  // component of h. The result is widened to int so that it compares with plain number lists.
  std::vector<int> rgb8(const ColorSpaceHandle& h, std::vector<uint8_t> in) {
    ColorSpaceRef rgb = defaultDeviceRGB(&d.engine.context);
    uint8_t out[3];
    h.object->createConverter8(rgb.get(), false, &arena)->convertPixel(out, 1, in.data(), 1);
    return {out[0], out[1], out[2]};
  }
};

// With this flag the short name G resolves to a one-component space; without it the same name
// fails with code 2.
ColorSpaceRequest images() {
  ColorSpaceRequest r;
  r.inlineAbbreviations = true;
  return r;
}

TEST(ColorSpaces, NamesAndKinds) {
  Spaces s("/P0 [/Pattern /DeviceRGB] /Alias /CS1 /CS1 /DeviceGray");
  ColorSpaceHandle rgb = s.name("DeviceRGB");
  ColorSpaceHandle rgb2 = s.name("DeviceRGB");
  EXPECT_EQ(rgb.kind, kKindDirect);
  // Pointer equality: two lookups of a device space share one object instead of building a second.
  EXPECT_EQ(rgb.object.get(), rgb2.object.get());
  EXPECT_EQ(rgb.componentCount, 3);
  // The initial CMYK colour is black, so its fourth component starts at one in fixed point.
  EXPECT_EQ(s.name("DeviceCMYK").initialColor[3], kFixedOne);
  EXPECT_EQ(s.name("G", images()).componentCount, 1);
  EXPECT_EQ(s.nameError("I", images()), 2);  // Indexed needs its operands
  EXPECT_EQ(s.nameError("G"), 2);  // not a family name for colour operators: no such resource
  ColorSpaceHandle p = s.name("P0");
  EXPECT_EQ(p.kind, kKindPattern);
  // The count comes from the base space, DeviceRGB; a bare Pattern has no base, hence zero
  // components and a null object below.
  EXPECT_EQ(p.componentCount, 3);
  EXPECT_EQ(p.patternHasBase, 1);
  EXPECT_EQ(s.name("Pattern").componentCount, 0);
  EXPECT_FALSE(s.name("Pattern").object);
  EXPECT_EQ(s.nameError("Alias"), 2);  // a resource name never resolves through another
  EXPECT_EQ(s.nameError("Missing"), 2);
  ColorSpaceHandle unset;
  EXPECT_EQ(unset.kind, kKindNone);
  EXPECT_FALSE(unset.object);
}

TEST(ColorSpaces, IndexedLookups) {
  // These bodies are objects 4 to 12, in order. A highest index of 1 over DeviceRGB means two
  // entries of three bytes, so the table needs six bytes.
  Spaces s("", {"[/Indexed /DeviceRGB 1 <ff000000ff00>]", "[/Indexed /DeviceRGB 256 <00>]",
                "[/Indexed /DeviceRGB -1 <00>]", "[/Indexed /DeviceRGB 1 <ff000000ff>]",
                "[/Indexed /DeviceRGB 1 <ff000000ff0011>]", streamObject("", std::string("\x01\x02\x03\x04\x05\x06", 6)),
                "[/Indexed /DeviceRGB 1 9 0 R]", "[/Indexed /Pattern 1 <ff000000ff00>]",
                "[/Indexed [/Indexed /DeviceRGB 1 <ff000000ff00>] 1 <0001>]"});
  ColorSpaceHandle i = s.object(4);
  EXPECT_EQ(i.kind, kKindIndexed);
  EXPECT_EQ(i.componentCount, 1);
  // Index 1 starts at byte 3 of ff0000 00ff00, which gives 00 ff 00.
  EXPECT_EQ(s.rgb8(i, {1}), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(s.objectError(5), 2);
  EXPECT_EQ(s.objectError(6), 2);
  EXPECT_EQ(s.objectError(7), 2);  // one byte short
  EXPECT_EQ(s.objectError(8), -1);  // longer: truncated
  // The table may also be a stream: object 10 takes object 9's six bytes, and index 1 picks the
  // last three.
  EXPECT_EQ(s.rgb8(s.object(10), {1}), (std::vector<int>{4, 5, 6}));
  // Neither Pattern nor another Indexed space is accepted as the base.
  EXPECT_EQ(s.objectError(11), 2);
  EXPECT_EQ(s.objectError(12), 2);
  // Resolving one object twice gives two spaces that do not count as the same, although their
  // tables are equal.
  ColorSpaceHandle a = s.object(4), b = s.object(4);
  EXPECT_FALSE(a.object->isSameAs(b.object.get()));
  EXPECT_TRUE(a.object->isSameAs(a.object.get()));
}

TEST(ColorSpaces, SeparationAndDeviceN) {
  // One input and four outputs; redTint has three outputs. The cases below pair them with
  // alternates that do or do not match those counts.
  const std::string cmykTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";
  const std::string redTint = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>";
  // The number 99 sits where a tint function belongs. Objects 4, 6 and 13 still resolve, because
  // their colourants are mapped without one. Adding a body in the middle would shift the
  // references to 16 and 17.
  Spaces s("", {
                   /* 4 */ "[/Separation /Cyan /DeviceCMYK 99]",
                   /* 5 */ "[/DeviceN [/Cyan /Spot] /DeviceCMYK " + cmykTint + "]",
                   /* 6 */ "[/Separation /All /DeviceCMYK 99]",
                   /* 7 */ "[/Separation /None /DeviceCMYK " + cmykTint + "]",
                   /* 8 */ "[/DeviceN [/None /None] /DeviceCMYK 16 0 R]",
                   /* 9 */ "[/Separation /Spot /DeviceRGB /Identity]",
                   /* 10 */ "[/Separation /Spot /DeviceRGB " + redTint + "]",
                   /* 11 */ "[/Separation /Spot [/Separation /Other /DeviceRGB " + redTint + "] " + redTint + "]",
                   /* 12 */ "[/DeviceN [/A /B /C /D /E /F] /DeviceGray 17 0 R]",
                   /* 13 */ "[/DeviceN [/Red /Blue] /DeviceRGB 99]",
                   /* 14 */ "[/Separation /Spot /DeviceRGB " + cmykTint + "]",
                   /* 15 */ "[/Separation /Spot /DeviceRGB /Other]",
                   /* 16 */ streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop 0 0 0 1 }"),
                   /* 17 */ streamObject("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1]",
                                         "{ add add add add add }"),
               });
  ColorSpaceHandle cyan = s.object(4);  // the process colourant maps straight to cyan
  EXPECT_EQ(cyan.componentCount, 1);
  EXPECT_EQ(s.rgb8(cyan, {255}), (std::vector<int>{0, 174, 239}));
  EXPECT_EQ(s.objectError(5), 2);  // a one-input tint for two colourants
  // All puts the tint on every colourant, here as a gray of 255 - 64 = 191.
  EXPECT_EQ(s.rgb8(s.object(6), {64}), (std::vector<int>{191, 191, 191}));
  // Both None forms set isNone: the single name, and a DeviceN list in which each name is None.
  EXPECT_EQ(s.object(7).isNone, 1);
  EXPECT_EQ(s.object(8).isNone, 1);
  EXPECT_EQ(s.object(10).isNone, 0);
  EXPECT_EQ(s.objectError(9), 2);  // Identity gives one output for three components
  // Full tint selects C1, [1 0 0], which is pure red.
  EXPECT_EQ(s.rgb8(s.object(10), {255}), (std::vector<int>{255, 0, 0}));
  // A Separation space cannot be the alternate of another one.
  EXPECT_EQ(s.objectError(11), 2);
  ColorSpaceHandle six = s.object(12);
  EXPECT_EQ(six.componentCount, 6);
  // Entry 3 starts at full tint but entries 4 and 5 at zero, so a reader of initialColor cannot
  // assume one for each of the six components.
  EXPECT_EQ(six.initialColor[3], kFixedOne);
  EXPECT_EQ(six.initialColor[4], 0);
  EXPECT_EQ(six.initialColor[5], 0);
  // The function adds its inputs: 10 + 20 + 30 + 40 + 50 + 60 = 210, a gray level that shows in
  // the red channel.
  EXPECT_EQ(s.rgb8(six, {10, 20, 30, 40, 50, 60}).front(), 210);
  // Red and Blue go straight to their own channels, and green, which is not named, stays 0.
  EXPECT_EQ(s.rgb8(s.object(13), {10, 20}), (std::vector<int>{10, 0, 20}));
  // Four outputs do not fit the three components of DeviceRGB.
  EXPECT_EQ(s.objectError(14), 2);
  EXPECT_EQ(s.objectError(15), 2);
}

TEST(ColorSpaces, DefaultsAndIccBased) {
  const std::string icc3 = streamObject("/N 3", "profile");
  {
    Spaces s("/DefaultRGB [/ICCBased 4 0 R]", {icc3});
    // With no Alternate in the profile stream, N 3 ends at the engine's shared device RGB object
    // itself.
    EXPECT_EQ(s.name("DeviceRGB").object.get(), defaultDeviceRGB(&s.d.engine.context).get());
  }
  {
    Spaces s("/DefaultRGB [/Lab << /Range [-100 100 -100 100] >>]");
    ColorSpaceHandle h = s.name("DeviceRGB");
    const auto* lab = dynamic_cast<const DeviceColorSpace*>(h.object.get());
    ASSERT_NE(lab, nullptr);
    // Lab has three components, so it is accepted as the replacement for DeviceRGB.
    EXPECT_EQ(lab->family(), color::kFamilyLab);
  }
  {
    // Defaults naming each other resolve without a loop; the gray one does
    // not fit three components, so DeviceRGB stays.
    Spaces s("/DefaultRGB [/DeviceGray] /DefaultGray [/DeviceRGB]");
    EXPECT_EQ(s.name("DeviceRGB").componentCount, 3);
    // The same holds the other way round: three components do not fit DeviceGray.
    EXPECT_EQ(s.name("DeviceGray").componentCount, 1);
  }
  Spaces s("", {
                   /* 4 */ "[/Lab << /Range [-128 127 -128 127] >>]",
                   /* 5 */ "[/ICCBased 6 0 R]",
                   /* 6 */ streamObject("/N 3 /Alternate /DeviceGray", "p"),
                   /* 7 */ "[/ICCBased 8 0 R]",
                   /* 8 */ streamObject("/N 3 /Alternate [/ICCBased 9 0 R]", "p"),
                   /* 9 */ streamObject("/N 3 /Alternate [/ICCBased 8 0 R]", "p"),
                   /* 10 */ "[/ICCBased 11 0 R]",
                   /* 11 */ streamObject("/N 4", "p"),
                   /* 12 */ "[/ICCBased 13 0 R]",
                   /* 13 */ streamObject("/N 2", "p"),
                   /* 14 */ "[/ICCBased 15 0 R]",
                   /* 15 */ streamObject("/N 3 /Alternate [/ICCBased 11 0 R]", "p"),
               });
  ColorSpaceRequest sixteen;
  sixteen.sixteenBit = true;
  pdf::ObjectHandle res = s.d.object(3);
  ColorSpaceHandle lab = colorSpaceFromValue(&s.d.engine.context, &s.arena, s.d.object(4), &res, sixteen);
  // A minimum and a maximum for each of three components; entries 2 and 3 belong to the second
  // one.
  ASSERT_EQ(lab.object->rangeCount(), 6u);
  // In the sixteen-bit request the limits are expected at half size in 16.16 fixed point: -128
  // becomes -64, and 127 becomes 63.5, which is 0x3F8000.
  EXPECT_EQ(lab.object->rangeValues()[2], -64 * 65536);
  EXPECT_EQ(lab.object->rangeValues()[3], 0x3F8000);
  EXPECT_EQ(s.objectError(5), 2);   // N 3 over a gray alternate
  EXPECT_EQ(s.objectError(7), 2);   // alternates that lead into each other
  // Without an Alternate, N alone decides the space; 4 is accepted, while the 2 of object 13 is an
  // error.
  EXPECT_EQ(s.object(10).componentCount, 4);
  EXPECT_EQ(s.objectError(12), 2);
  EXPECT_EQ(s.objectError(14), 2);  // an alternate of four components for N 3
}

}  // namespace

namespace {

TEST(ColorSpaces, SwappingHandlesKeepsTheCounts) {
  Spaces s("/CS0 [/Indexed /DeviceRGB 1 <000000FFFFFF>]");
  ColorSpaceHandle a = s.name("CS0"), b = s.name("DeviceGray");
  // Raw pointers add no reference, so they leave the counts undisturbed; the handles keep both
  // objects alive.
  SharedObject* indexed = a.object.get();
  SharedObject* gray = b.object.get();
  // Saved before the swap and compared afterwards, because the absolute counts depend on who else
  // holds the objects.
  const int32_t countA = indexed->refCount, countB = gray->refCount;
  a.swap(b);
  EXPECT_EQ(a.object.get(), gray);
  EXPECT_EQ(b.object.get(), indexed);
  EXPECT_EQ(a.componentCount, 1);
  EXPECT_EQ(b.componentCount, 1);
  // Both spaces have one component, so kind is the field that shows the rest of the handle moved
  // along with the object.
  EXPECT_EQ(b.kind, kKindIndexed);
  EXPECT_EQ(indexed->refCount, countA);
  EXPECT_EQ(gray->refCount, countB);
  // Two handles of one object.
  ColorSpaceHandle c = b;
  // Read after the copy, so that c's own reference is already included.
  const int32_t shared = indexed->refCount;
  b.swap(c);
  EXPECT_EQ(indexed->refCount, shared);
}

}  // namespace
