// A PDF whose image is JBIG2 with global segments: the streams that
// pdfimages extracts from it decode to the image that was encoded, and to
// what jbig2dec decodes from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jbig2_encoder.h"
#include "jbig2_fixtures.h"

using jbig2test::Bytes;

namespace {

// Builds a one-page PDF drawing one JBIG2 image with a globals stream.
Bytes pdfWithJbig2(uint32_t w, uint32_t h, const Bytes& stream, const Bytes& globals,
                   const std::string& parms = " /DecodeParms << /JBIG2Globals 6 0 R >>") {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  // Object numbers come from call order: the offset is pushed first, so the first call writes
  // object 1 and the sixth object 6. The bodies below hard-code references such as "4 0 R" and "6
  // 0 R", so adding or reordering a call breaks them.
  auto object = [&](const std::string& body, const Bytes* data) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body;
    if (data) {
      // The line break after the stream keyword and the one before endstream lie outside the data,
      // so /Length is the plain byte count.
      out += "stream\r\n";
      out.append(reinterpret_cast<const char*>(data->data()), data->size());
      out += "\r\nendstream";
    }
    out += "\nendobj\n";
  };
  // An image fills the unit square, so the matrix scales it by w and h to cover the MediaBox
  // exactly.
  const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q";
  Bytes contentBytes(content.begin(), content.end());
  object("<< /Type /Catalog /Pages 2 0 R >>", nullptr);
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", nullptr);
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
             "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
         nullptr);
  object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
             " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode" + parms + " /Length " +
             std::to_string(stream.size()) + " >>\n",
         &stream);
  object("<< /Length " + std::to_string(contentBytes.size()) + " >>\n", &contentBytes);
  object("<< /Length " + std::to_string(globals.size()) + " >>\n", &globals);
  // Taken before the table is appended, because startxref must point at the xref keyword itself.
  size_t xref = out.size();
  // The count includes the free entry for object 0, so six objects give "0 7".
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space,
    // "n", then a space and newline as the two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

TEST(Jbig2Pdf, ExtractedStreamsDecodeLikeTheOracle) {
  if (std::system("command -v pdfimages >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfimages is not installed";
  std::vector<jbig2enc::Image> syms;
  for (uint32_t i = 0; i < 12; ++i) {
    // Widths cycle through 6, 7, 8 and 9, so the dictionary holds symbols of differing width at
    // one height.
    jbig2enc::Image s(6 + i % 4, 9);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < s.width; ++x) s.set(x, y, ((x * 7 + y * 3 + i) % 5) < 2);
    syms.push_back(s);
  }
  const uint32_t W = 120, H = 40;
  std::vector<jbig2enc::Instance> inst;
  jbig2enc::Image expected(W, H);
  // Rows start at y = 2, 14 and 26, since 38 + 9 would pass the page's 40. Each row takes x = 1,
  // 12, ... 100, which makes 30 instances. The widest symbol is 9 pixels and the step is 11, so no
  // two overlap.
  for (int32_t y = 2, k = 0; y + 9 <= int32_t(H); y += 12) {
    for (int32_t x = 1; x + 10 < int32_t(W); x += 11, ++k) {
      // 5 and 12 share no factor, so twelve consecutive values of k visit every symbol: 0, 5, 10,
      // 3, 8 and so on. k is not reset between rows.
      uint32_t id = uint32_t(k * 5) % 12;
      inst.push_back({id, x, y});
      for (uint32_t yy = 0; yy < 9; ++yy)
        for (uint32_t xx = 0; xx < syms[id].width; ++xx)
          if (syms[id].at(xx, yy)) expected.set(x + int32_t(xx), y + int32_t(yy), 1);
    }
  }
  // The dictionary is segment 0 and belongs to page 0, which in JBIG2 means it is shared by all
  // pages. That is what lets it live in the separate globals stream, while the text region,
  // segment 2, refers back to it by number.
  Bytes globals = jbig2enc::segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms));
  Bytes stream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(W, H));
  jbig2test::append(stream, jbig2enc::segment(2, 6, {0}, 1, jbig2enc::textRegionData(W, H, syms, inst)));
  // Type 49 ends the page and carries no data.
  jbig2test::append(stream, jbig2enc::segment(3, 49, {}, 1, {}));

  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/jbig2pdfXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  jbig2test::writeFile(d + "/in.pdf", pdfWithJbig2(W, H, stream, globals));
  std::string cmd = "pdfimages -jbig2 " + d + "/in.pdf " + d + "/img >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The image stream decoded through the engine's JBIG2Decode filter.
  std::string dump = std::string(HN_BIN_DIR) + "/pdfdump";
  // Without the pdfdump binary the test still checks the extracted streams; only the comparisons
  // of the filter's rows are left out.
  bool haveDump = std::filesystem::exists(dump);
  Bytes rows;
  if (haveDump) {
    // The 4 is the image's object number in pdfWithJbig2. Errors go to their own file so that they
    // cannot mix with the pixel bytes.
    std::string c2 = dump + " stream " + d + "/in.pdf 4 > " + d + "/rows.bin 2>" + d + "/err.txt";
    ASSERT_EQ(std::system(c2.c_str()), 0) << jbig2test::readFile(d + "/err.txt").size();
    rows = jbig2test::readFile(d + "/rows.bin");
  }
  Bytes pageStream, globalStream;
  for (const auto& e : std::filesystem::directory_iterator(d)) {
    std::string name = e.path().filename().string();
    if (name == "rows.bin" || name == "err.txt") continue;
    // The size test comes first because size() - 5 would wrap around for a shorter name.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".jb2e") pageStream = jbig2test::readFile(e.path());
    if (name.size() > 5 && name.substr(name.size() - 5) == ".jb2g") globalStream = jbig2test::readFile(e.path());
  }
  // Everything needed is in memory by now, so the directory goes before the assertions below,
  // which may leave the test early.
  std::filesystem::remove_all(d);
  // The streams must match byte for byte, so the decoding below works on exactly what the encoder
  // produced.
  ASSERT_EQ(pageStream, stream);
  ASSERT_EQ(globalStream, globals);
  jbig2test::Page page;
  ASSERT_TRUE(jbig2test::decode(globalStream, pageStream, &page));
  long long diff = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) diff += page.pixel(x, y) != (expected.at(x, y) != 0);
  EXPECT_EQ(diff, 0);
  jbig2test::Page oracle;
  bool haveOracle = jbig2test::hasOracle();
  if (haveOracle) {
    ASSERT_TRUE(jbig2test::oracleDecode(globalStream, pageStream, &oracle));
    EXPECT_EQ(jbig2test::differences(page, oracle), 0);
  }
  if (haveDump) {
    // The filter's rows: (W + 7) / 8 bytes each, 0 = black.
    const uint32_t bpr = (W + 7) / 8;
    ASSERT_EQ(rows.size(), size_t(bpr) * H);
    jbig2test::Page filtered;
    filtered.width = W;
    filtered.height = H;
    filtered.rows = rows;
    // The filter writes black as 0 while Page stores it as 1. Whole bytes can be flipped here
    // because 120 pixels fill 15 bytes a row and leave no pad bits.
    for (auto& b : filtered.rows) b = uint8_t(~b);
    EXPECT_EQ(jbig2test::differences(filtered, page), 0);
    if (haveOracle) {
      EXPECT_EQ(jbig2test::differences(filtered, oracle), 0);
    }
  }
}

// Runs pdfdump stream on a PDF whose object 4 is the JBIG2 image.
struct Dumped {
  // The raw result of std::system: zero when the command succeeded, -1 if it was not run.
  int status;
  Bytes rows;
  std::string errors;
};

Dumped dumpImage(const Bytes& pdf) {
  char dir[] = "/tmp/jbig2pdfXXXXXX";
  // Starting at -1 makes a failed mkdtemp count as a failure for callers expecting success.
  // Callers expecting an error also search the text, which stays empty in that case.
  Dumped r{-1, {}, {}};
  if (mkdtemp(dir) == nullptr) return r;
  std::string d = dir;
  jbig2test::writeFile(d + "/in.pdf", pdf);
  std::string cmd = std::string(HN_BIN_DIR) + "/pdfdump stream " + d + "/in.pdf 4 > " + d + "/rows.bin 2> " + d +
                    "/err.txt";
  r.status = std::system(cmd.c_str());
  // Both files are read whatever the status, because failing cases check that no rows were written
  // and look at the error text.
  r.rows = jbig2test::readFile(d + "/rows.bin");
  Bytes e = jbig2test::readFile(d + "/err.txt");
  r.errors.assign(e.begin(), e.end());
  std::filesystem::remove_all(d);
  return r;
}

// The filter's own rules, through pdfdump: a page that cannot be decoded
// (here: no globals for the dictionary its region refers to) and
// JBIG2Globals naming something other than a stream are bad data, reported
// with the engine's error text and a failing exit.
TEST(Jbig2Pdf, FilterParameters) {
  std::vector<jbig2enc::Image> syms(1, jbig2enc::Image(4, 4));
  syms[0].set(1, 1, 1);
  Bytes globals = jbig2enc::segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms));
  Bytes stream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(10, 3));
  // The only instance puts symbol 0 at the page's origin, so its one black pixel lands on page
  // pixel (1, 1).
  jbig2test::append(stream, jbig2enc::segment(2, 6, {0}, 1, jbig2enc::textRegionData(10, 3, syms, {{0, 0, 0}})));
  // Object 6 holds the globals in every case; only the parameters decide whether the filter is led
  // to it.
  struct Case {
    std::string parms;
    bool fails;
  } cases[] = {
      {" /DecodeParms << /JBIG2Globals 6 0 R >>", false},
      {"", true},
      {" /DecodeParms << >>", true},
      {" /DecodeParms << /JBIG2Globals 5 >>", true},
      {" /DecodeParms 5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parms);
    Dumped r = dumpImage(pdfWithJbig2(10, 3, stream, globals, c.parms));
    if (c.fails) {
      EXPECT_NE(r.status, 0);
      EXPECT_TRUE(r.rows.empty());
      EXPECT_NE(r.errors.find("E_PDF_L3_DOC_EXCEPTION"), std::string::npos) << r.errors;
      EXPECT_NE(r.errors.find("lumora_runtime 2"), std::string::npos) << r.errors;
    } else {
      EXPECT_EQ(r.status, 0) << r.errors;
      ASSERT_EQ(r.rows.size(), 6u);  // 10 x 3: 2 bytes a row
      // With two bytes a row, byte 2 starts row 1, and 0xC0 keeps its two leftmost pixels.
      EXPECT_EQ(r.rows[2] & 0xC0, 0x80);  // row 1: pixel 1 black (0), pixel 0 white
    }
  }
}

// Streams that cannot be decoded fail through the filter, never as an empty
// image: damaged data, a page past the decoder's memory caps (which the
// oracle refuses too) and a region referring to a segment that is absent.
TEST(Jbig2Pdf, UndecodablePagesFail) {
  jbig2enc::Image im(16, 8);
  im.set(3, 3, 1);
  jbig2enc::GenericOptions o;
  Bytes page = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(16, 8));
  Bytes region = jbig2enc::segment(2, 38, {}, 1, jbig2enc::genericRegionData(im, 0, 0, 0, o));
  Bytes cut = page;
  // Dropping the last six bytes leaves the segment header announcing more data than follows.
  jbig2test::append(cut, Bytes(region.begin(), region.begin() + long(region.size() - 6)));
  // Each side is close to 2^31, so the bitmap would need about 2^59 bytes. The region added next
  // is an ordinary 16 x 8 one, which leaves the page size as the cause of failure.
  Bytes bomb = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(0x7FFFFFF0u, 0x7FFFFFF0u));
  jbig2test::append(bomb, jbig2enc::segment(2, 38, {}, 1, jbig2enc::genericRegionData(im, 0, 0, 0, o)));
  std::vector<jbig2enc::Image> syms(1, jbig2enc::Image(4, 4));
  Bytes missing = page;
  // The region names segment 9, and the stream has only segments 1 and 2.
  jbig2test::append(missing, jbig2enc::segment(2, 6, {9}, 1, jbig2enc::textRegionData(16, 8, syms, {{0, 0, 0}})));
  struct Case {
    const char* what;
    Bytes stream;
    // When false the oracle is not consulted at all; it does not claim that the oracle accepts the
    // stream.
    bool oracleFails;
  } cases[] = {{"data cut short", cut, false},
               {"page past the caps", bomb, true},
               {"referred segment absent", missing, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.oracleFails && jbig2test::hasOracle()) {
      jbig2test::Page oracle;
      EXPECT_FALSE(jbig2test::oracleDecode({}, c.stream, &oracle));
    }
    Dumped r = dumpImage(pdfWithJbig2(16, 8, c.stream, {}, ""));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_NE(r.errors.find("lumora_runtime 2"), std::string::npos) << r.errors;
  }
}

// A text region that refers to no symbol dictionary places nothing: its
// region is its default pixel, composed onto the page as the oracle does,
// whether it codes no instances or some (which name no symbol).
TEST(Jbig2Pdf, TextRegionWithoutSymbolsDecodesLikeTheOracle) {
  // The expected pixels come only from the oracle, so nothing can be compared without it.
  if (!jbig2test::hasOracle()) GTEST_SKIP() << "jbig2dec is not installed";
  // These are page information flags, where bit 2 is the default pixel: 0 gives a white page and 4
  // a black one.
  for (uint8_t pageDefault : {0, 4}) {
    for (uint8_t regionDefault : {0, 1}) {
      for (uint32_t instances : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(pageDefault) + " " + std::to_string(regionDefault) + " " +
                     std::to_string(instances));
        Bytes stream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(20, 6, pageDefault));
        // The region is built by hand: 11 x 3 pixels at (2, 1), combined with OR. It lies inside
        // the 20 x 6 page and starts off a byte boundary.
        Bytes text = jbig2enc::regionInfo(11, 3, 2, 1, 0);
        // Bit 4 selects the top left reference corner and bit 9 is the region's default pixel,
        // giving 0x0010 or 0x0210. Bit 0 stays clear, which selects arithmetic coding.
        jbig2enc::put16(text, uint16_t(1 << 4 | regionDefault << 9));
        jbig2enc::put32(text, instances);
        // The coded data is just the end marker, so with three instances the arithmetic decoder
        // has no real bytes and runs on the 1-bits supplied past a marker.
        jbig2test::append(text, Bytes{0xFF, 0xAC});
        jbig2test::append(stream, jbig2enc::segment(2, 6, {}, 1, text));
        jbig2test::append(stream, jbig2enc::segment(3, 49, {}, 1, {}));
        jbig2test::Page oracle;
        ASSERT_TRUE(jbig2test::oracleDecode({}, stream, &oracle));
        jbig2test::Page page;
        ASSERT_TRUE(jbig2test::decode({}, stream, &page));
        EXPECT_EQ(jbig2test::differences(page, oracle), 0);
        Dumped r = dumpImage(pdfWithJbig2(20, 6, stream, {}, ""));
        // A failed run has to stop here, since the masking below indexes 18 bytes of rows.
        ASSERT_EQ(r.status, 0) << r.errors;
        jbig2test::Page filtered;
        filtered.width = 20;
        filtered.height = 6;
        filtered.rows = r.rows;
        for (auto& b : filtered.rows) b = uint8_t(~b);
        // Twenty pixels take three bytes a row, and the last byte holds four pixels and four pad
        // bits. The inversion flips the pad bits too, so they are cleared to keep them out of the
        // comparison.
        for (uint32_t y = 0; y < 6; ++y) filtered.rows[size_t(y) * 3 + 2] &= 0xF0;
        EXPECT_EQ(jbig2test::differences(filtered, oracle), 0);
      }
    }
  }
}

}  // namespace
