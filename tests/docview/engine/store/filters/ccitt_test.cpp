// Fax decoding against Ghostscript's CCITTFaxEncode for every coding and
// parameter, hand-built streams for uncompressed mode and damaged rows,
// truncated and garbage data, and the DecodeParms checks.
#include "engine/store/dataio/ccitt.h"
#include "tests/docview/engine/store/io_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

std::string shell(const std::string& command) { return storetest::commandOutput(command); }

bool haveGhostscript() { return !shell("command -v gs").empty(); }

std::string tempPath(const std::string& name) {
  return "/tmp/ccitt_test_" + std::to_string(getpid()) + "_" + name;
}

// Encodes packed rows with Ghostscript's CCITTFaxEncode and the given
// parameter entries (PostScript dictionary syntax, Columns included).
std::string gsEncode(const std::string& rows, const std::string& parms) {
  std::string in = tempPath("in"), out = tempPath("out");
  std::ofstream(in, std::ios::binary).write(rows.data(), static_cast<std::streamsize>(rows.size()));
  std::string ps = "/in (" + in + ") (r) file def /o (" + out + ") (w) file def /f o << " + parms +
                   " >> /CCITTFaxEncode filter def /buf 65536 string def "
                   "{ in buf readstring exch f exch writestring not {exit} if } loop "
                   "f closefile o closefile quit";
  shell("gs -q -dNOSAFER -dNODISPLAY -dBATCH -c '" + ps + "' 2>&1");
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::remove(in.c_str());
  std::remove(out.c_str());
  return s.str();
}

// Packed rows (1 = white, fill bits 0) with vertical structure for the 2-D
// modes, noise rows for horizontal mode, long runs for make-up codes and
// all-white and all-black rows.
std::string picture(int width, int height, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> row(width, 1), prev(width, 1);
  std::string out;
  for (int y = 0; y < height; ++y) {
    uint32_t kind = y == 1 ? 10 : y == 2 ? 11 : g() % 8;
    switch (kind) {
      case 10:  // runs longer than the largest make-up code
      case 11:
        std::fill(row.begin(), row.end(), static_cast<uint8_t>(kind - 10));
        break;
      case 0:  // noise
        for (auto& p : row) p = g() % 3 != 0;
        break;
      case 1:  // long runs
        for (int x = 0, c = 1; x < width; c ^= 1) {
          int len = 1 + static_cast<int>(g() % (1 + width));
          for (int i = 0; i < len && x < width; ++i) row[x++] = static_cast<uint8_t>(c);
        }
        break;
      case 2:
        std::fill(row.begin(), row.end(), static_cast<uint8_t>(g() % 2));
        break;
      default:  // the row above with edges moved by up to 3 pixels
        for (int x = 0; x < width; ++x) {
          int from = x + static_cast<int>(g() % 7) - 3;
          row[x] = prev[from < 0 ? 0 : from >= width ? width - 1 : from];
        }
        if (g() % 4 == 0) {  // a small black spot that the row above lacks
          int at = static_cast<int>(g() % width);
          for (int i = 0; i < 4 && at + i < width; ++i) row[at + i] = 0;
        }
    }
    for (int x = 0; x < width; x += 8) {
      uint8_t b = 0;
      for (int i = 0; i < 8; ++i) b = static_cast<uint8_t>(b << 1 | (x + i < width ? row[x + i] : 0));
      out += static_cast<char>(b);
    }
    prev = row;
  }
  return out;
}

std::string invert(std::string rows, int width) {
  size_t perRow = static_cast<size_t>(width + 7) / 8;
  for (size_t i = 0; i < rows.size(); ++i) {
    uint8_t mask = 0xFF;
    if (i % perRow == perRow - 1 && width % 8 != 0) mask = static_cast<uint8_t>(0xFF << (8 - width % 8));
    rows[i] = static_cast<char>(~rows[i] & mask);
  }
  return rows;
}

// Bytes from a text of '0' and '1' (spaces ignored), padded with 0 bits.
std::string bits(const std::string& text) {
  std::string out;
  uint32_t acc = 0, n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    acc = acc << 1 | static_cast<uint32_t>(c - '0');
    if (++n == 8) {
      out += static_cast<char>(acc);
      acc = n = 0;
    }
  }
  if (n > 0) out += static_cast<char>(acc << (8 - n));
  return out;
}

std::string decodeDirect(Engine& e, const std::string& data, const CCITTFaxFilter::Params& p,
                         uint32_t chunk = 4096) {
  BlockSourceRef f(e.heap()->create<CCITTFaxFilter>(chopped(e, data, chunk), p), e.heap());
  return drain(f);
}

std::string decodePdf(Engine& e, const std::string& data, const std::string& parms) {
  return decodeObject(
      e,
      {"<< /Type /Catalog >>",
       streamObject("/Filter /CCITTFaxDecode /DecodeParms << " + parms + " >>", data)},
      2);
}

TEST(CCITTFax, GhostscriptImagesDecodeToTheirRows) {
  if (!haveGhostscript()) GTEST_SKIP() << "gs missing";
  Engine e;
  struct {
    const char* parms;
    int width, height;
    bool blackIs1;
  } cases[] = {
      {"/K -1", 300, 40, false},
      {"/K -1", 1728, 12, false},
      {"/K -1 /BlackIs1 true", 77, 30, true},
      {"/K -1 /EncodedByteAlign true", 77, 30, false},
      {"/K -1 /EndOfBlock false", 123, 25, false},
      {"/K 0", 77, 30, false},
      {"/K 0", 5000, 6, false},
      {"/K 0 /EndOfLine true", 300, 20, false},
      {"/K 0 /EncodedByteAlign true", 99, 20, false},
      {"/K 0 /EndOfLine true /EncodedByteAlign true /BlackIs1 true", 99, 20, true},
      {"/K 2 /EndOfLine true", 300, 40, false},
      {"/K 2", 150, 30, false},
      {"/K 4 /EndOfLine true /EncodedByteAlign true", 77, 30, false},
      {"/K 4 /EncodedByteAlign true /BlackIs1 true", 77, 30, true},
      {"/K 1000 /EndOfLine true /DamagedRowsBeforeError 3", 200, 20, false},
      {"/K -1", 10, 9, false},
      {"/K 0 /EndOfLine true", 1, 7, false},
  };
  for (auto& c : cases) {
    std::string rows = picture(c.width, c.height, static_cast<unsigned>(c.width * 31 + c.height));
    std::string input = c.blackIs1 ? invert(rows, c.width) : rows;
    std::string parms = std::string(c.parms) + " /Columns " + std::to_string(c.width) + " /Rows " +
                        std::to_string(c.height);
    std::string encoded = gsEncode(input, parms);
    ASSERT_FALSE(encoded.empty()) << parms;
    EXPECT_EQ(decodePdf(e, encoded, parms), input) << parms;
    // Rows is not needed to find the end.
    std::string noRows = std::string(c.parms) + " /Columns " + std::to_string(c.width);
    if (std::string(c.parms).find("EndOfBlock false") == std::string::npos) {
      EXPECT_EQ(decodePdf(e, encoded, noRows), input) << noRows;
    }
  }
}

TEST(CCITTFax, InputSplitIntoSmallBlocksAndReset) {
  if (!haveGhostscript()) GTEST_SKIP() << "gs missing";
  Engine e;
  std::string rows = picture(211, 30, 7);
  for (int k : {-1, 0, 3}) {
    std::string encoded = gsEncode(rows, "/K " + std::to_string(k) + " /Columns 211");
    CCITTFaxFilter::Params p;
    p.k = k;
    p.columns = 211;
    for (uint32_t chunk : {1u, 3u, 4096u}) EXPECT_EQ(decodeDirect(e, encoded, p, chunk), rows) << k;
    BlockSourceRef f(e.heap()->create<CCITTFaxFilter>(raw(e, encoded), p), e.heap());
    f->getNextBlock();
    f->reset();
    EXPECT_EQ(drain(f), rows) << k;
  }
}

TEST(CCITTFax, RowsLimitsOutputWithoutEndOfBlock) {
  if (!haveGhostscript()) GTEST_SKIP() << "gs missing";
  Engine e;
  std::string rows = picture(64, 5, 3);
  std::string encoded = gsEncode(rows, "/K 0 /Columns 64 /EndOfBlock false");
  EXPECT_EQ(decodePdf(e, encoded, "/K 0 /Columns 64 /EndOfBlock false /Rows 3"), rows.substr(0, 24));
  EXPECT_EQ(decodePdf(e, encoded, "/K 0 /Columns 64 /EndOfBlock false"), rows);
}

TEST(CCITTFax, CutDataGivesTheRowsBeforeTheCut) {
  if (!haveGhostscript()) GTEST_SKIP() << "gs missing";
  Engine e;
  std::string rows = picture(45, 16, 11);
  for (const char* parms : {"/K -1", "/K 0", "/K 2", "/K 0 /EndOfLine true", "/K 2 /EndOfLine true"}) {
    std::string full = std::string(parms) + " /Columns 45";
    std::string encoded = gsEncode(rows, full);
    CCITTFaxFilter::Params p;
    p.k = std::stoi(std::string(parms).substr(3));
    p.endOfLine = std::string(parms).find("EndOfLine") != std::string::npos;
    p.columns = 45;
    for (size_t len = 0; len < encoded.size(); ++len) {
      std::string out = decodeDirect(e, encoded.substr(0, len), p, 5);
      ASSERT_EQ(out.size() % 6, 0u) << parms << " cut at " << len;
      ASSERT_EQ(out, rows.substr(0, out.size())) << parms << " cut at " << len;
    }
  }
}

// Rows of 8 pixels after end-of-line codes: w2 b6 (C0), two damaged rows
// (a white run of 63), w4 b4 (F0), then return to control.
const char kEol[] = "000000000001 ";
std::string damagedStream() {
  std::string s = std::string(kEol) + "0111 0010 ";
  s += std::string(kEol) + "00110100 ";
  s += std::string(kEol) + "00110100 ";
  s += std::string(kEol) + "1011 011 ";
  for (int i = 0; i < 6; ++i) s += kEol;
  return bits(s);
}

TEST(CCITTFax, DamagedRows) {
  Engine e;
  struct {
    int32_t k, rows, damaged;
    bool endOfLine;
    const char* expect;
  } cases[] = {
      {0, 10, 2, true, "C0C0FFF0"},  // copy of the row above, then white
      {0, 10, 3, true, "C0C0FFF0"},
      {0, 10, 1, true, "C0C0"},      // the second damaged row is over the budget
      {0, 10, 0, true, "C0"},
      {0, 0, 2, true, "C0"},         // without Rows the first damaged row ends
      {0, 10, 2, false, "C0"},       // no end-of-line to resume at
      {-1, 10, 2, true, "C0"},
  };
  std::string data = damagedStream();
  for (auto& c : cases) {
    CCITTFaxFilter::Params p;
    p.k = c.k;
    p.rows = c.rows;
    p.damagedRowsBeforeError = c.damaged;
    p.endOfLine = c.endOfLine;
    p.columns = 8;
    std::string in = data;
    if (!c.endOfLine) in = bits("0111 0010 00110100 1011 011");
    if (c.k < 0) in = bits(std::string(kEol) + "001 0111 0010 " + kEol + "00110100 " + kEol + kEol);
    EXPECT_EQ(decodeDirect(e, in, p), unhex(c.expect)) << c.k << " " << c.rows << " " << c.damaged;
  }
  // With K > 0 a damaged row is followed by a 1-D row; a 2-D tag after it
  // leaves that row damaged too (white here).
  CCITTFaxFilter::Params p;
  p.k = 2;
  p.rows = 10;
  p.damagedRowsBeforeError = 5;
  p.endOfLine = true;
  p.columns = 8;
  std::string s = std::string(kEol) + "1 0111 0010 " + kEol + "1 00110100 " + kEol + "0 1 " + kEol +
                  "1 1011 011 ";
  for (int i = 0; i < 6; ++i) s += std::string(kEol) + "1 ";
  EXPECT_EQ(decodeDirect(e, bits(s), p), unhex("C0C0FFF0"));
}

TEST(CCITTFax, UncompressedMode) {
  Engine e;
  // b, wb, 5 w, exit after 1 w with the next run white (7) or black (7).
  const char unc[] = "1 01 000001 00000001 ";
  struct {
    int32_t k;
    std::string data;
    const char* expect;
  } cases[] = {
      {0, bits(std::string("000000001111 ") + unc + "0 1111"), "5FFF"},
      {0, bits(std::string("000000001111 ") + unc + "1 00011"), "5F80"},
      {-1, bits(std::string("0000001111 ") + unc + "1 1 ") + bits(std::string(kEol) + kEol),
       "5F80"},
      // 10 pixels, then 11 zero bits inside the mode: damaged.
      {0, bits("000000001111 1 01 0000001 0 1111 000000001111 00000000000 1"), ""},
  };
  for (auto& c : cases) {
    CCITTFaxFilter::Params p;
    p.k = c.k;
    p.columns = 16;
    p.endOfBlock = false;
    EXPECT_EQ(decodeDirect(e, c.data, p), unhex(c.expect)) << c.expect;
  }
}

TEST(CCITTFax, OutputBits) {
  Engine e;
  // An all-white row of 16 and a row of 10 pixels with 6 fill bits.
  CCITTFaxFilter::Params p;
  p.k = -1;
  p.columns = 16;
  std::string g4 = bits(std::string("1 ") + kEol + kEol);  // V0 on the white row above
  EXPECT_EQ(decodeDirect(e, g4, p), unhex("FFFF"));
  p.blackIs1 = true;
  EXPECT_EQ(decodeDirect(e, g4, p), unhex("0000"));
  p.columns = 10;
  p.blackIs1 = false;
  // Horizontal mode: white 3, black 7.
  EXPECT_EQ(decodeDirect(e, bits(std::string("001 1000 00011 ") + kEol + kEol), p), unhex("E000"));
  p.blackIs1 = true;
  EXPECT_EQ(decodeDirect(e, bits(std::string("001 1000 00011 ") + kEol + kEol), p), unhex("1FC0"));
}

TEST(CCITTFax, GarbageNeverOverrunsAndEnds) {
  Engine e;
  std::mt19937 g(5);
  for (int i = 0; i < 200; ++i) {
    std::string data(1 + g() % 300, '\0');
    for (auto& c : data) c = static_cast<char>(g() % 4 == 0 ? 0 : g());
    CCITTFaxFilter::Params p;
    p.k = static_cast<int32_t>(g() % 4) - 1;
    p.endOfLine = g() % 2 != 0;
    p.encodedByteAlign = g() % 2 != 0;
    p.endOfBlock = g() % 2 != 0;
    p.rows = static_cast<int32_t>(g() % 3) * 5;
    p.damagedRowsBeforeError = static_cast<int32_t>(g() % 3) * 10;
    p.columns = 1 + static_cast<int32_t>(g() % 3000);
    std::string out = decodeDirect(e, data, p, 1 + g() % 64);
    uint32_t perRow = (static_cast<uint32_t>(p.columns) + 7) / 8;
    EXPECT_EQ(out.size() % perRow, 0u);
    EXPECT_LE(out.size() / perRow, data.size() * 8);  // every row uses input bits
  }
}

TEST(CCITTFax, DecodeParmsChecks) {
  Engine e;
  std::string g4 = bits(std::string("1 ") + kEol + kEol);
  struct {
    const char* parms;
    int error;
  } cases[] = {
      {"/DecodeParms << /Columns 16 /K -1 >>", -1},
      {"/DecodeParms 5", 2},
      {"/DecodeParms << /K 1.5 >>", 2},
      {"/DecodeParms << /K -1 /BlackIs1 1 >>", 2},
      {"/DecodeParms << /K -1 /Columns (16) >>", 2},
      {"/DecodeParms << /K -1 /Columns 0 >>", 2},
      {"/DecodeParms << /K -1 /Columns -8 >>", 2},
      {"/DecodeParms << /K -1 /Columns 2147483647 >>", 6},
      {"/DecodeParms << /K -1 /Columns 2147483640 >>", -1},
  };
  for (auto& c : cases) {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog >>",
                 streamObject(std::string("/Filter /CCITTFaxDecode ") + c.parms, g4)};
    storetest::OpenDoc doc(e, b.build());
    std::string out;
    int err = errorCode([&] {
      // Only the first block: the widest row is 268 MB.
      BlockRef first = pdf::Stream::openDecoded(doc->loadObject(2, 0), false, nullptr)->getNextBlock();
      out.assign(reinterpret_cast<const char*>(first->data), first->length < 2 ? first->length : 2);
    });
    EXPECT_EQ(err, c.error) << c.parms;
    if (c.error < 0) {
      EXPECT_EQ(out, unhex("FFFF")) << c.parms;
    }
  }
  // Default Columns 1728: one all-white row of 216 bytes.
  EXPECT_EQ(decodeObject(e, {"<< /Type /Catalog >>", streamObject("/Filter /CCITTFaxDecode /DecodeParms << /K -1 >>", g4)}, 2),
            std::string(216, '\xFF'));
  // The abbreviation is for inline images only.
  const uint8_t ccf[] = {'C', 'C', 'F'};
  EXPECT_TRUE(FilterRegistry::isKnownFilter(ccf, 3, true));
  EXPECT_FALSE(FilterRegistry::isKnownFilter(ccf, 3, false));
}

}  // namespace
