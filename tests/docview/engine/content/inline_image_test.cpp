// Inline images through the byte-code builder and the replay: decoded once
// at parse time (plain, ASCIIHex and Flate data, abbreviations, Indexed
// arrays), replayed to paintInlineImage with their rows; unsupported
// filters and images beyond the size cap are kept undecodable and skipped
// up to EI; a missing EI is error 2.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "content_support.h"
#include "engine/content/inline_image.h"

using namespace lumora;
using namespace contenttest;

namespace {

// Records what paintInlineImage receives.
class ImageRecorder final : public contenttrace::TraceHandler {
 public:
  using TraceHandler::TraceHandler;
  void paintInlineImage(void* image) override {
    auto* p = static_cast<content::InlineImagePaint*>(image);
    const imaging::ImageDescription& d = *p->description;
    std::string rows;
    for (int32_t y = 0; y < d.height; ++y) {
      const uint8_t* r = p->rows->nextRow();
      for (uint32_t i = 0; i < p->rowBytes; ++i) rows += "0123456789abcdef"[r[i] >> 4], rows += "0123456789abcdef"[r[i] & 15];
      rows += y + 1 < d.height ? "," : "";
    }
    text += "image " + std::to_string(d.width) + "x" + std::to_string(d.height) + " bpc " +
            std::to_string(d.bitsPerComponent) + " n " + std::to_string(d.componentCount) + " mask " +
            std::to_string(d.isImageMask) + " indexed " + std::to_string(d.isIndexed) + " cs " +
            std::to_string(d.colorSpace.kind) + " rows " + rows + "\n";
  }
};

std::string replay(Engine& e, const std::string& text) {
  Program p(e, text);
  ArenaMark states(e.context.currentThread->arena);
  content::GraphicsStateFactory factory(&e.context, Matrix::identity(), IntRect{0, 0, 100, 100}, nullptr, false);
  ImageRecorder handler(&e.context, &factory, p->source());
  try {
    p->execute(&handler);
  } catch (const error& err) {
    return handler.text + "error " + std::to_string(err.code) + "\n";
  }
  return handler.text;
}

std::string deflate(const std::string& s) {
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()));
  out.resize(n);
  return out;
}

TEST(InlineImage, DecodedOnceAndReplayed) {
  Engine e;
  struct Case {
    std::string text;
    std::string expect;
  } cases[] = {
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI",
       "image 2x2 bpc 8 n 1 mask 0 indexed 0 cs 1 rows 0102,0304\n"},
      // One stray byte after the data is tolerated.
      {"BI /W 3 /H 1 /BPC 8 /CS /RGB ID ABCDEFGHIx\nEI",
       "image 3x1 bpc 8 n 3 mask 0 indexed 0 cs 1 rows 414243444546474849\n"},
      {"BI /W 8 /H 2 /IM true /F /AHx ID 0FF0>\nEI",
       "image 8x2 bpc 1 n 1 mask 1 indexed 0 cs 16 rows 0f,f0\n"},
      {"BI /W 2 /H 1 /BPC 4 /CS [/I /RGB 1 <FF000000FF00>] ID \x10 EI",
       "image 2x1 bpc 4 n 1 mask 0 indexed 1 cs 4 rows 10\n"},
      {"BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID " + deflate("wxyz") + "\nEI",
       "image 4x1 bpc 8 n 1 mask 0 indexed 0 cs 1 rows 7778797a\n"},
      {"BI /W 4 /H 1 /BPC 8 /CS /G /F [/AHx /Fl] ID 789C2BAFA8AC020004B401E3>\nEI",
       "image 4x1 bpc 8 n 1 mask 0 indexed 0 cs 1 rows 7778797a\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay(e, c.text), c.expect) << c.text;
}

TEST(InlineImage, UndecodableImagesPaintNothing) {
  Engine e;
  // A filter outside the inline table, and an image beyond the size cap:
  // kept, skipped to EI, nothing painted, the rest replayed.
  EXPECT_EQ(replay(e, "BI /W 2 /H 1 /BPC 8 /CS /G /F /JBIG2Decode ID xyz EI 7 w"), "setLineWidth 458752\n");
  const uint32_t cap = content::InlineImage::maxDataBytes;
  content::InlineImage::maxDataBytes = 100;
  EXPECT_EQ(replay(e, "BI /W 100 /H 100 /BPC 8 /CS /G ID abcdef EI 7 w"), "setLineWidth 458752\n");
  content::InlineImage::maxDataBytes = cap;
}

TEST(InlineImage, MalformedImagesAreError2) {
  Engine e;
  const char* texts[] = {
      "BI /W 2 /H 1 /BPC 8 /CS /G ID ab",          // no EI
      "BI /W 2 /H 1 /BPC 3 /CS /G ID ab EI",       // bit depth
      "BI /W 2 /BPC 8 /CS /G ID ab EI",            // no height
      "BI /W 2 /H 1 /BPC 8 ID ab EI",              // no colour space
      "BI /W 2 /H 1 /BPC 8 /CS /Pattern ID ab EI",  // pattern
      "BI /W 2 /H 1 /BPC 8 /CS /G /D [0] ID ab EI",  // short Decode
      "BI /W 2 /H 1 /BPC 8 /CS /G /F [/AHx] /DP 1 ID ab> EI",
  };
  for (const char* t : texts) EXPECT_EQ(replay(e, t), "error 2\n") << t;
}

}  // namespace
