// Image XObjects painted with their masks onto a white RGB page at their
// own size: soft mask streams, stencil Mask streams, colour-key arrays,
// the decoder's own alpha (SMaskInData, JPEG 2000 made by opj_compress)
// and the errors of masks that cannot serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/content/color_space.h"
#include "engine/content/image_with_mask.h"
#include "engine/raster/image_row_pipeline.h"
#include "engine/runtime/arena.h"
#include "function_fixture.h"

using namespace lumora;
using contenttest::ObjectDoc;
using contenttest::streamObject;

namespace {

constexpr int kWidth = 4;

struct HintRecorder final : imaging::WarningSink {
  std::vector<int32_t> events;
  void report(int32_t kind, int32_t code, int32_t detail) override { events.insert(events.end(), {kind, code, detail}); }
};

// Object 3 is an empty resource dictionary, object 4 the image; further
// bodies (masks) follow as 5, 6, ...
struct Painted {
  int code = -1;  // runtime error, or -1
  std::vector<uint8_t> page;  // kWidth x 1 RGB
  HintRecorder hints;
};

Painted paint(const std::string& imageDict, const std::string& imageData, std::vector<std::string> more = {}) {
  std::vector<std::string> bodies = {"<< >>", streamObject(imageDict, imageData)};
  bodies.insert(bodies.end(), more.begin(), more.end());
  ObjectDoc d(bodies);
  MemoryContext arena(&d.engine.context, 16384, 4096);
  raster::RasterContext rc(&d.engine.context);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&d.engine.context);
  Painted out;
  out.page.assign(kWidth * 3, 255);
  IntRect rect{0, 0, kWidth, 1};
  raster::PlaneLayout layout{3, 0, 1, 3, kWidth * 3, 0};
  raster::PlaneDescriptor colour{out.page.data(), &rect, &layout};
  raster::PlanePainter painter(&rc, nullptr, nullptr, &colour);
  const content::ImageWithMaskTarget target{
      &rc, raster::ImageDrawTarget{rect, rgb.get()}, Matrix{kWidth << 16, 0, 0, 1 << 16, 0, 0}, nullptr, &painter};
  out.code = storetest::errorCode([&] {
    pdf::ObjectHandle resources = d.object(3);
    content::paintImageWithMask(target, &d.engine.context, &arena, d.object(4), &resources, &out.hints);
  });
  return out;
}

std::string rgbRow(std::initializer_list<uint8_t> v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); }

const char* kImage = "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
// Red, green, blue, black.
const std::string kPixels = rgbRow({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0});
const std::string kGrayMask = "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8";

TEST(ImageWithMask, EachMaskFormGivesItsCoverage) {
  struct Case {
    const char* name;
    std::string dict;
    std::vector<std::string> more;
    std::vector<uint8_t> page;
  } cases[] = {
      {"no mask", kImage, {}, bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0})},
      {"soft mask stream",
       std::string(kImage) + "/SMask 5 0 R",
       {streamObject(kGrayMask, rgbRow({255, 0, 128, 255}))},
       bytes({255, 0, 0, 255, 255, 255, 127, 127, 255, 0, 0, 0})},
      // The soft mask wins over Mask, which is not read (object 6 is absent).
      {"soft mask over Mask",
       std::string(kImage) + "/SMask 5 0 R /Mask 6 0 R",
       {streamObject(kGrayMask, rgbRow({0, 255, 255, 0}))},
       bytes({255, 255, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255})},
      // Stencil samples 1 mask the image out.
      {"stencil Mask stream",
       std::string(kImage) + "/Mask 5 0 R",
       {streamObject("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true", rgbRow({0x50}))},
       bytes({255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 255})},
      // Green (R 0, G 200..255, B 0) is keyed out.
      {"colour key", std::string(kImage) + "/Mask [0 10 200 255 0 0]", {},
       bytes({255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p = paint(c.dict, kPixels, c.more);
    ASSERT_EQ(p.code, -1);
    EXPECT_EQ(p.page, c.page);
  }
}

TEST(ImageWithMask, MasksThatCannotServeAreError2) {
  struct Case {
    const char* name;
    std::string dict;
    std::vector<std::string> more;
  } cases[] = {
      {"RGB soft mask", std::string(kImage) + "/SMask 5 0 R", {streamObject(kImage, kPixels)}},
      {"colour key of the wrong length", std::string(kImage) + "/Mask [0 10 200 255]", {}},
      {"SMask that is not a stream", std::string(kImage) + "/SMask 5 0 R", {"12"}},
      {"Mask that is not a stream", std::string(kImage) + "/Mask 5 0 R", {"12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Painted p = paint(c.dict, kPixels, c.more);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.page, std::vector<uint8_t>(kWidth * 3, 255));
  }
}

// Encoded image data from ImageMagick (convertArgs end with the output
// format's prefix or a space) and opj_compress; empty when a tool
// is missing or fails.
std::string encoded(const rastertest::ScratchDir& dir, const std::string& convertArgs, const std::string& file,
                    bool jpx) {
  bool ok = false;
  rastertest::runCommand("convert " + convertArgs + "'" + dir.file(jpx ? "in.png" : file) + "'", &ok);
  if (!ok) return "";
  if (jpx) {
    rastertest::runCommand("opj_compress -i '" + dir.file("in.png") + "' -n 1 -o '" + dir.file(file) + "'", &ok);
    if (!ok) return "";
  }
  const std::vector<uint8_t> b = rastertest::readBytes(dir.file(file));
  return std::string(b.begin(), b.end());
}

bool haveJpxTools() {
  bool ok = false;
  rastertest::runCommand("command -v convert opj_compress", &ok);
  return ok;
}

// A blue row whose alpha is 255, 255, 0, 0, as a JPEG 2000 file with an
// opacity channel.
std::string blueRowWithAlpha(const rastertest::ScratchDir& dir) {
  return encoded(dir, "-size 4x1 xc:blue -alpha set -channel A -fx 'i<2?1:0' -depth 8 PNG32:", "a.jp2", true);
}

TEST(ImageWithMask, DecoderAlphaThroughSMaskInData) {
  if (!haveJpxTools()) GTEST_SKIP() << "ImageMagick convert or opj_compress missing";
  rastertest::ScratchDir dir;
  const std::string jp2 = blueRowWithAlpha(dir);
  ASSERT_FALSE(jp2.empty());
  bool ok = false;
  Painted alpha = paint("/Type /XObject /Subtype /Image /Width 4 /Height 1 /Filter /JPXDecode /SMaskInData 1", jp2);
  ASSERT_EQ(alpha.code, -1);
  EXPECT_EQ(alpha.page, bytes({0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255}));
  // Without SMaskInData the alpha is not read.
  Painted plain = paint("/Type /XObject /Subtype /Image /Width 4 /Height 1 /Filter /JPXDecode", jp2);
  ASSERT_EQ(plain.code, -1);
  EXPECT_EQ(plain.page, bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}));
  // The same page through pdfrender, which takes the engine from a static
  // archive: the JPEG 2000 decoder gets its memory there too.
  const std::string page = dir.file("page.pdf");
  {
    const std::string image = streamObject(
        "/Type /XObject /Subtype /Image /Width 4 /Height 1 /Filter /JPXDecode /SMaskInData 1", jp2);
    const std::string content = "q 40 0 0 10 0 0 cm /Im0 Do Q";
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 10] /Contents 4 0 R "
                 "/Resources << /XObject << /Im0 5 0 R >> >> >>",
                 streamObject("", content), image};
    const std::string pdf = b.build();
    rastertest::writeBytes(page, std::vector<uint8_t>(pdf.begin(), pdf.end()));
  }
  const std::string out = rastertest::runCommand(std::string(HN_BIN_DIR) + "/pdfrender '" + page + "' 1 72 '" +
                                                     dir.file("page.png") + "'",
                                                 &ok);
  EXPECT_TRUE(ok) << out;
  // A JPEG has no alpha: SMaskInData leaves the image unmasked.
  const std::string jpeg = encoded(dir, "-size 4x1 xc:black ", "a.jpg", false);
  ASSERT_FALSE(jpeg.empty());
  Painted dct = paint(std::string(kImage) + "/Filter /DCTDecode /SMaskInData 1", jpeg);
  ASSERT_EQ(dct.code, -1);
  for (uint8_t v : dct.page) EXPECT_LT(v, 8);
}


// A JPEG 2000 file whose colour channels are not its colour space's
// components (a channel of unknown type beside sRGB's three, or three
// channels labelled CMYK) gives rows the conversion would overread: the
// image is refused with runtime error 2 and nothing is painted.
TEST(ImageWithMask, DecoderChannelsTheColourSpaceLacksAreError2) {
  if (!haveJpxTools()) GTEST_SKIP() << "ImageMagick convert or opj_compress missing";
  rastertest::ScratchDir dir;
  const std::string jp2 = blueRowWithAlpha(dir);
  ASSERT_FALSE(jp2.empty());
  const size_t cdef = jp2.find("cdef"), colr = jp2.find("colr");
  ASSERT_NE(cdef, std::string::npos);
  ASSERT_NE(colr, std::string::npos);
  ASSERT_EQ(jp2.substr(colr + 4, 7), std::string("\x01\0\0\0\0\0\x10", 7)) << "enumerated sRGB";
  std::string unknownType = jp2;  // channel 0's type: unspecified
  unknownType[cdef + 8] = '\xff';
  unknownType[cdef + 9] = '\xff';
  std::string cmyk = jp2;  // enumerated CMYK over three colour channels
  cmyk[colr + 10] = 12;
  for (const std::string* file : {&unknownType, &cmyk})
    for (const char* extra : {"", "/SMaskInData 1"}) {
      SCOPED_TRACE(std::string(file == &cmyk ? "CMYK " : "unknown type ") + extra);
      Painted p = paint(std::string("/Type /XObject /Subtype /Image /Width 4 /Height 1 /Filter /JPXDecode ") + extra,
                        *file);
      EXPECT_EQ(p.code, 2);
      EXPECT_EQ(p.page, std::vector<uint8_t>(kWidth * 3, 255));
    }
}

}  // namespace
