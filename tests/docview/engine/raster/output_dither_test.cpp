// Gray output dither: modes 1 to 3 with and without a transfer table equal
// a Python implementation (output_dither.py) over random rectangles at
// random device origins, adjacent rectangles equal one call over their
// union, and the levels the modes promise.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/raster/output_dither.h"

using namespace lumora::color;

namespace {

// Random cases go as JSON to a Python script, which answers with one line of pixel values per
// case; the C++ dither then runs in place on a copy of the same pixels and is compared value by
// value. Lines are matched to cases by order alone, so both sides must walk the list alike. The
// remaining tests need no script: they compare a split call with a whole one, and count pixels
// after flat fills.
struct Case {
  int32_t width, height, x0, y0, mode;
  // An empty transfer means no table; otherwise it holds 256 entries. Pixels are packed row by
  // row, width * height bytes without padding.
  std::vector<uint8_t> transfer, pixels;
};

std::string json(const std::vector<Case>& cases) {
  std::ostringstream o;
  o << "[";
  auto list = [&](const std::vector<uint8_t>& v) {
    o << "[";
    // The int conversion makes the stream print a number; a uint8_t would come out as a character.
    for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << int(v[i]);
    o << "]";
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    o << (k ? "," : "") << "{\"width\":" << c.width << ",\"height\":" << c.height << ",\"x0\":" << c.x0
      << ",\"y0\":" << c.y0 << ",\"mode\":" << c.mode << ",\"transfer\":";
    if (c.transfer.empty()) {
      o << "null";
    } else {
      list(c.transfer);
    }
    o << ",\"pixels\":";
    list(c.pixels);
    o << "}";
  }
  o << "]";
  return o.str();
}

TEST(OutputDither, MatchesThePythonImplementation) {
  // The fixed seed gives the same cases on each run, so a failure can be repeated.
  std::mt19937 rng(31);
  std::vector<Case> cases;
  for (int k = 0; k < 24; ++k) {
    Case c;
    c.width = 1 + static_cast<int32_t>(rng() % 23);
    c.height = 1 + static_cast<int32_t>(rng() % 9);
    c.x0 = static_cast<int32_t>(rng() % 1000);
    c.y0 = static_cast<int32_t>(rng() % 1000);
    // Mode 0 takes part too. As 3 and 4 share no factor, the 24 cases meet each mode both with and
    // without a table, twice over for k % 3 == 0: k = 0, 9, 6 and 3 give modes 0, 1, 2 and 3.
    c.mode = k % 4;
    if (k % 3 == 0) {
      // A falling curve: 0 maps to 255, 128 to 191 and 255 to 1, so skipping the table or applying
      // it twice would show.
      for (int i = 0; i < 256; ++i) c.transfer.push_back(static_cast<uint8_t>(255 - (i * i) / 256));
    }
    for (int i = 0; i < c.width * c.height; ++i) c.pixels.push_back(static_cast<uint8_t>(rng()));
    cases.push_back(c);
  }
  rastertest::ScratchDir dir;
  rastertest::writeBytes(dir.file("cases.json"), [&] {
    const std::string s = json(cases);
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  bool ok = false;
  const std::string out = rastertest::runCommand(rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR
                                                 "/tests/docview/engine/raster/output_dither.py' < '" +
                                                     dir.file("cases.json") + "'",
                                                 &ok);
  ASSERT_TRUE(ok) << out;
  std::istringstream lines(out);
  for (Case& c : cases) {
    std::string line;
    // Stops the test when the script returned fewer lines than there are cases.
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    // Rows stride 32 apart: bytes past the width stay untouched.
    std::vector<uint8_t> buf(static_cast<size_t>(32 * c.height), 0x5A);
    for (int r = 0; r < c.height; ++r) {
      for (int j = 0; j < c.width; ++j) buf[r * 32 + j] = c.pixels[r * c.width + j];
    }
    applyOutputDither(buf.data(), c.x0, c.y0, c.width, c.height, 32, c.transfer.empty() ? nullptr : c.transfer.data(),
                      c.mode);
    for (int r = 0; r < c.height; ++r) {
      for (int j = 0; j < 32; ++j) {
        if (j < c.width) {
          // Read as int, because extracting into a uint8_t would take a single character.
          int v;
          values >> v;
          EXPECT_EQ(buf[r * 32 + j], v) << "mode " << c.mode << " at " << j << "," << r;
        } else {
          EXPECT_EQ(buf[r * 32 + j], 0x5A);
        }
      }
    }
  }
}

TEST(OutputDither, AdjacentRectanglesEqualTheirUnion) {
  std::mt19937 rng(7);
  for (int mode = 1; mode <= 3; ++mode) {
    std::vector<uint8_t> whole(40 * 10), parts;
    for (uint8_t& b : whole) b = static_cast<uint8_t>(rng());
    parts = whole;
    applyOutputDither(whole.data(), 13, 5, 40, 10, 40, nullptr, mode);
    applyOutputDither(parts.data(), 13, 5, 17, 10, 40, nullptr, mode);
    // The right part starts 17 bytes into the row, so its device x is 13 + 17 = 30 while the
    // stride stays 40. A pattern that followed the buffer instead of the device origin would break
    // at this seam.
    applyOutputDither(parts.data() + 17, 30, 5, 23, 10, 40, nullptr, mode);
    EXPECT_EQ(parts, whole) << mode;
  }
}

TEST(OutputDither, Levels) {
  std::vector<uint8_t> v(36);
  auto fill = [&](uint8_t b) { std::fill(v.begin(), v.end(), b); };
  fill(128);
  applyOutputDither(v.data(), 0, 0, 6, 6, 6, nullptr, 1);
  // Mid-gray 128 must turn exactly half of the 36 pixels white.
  EXPECT_EQ(std::count(v.begin(), v.end(), 255), 18);
  fill(0);
  applyOutputDither(v.data(), 0, 0, 6, 6, 6, nullptr, 1);
  EXPECT_EQ(std::count(v.begin(), v.end(), 0), 36);
  fill(85);
  applyOutputDither(v.data(), 0, 0, 4, 4, 4, nullptr, 2);
  // Only the first 16 bytes are counted, because the call covers 4 x 4 packed pixels.
  EXPECT_EQ(std::count(v.begin(), v.begin() + 16, 85), 16);
  fill(255);
  applyOutputDither(v.data(), 0, 0, 3, 3, 3, nullptr, 3);
  EXPECT_EQ(std::count(v.begin(), v.begin() + 9, 255), 9);
  fill(77);
  applyOutputDither(v.data(), 0, 0, 6, 6, 6, nullptr, 0);
  EXPECT_EQ(std::count(v.begin(), v.end(), 77), 36);
  uint8_t table[256];
  buildPosterizeTable(table, 3);
  // These values fit rounding to the nearest of 8 even levels: the step is 255 / 7, about 36.4, so
  // the first switch falls near 18.2, between 18 and 19.
  EXPECT_EQ(table[18], 0);
  EXPECT_EQ(table[19], 36);
  EXPECT_EQ(table[236], 219);
  EXPECT_EQ(table[237], 255);
  buildPosterizeTable(table, 2);
  // With 4 levels the step is 85 and the first switch lies at 42.5; the last, at 212.5, sends 213
  // to 255.
  EXPECT_EQ(table[42], 0);
  EXPECT_EQ(table[43], 85);
  EXPECT_EQ(table[213], 255);
}

}  // namespace
