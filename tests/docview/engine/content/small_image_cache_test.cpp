// Small stencil masks through pdfrender's page renderer: decoded once into
// the small-image cache and painted from it exactly as when streamed,
// larger masks never cached, and data that ends early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docview/engine/content/render_support.h"
#include "engine/content/small_image_cache.h"
#include "page_render.h"

namespace {

using storetest::Engine;
using storetest::OpenDoc;

struct NoEvents final : lumora::content::RenderingEventSink {
  void report(int32_t, int32_t, int32_t) override {}
};

// A one-bit mask of width x height with a diagonal pattern.
std::string maskBits(int width, int height) {
  const int row = (width + 7) / 8;
  std::string bits(static_cast<size_t>(row * height), '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (((x + y) / 5) % 2 == 0) bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  return bits;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// The mask (object 5) painted at two places, or the same mask as inline
// images.
std::string maskPage(int width, int height, bool inlineImages, const std::string& data) {
  const std::string dims = "/Width " + std::to_string(width) + " /Height " + std::to_string(height);
  std::string content = "0.2 0.4 0.8 rg";
  for (const char* at : {"10 10", "50 40"}) {
    content += std::string(" q 36 0 0 30 ") + at + " cm ";
    if (inlineImages) {
      content += "BI /W " + std::to_string(width) + " /H " + std::to_string(height) +
                 " /IM true /F /AHx ID " + hex(data) + " EI Q";
    } else {
      content += "/M Do Q";
    }
  }
  return rendertest::page(content, "<< /XObject << /M 5 0 R >> >>",
                          {rendertest::streamObject("/Type /XObject /Subtype /Image /ImageMask true " + dims, data)});
}

// Renders page 1 at 150 dpi with a cache of its own; the error code (-1:
// none) and the entries the cache then holds.
int render(const std::string& pdf, uint32_t* entries, pdfrender::PageImage* image) {
  Engine e;
  OpenDoc doc(e, pdf);
  NoEvents events;
  lumora::content::SmallImageCache cache(&e.context);
  pdfrender::PageOptions options;
  options.smallImages = &cache;
  const int code =
      storetest::errorCode([&] { pdfrender::renderPage(&e.context, doc.get(), 0, 150, &events, image, options); });
  *entries = cache.entryCount();
  return code;
}

TEST(SmallImageCache, SmallMasksAreDecodedOnceAndPaintAsStreamed) {
  struct Case {
    int width, height;
    uint32_t entries;
  } cases[] = {{64, 64, 1}, {256, 128, 0}, {20, 3, 1}};
  for (const Case& c : cases) {
    const std::string bits = maskBits(c.width, c.height);
    pdfrender::PageImage cached, inlined;
    uint32_t entries = 0, inlineEntries = 0;
    ASSERT_EQ(render(maskPage(c.width, c.height, false, bits), &entries, &cached), -1) << c.width;
    ASSERT_EQ(render(maskPage(c.width, c.height, true, bits), &inlineEntries, &inlined), -1) << c.width;
    EXPECT_EQ(entries, c.entries) << c.width << "x" << c.height;
    EXPECT_EQ(inlineEntries, 0u);
    EXPECT_TRUE(cached.rgb == inlined.rgb) << c.width << "x" << c.height;
    EXPECT_TRUE(cached.rgb != pdfrender::PixelBytes(cached.rgb.size(), 255));
  }
}

TEST(SmallImageCache, ShortDataIsError2AndLeavesNoEntry) {
  pdfrender::PageImage image;
  uint32_t entries = 7;
  EXPECT_EQ(render(maskPage(64, 64, false, maskBits(64, 32)), &entries, &image), 2);
  EXPECT_EQ(entries, 0u);
}

}  // namespace
