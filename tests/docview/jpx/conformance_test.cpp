// T.803 conformance code streams against their reference decodings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jpx/JP2KGeometry.h"
#include "jpx/jp2kimage.h"
#include "jpx_test_support.h"

namespace {

// Samples are stored row by row, width * height of them, widened to 32 bits whatever the file's
// depth.
struct Pgx {
  int depth = 0, width = 0, height = 0;
  bool isSigned = false;
  std::vector<int32_t> samples;
};

// Parses one text header line such as "PG ML +8 128 128" and then the raw samples that follow the
// newline. Returns false on an empty file, a header that does not parse or too little data, and p
// may be partly filled by then.
bool ReadPgx(const std::string& path, Pgx& p) {
  std::vector<uint8_t> b = jpxtest::ReadFile(path);
  if (b.empty()) return false;
  size_t nl = 0;
  while (nl < b.size() && b[nl] != '\n') ++nl;
  std::string head(b.begin(), b.begin() + static_cast<long>(nl));
  char endian[3] = {}, sign = '+';
  int d = 0, w = 0, h = 0;
  // Skips the three characters of "PG " so that the next token is the byte order.
  const char* s = head.c_str() + 3;
  if (std::sscanf(s, "%2s", endian) != 1) return false;
  // Steps over the two-letter byte order and one separator. The sign may stand directly before the
  // depth or apart from it, so it is taken by hand before the numbers are scanned.
  s += 3;
  while (*s == ' ') ++s;
  if (*s == '+' || *s == '-') sign = *s++;
  if (std::sscanf(s, "%d %d %d", &d, &w, &h) != 3) return false;
  p.depth = d;
  p.width = w;
  p.height = h;
  p.isSigned = sign == '-';
  // Whole bytes per sample: depth 8 gives 1, depth 12 gives (12 + 7) / 8 = 2.
  const int bytes = (d + 7) / 8;
  p.samples.resize(static_cast<size_t>(w) * h);
  const uint8_t* q = b.data() + nl + 1;
  // Checked before the loop because q is indexed without further bounds tests.
  if (b.size() < nl + 1 + p.samples.size() * bytes) return false;
  for (size_t i = 0; i < p.samples.size(); ++i) {
    uint32_t v = 0;
    // Builds the value most significant byte first, so the bytes 0x01 0x2C become 300.
    for (int k = 0; k < bytes; ++k) v = (v << 8) | q[i * bytes + k];
    p.samples[i] = static_cast<int32_t>(v);
  }
  return true;
}

// Decodes component `comp` of every tile at `reduce` levels below full into
// a plane of its own size (subsampling undone by taking every factor-th
// upsampled sample).
std::vector<int32_t> DecodeComponent(const std::vector<uint8_t>& bytes, int comp, int reduce,
                                     int& width, int& height, int32_t& status) {
  // The image reads from this object through the stream procedures during tile decoding too, so it
  // must outlive the decode loop, not just the set-up.
  jpxtest::MemStream stream;
  stream.bytes = bytes;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  std::vector<int32_t> plane;
  status = JP2KImageInitDecoderEx(image, &stream, jpxtest::MemProcs(), opt, nullptr);
  // When set-up fails, width and height keep the caller's values and the plane stays empty;
  // callers must look at status first.
  if (status == 0) {
    JP2KImageGeometry* g = JP2KImageGetGeometryParams(image);
    const int depth = g->bitDepths[comp];
    // Output is requested in 8 or 16 bits only, which also decides whether the buffer is read as
    // uint8_t or uint16_t below.
    const int outDepth = depth <= 8 ? 8 : 16;
    const int xr = g->XRsiz[comp], yr = g->YRsiz[comp];
    JP2KRect canvas{g->XOsiz, g->YOsiz, g->Xsiz, g->Ysiz};
    // Component coordinates are canvas coordinates divided by the subsampling factor and rounded
    // up: a canvas edge at 129 with factor 2 becomes 65. The resolution reduction comes after
    // this, on the component's own grid.
    JP2KRect compRect{JP2KCeilDiv(canvas.x0, xr), JP2KCeilDiv(canvas.y0, yr), JP2KCeilDiv(canvas.x1, xr),
                      JP2KCeilDiv(canvas.y1, yr)};
    JP2KRect img = JP2KReduceRect(compRect, reduce);
    width = img.Width();
    height = img.Height();
    // Zero-filled, so positions that no tile writes stay 0 and show up as errors in the
    // comparison.
    plane.assign(static_cast<size_t>(width) * height, 0);
    const int levels = JP2KImageGetMaxRes(image);
    for (int t = 0; t < JP2KImageGetNumTiles(image) && status == 0; ++t) {
      // Resolutions count upwards, so reduce is subtracted from the highest one. The range maximum
      // is the component's own largest value, for example 15 for 4 bits, to stay on the scale of
      // the reference.
      status = JP2KImageDecodeTilePlanar(image, t, levels - reduce, outDepth, (1 << depth) - 1, 0);
      if (status) break;
      JP2KTileComponent* tc = JP2KImageGetTileComponent(image, t, comp);
      JP2KImageData* d = JP2KTileComponentGetOutputImage(tc);
      // The tile's rectangle is already in component coordinates, so only the reduction is applied
      // here, with no second division by xr and yr.
      JP2KRect tcr = JP2KReduceRect(tc->geometry.rect, reduce);
      if (!d || tcr.Empty()) continue;
      // Samples deeper than 8 bits come left-aligned in 16 bits. For depth 12 the shift is 4,
      // which turns 65520 back into 4095.
      const int shift = outDepth == 16 ? 16 - depth : 0;
      const int fx = xr, fy = yr;
      for (int y = 0; y < tcr.Height(); ++y) {
        for (int x = 0; x < tcr.Width(); ++x) {
          // The output has been upsampled to the canvas grid, so component column 3 with factor 2
          // is read from column 6.
          int sx = (fx == 1 && fy == 1) ? x : x * fx, sy = (fx == 1 && fy == 1) ? y : y * fy;
          if (sx >= d->width || sy >= d->height) continue;
          int32_t v = outDepth == 8 ? static_cast<uint8_t*>(d->buffer)[sy * d->width + sx]
                                    : static_cast<uint16_t*>(d->buffer)[sy * d->width + sx] >> shift;
          // Tile and image rectangles share one coordinate system; subtracting the image origin
          // gives the position in the plane, since the image need not start at 0.
          plane[static_cast<size_t>(tcr.y0 - img.y0 + y) * width + (tcr.x0 - img.x0 + x)] = v;
        }
      }
    }
  }
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
  return plane;
}

// One row of a test table: file names relative to the jpx test data directory, the component, the
// number of resolution levels to drop, and the largest peak and mean squared error accepted.
// ConformanceReduced reads neither reference nor mse.
struct Case {
  const char* stream;
  const char* reference;
  int component;
  int reduce;
  int peak;
  double mse;
};

class Conformance : public ::testing::TestWithParam<Case> {};

// Compares one decoded component with a stored reference by peak error and mean squared error.
// Differences of 0, 3, 0 and -1 give a peak of 3 and an mse of (9 + 1) / 4 = 2.5.
TEST_P(Conformance, WithinTolerance) {
  const Case& c = GetParam();
  const std::string dir = std::string(HN_TESTDATA_DIR) + "/jpx/";
  std::vector<uint8_t> bytes = jpxtest::ReadFile(dir + c.stream);
  Pgx ref;
  // Absent data skips the test instead of failing it; a reference that ReadPgx rejects is treated
  // the same way.
  if (bytes.empty() || !ReadPgx(dir + c.reference, ref)) GTEST_SKIP() << "conformance data absent";
  jpxtest::InstallHeap();
  int w = 0, h = 0;
  int32_t status = 0;
  std::vector<int32_t> got = DecodeComponent(bytes, c.component, c.reduce, w, h, status);
  ASSERT_EQ(status, 0);
  // Fatal checks, because the loop below indexes ref.samples with positions counted from got.
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  int peak = 0;
  double sum = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    int e = std::abs(got[i] - ref.samples[i]);
    peak = std::max(peak, e);
    // Converted before multiplying: an error of 50000 squared would not fit in a 32-bit int.
    sum += static_cast<double>(e) * e;
  }
  const double mse = sum / static_cast<double>(got.size());
  EXPECT_LE(peak, c.peak) << c.reference;
  EXPECT_LE(mse, c.mse) << c.reference;
}

// Tolerances of T.803 Table for profile 0, class 1 (full resolution) and
// class 0 (reduced).
INSTANTIATE_TEST_SUITE_P(
    T803, Conformance,
    ::testing::Values(Case{"p0_01.j2k", "ref_c1p0_01_0.pgx", 0, 0, 0, 0.0},
                      Case{"p0_02.j2k", "ref_c1p0_02_0.pgx", 0, 0, 0, 0.0},
                      Case{"p0_04.j2k", "ref_c1p0_04_0.pgx", 0, 0, 5, 0.776},
                      Case{"p0_04.j2k", "ref_c1p0_04_1.pgx", 1, 0, 4, 0.626},
                      Case{"p0_04.j2k", "ref_c1p0_04_2.pgx", 2, 0, 6, 1.07},
                      Case{"p0_05.j2k", "ref_c1p0_05_0.pgx", 0, 0, 2, 0.302},
                      Case{"p0_05.j2k", "ref_c1p0_05_1.pgx", 1, 0, 2, 0.307},
                      Case{"p0_05.j2k", "ref_c1p0_05_2.pgx", 2, 0, 2, 0.269},
                      Case{"p0_05.j2k", "ref_c1p0_05_3.pgx", 3, 0, 0, 0.0},
                      Case{"p0_06.j2k", "ref_c1p0_06_0.pgx", 0, 0, 635, 11287},
                      Case{"p0_06.j2k", "ref_c1p0_06_1.pgx", 1, 0, 403, 6124},
                      Case{"p0_06.j2k", "ref_c1p0_06_2.pgx", 2, 0, 378, 3968},
                      Case{"p0_06.j2k", "ref_c1p0_06_3.pgx", 3, 0, 0, 0.0},
                      Case{"p0_01.j2k", "ref_c0p0_01.pgx", 0, 0, 0, 0.0},
                      Case{"p0_02.j2k", "ref_c0p0_02.pgx", 0, 0, 0, 0.0},
                      Case{"p0_02.j2k", "ref_c0p0_02.pgx", 0, 0, 0, 0.0}));

// Reduced resolutions of the conformance streams against opj_decompress -r
// (its PGX output per component).
class ConformanceReduced : public ::testing::TestWithParam<Case> {};

// Produces its reference on the spot by running the external decoder with the same reduction, so
// no stored file is needed. Only the peak error is judged.
TEST_P(ConformanceReduced, MatchesOpjDecompress) {
  const Case& c = GetParam();
  const std::string dir = std::string(HN_TESTDATA_DIR) + "/jpx/";
  std::vector<uint8_t> bytes = jpxtest::ReadFile(dir + c.stream);
  if (bytes.empty()) GTEST_SKIP() << "conformance data absent";
  // The shell's "command -v" exits with 0 only when the program is found.
  if (std::system("command -v opj_decompress >/dev/null 2>&1") != 0) GTEST_SKIP() << "no opj_decompress";
  jpxtest::InstallHeap();
  // mkdtemp replaces the six X's in place, so this has to be a writable array and not a pointer to
  // a literal.
  char tmpl[] = "/tmp/jpx_conf_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string tmp = tmpl;
  // A failed ASSERT returns from the test at once, so the directory is removed by a destructor.
  // The error_code overload keeps remove_all from throwing there.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } cleanup{tmp};
  std::string cmd = "opj_decompress -i " + dir + c.stream + " -o " + tmp + "/out.pgx -r " +
                    std::to_string(c.reduce) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Pgx ref;
  // The decoder writes one file per component and puts the index before the extension: component 2
  // is read from out_2.pgx.
  ASSERT_TRUE(ReadPgx(tmp + "/out_" + std::to_string(c.component) + ".pgx", ref));
  int w = 0, h = 0;
  int32_t status = 0;
  std::vector<int32_t> got = DecodeComponent(bytes, c.component, c.reduce, w, h, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  int peak = 0;
  for (size_t i = 0; i < got.size(); ++i) peak = std::max(peak, std::abs(got[i] - ref.samples[i]));
  EXPECT_LE(peak, c.peak);
}

// After the names come component, reduce and peak. A peak of 0 demands identical samples, and 1
// lets each sample differ by one step.
INSTANTIATE_TEST_SUITE_P(T803, ConformanceReduced,
                         ::testing::Values(Case{"p0_01.j2k", "", 0, 1, 0, 0},
                                           Case{"p0_04.j2k", "", 0, 3, 1, 0},
                                           Case{"p0_04.j2k", "", 2, 2, 1, 0},
                                           Case{"p0_05.j2k", "", 0, 3, 1, 0},
                                           Case{"p0_05.j2k", "", 3, 1, 0, 0},
                                           Case{"p0_06.j2k", "", 0, 3, 1, 0},
                                           Case{"p0_06.j2k", "", 3, 2, 0, 0}));

}  // namespace
