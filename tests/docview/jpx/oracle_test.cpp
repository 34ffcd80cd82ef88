// Code streams made by opj_compress with every coding option, decoded here and
// by opj_decompress: lossless streams must match their source exactly (also at
// reduced resolution against opj_decompress -r), irreversible ones must reach
// 45 dB against opj_decompress.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpx_test_support.h"

namespace {

// A picture with its samples interleaved by channel, row by row from the top; samples holds width
// * height * channels values.
struct Pnm {
  int width = 0, height = 0, channels = 0, maxval = 0;
  std::vector<int32_t> samples;
};

// Both tools must be on the PATH; the tests that need them skip themselves otherwise.
bool HaveTools() {
  return std::system("command -v opj_compress >/dev/null 2>&1 && command -v opj_decompress >/dev/null 2>&1") == 0;
}

// One scratch folder per test process, removed when the process ends.
std::string TempDir() {
  static std::string dir;
  if (dir.empty()) {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/jpx_oracle_XXXXXX";
    dir = mkdtemp(tmpl);
    // The handler is registered after dir has been constructed, so at exit it runs before dir is
    // destroyed and can still read the path.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// Runs a command with its output dropped and reports true only for exit status 0.
bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A test picture: smooth ramps with some texture, so every band carries data.
Pnm MakeImage(int w, int h, int channels, int maxval) {
  Pnm p;
  p.width = w;
  p.height = h;
  p.channels = channels;
  p.maxval = maxval;
  // A fixed seed gives the same picture on every run, so a failing case can be repeated.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        seed = seed * 1103515245u + 12345u;
        // The ramp stays within 0.15 to 0.85 and the texture adds at most 31/256, about 0.12. The
        // factor c + 1 gives each channel its own wave, so swapped channels would show up. The
        // texture uses upper bits of the generator, as its low bits repeat after a short cycle.
        double v = 0.5 + 0.35 * std::sin((x * (c + 1)) / 9.0) * std::cos(y / 7.0) + ((seed >> 16) % 32) / 256.0;
        p.samples.push_back(static_cast<int32_t>(std::min(1.0, std::max(0.0, v)) * maxval));
      }
  return p;
}

void WritePnm(const std::string& path, const Pnm& p) {
  std::ofstream o(path, std::ios::binary);
  o << (p.channels == 1 ? "P5" : "P6") << "\n" << p.width << " " << p.height << "\n" << p.maxval << "\n";
  for (int32_t v : p.samples) {
    // PNM stores samples above 8 bits in two bytes, high byte first: 4095 is written as 0x0F 0xFF.
    if (p.maxval > 255) o.put(static_cast<char>(v >> 8));
    o.put(static_cast<char>(v & 0xFF));
  }
}

// Reads a binary PGM or PPM file into p and returns false if it is too short for its header. p may
// be partly filled in that case.
bool ReadPnm(const std::string& path, Pnm& p) {
  std::vector<uint8_t> b = jpxtest::ReadFile(path);
  if (b.size() < 3 || b[0] != 'P') return false;
  p.channels = b[1] == '5' ? 1 : 3;
  size_t i = 2;
  int vals[3];
  for (int k = 0; k < 3; ++k) {
    // White space and comment lines may alternate before each number, so both are skipped until
    // something else turns up.
    for (;;) {
      while (i < b.size() && std::isspace(b[i])) ++i;
      if (i >= b.size() || b[i] != '#') break;
      while (i < b.size() && b[i] != '\n') ++i;
    }
    int v = 0;
    while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
    vals[k] = v;
  }
  // Exactly one white space byte separates maxval from the samples. Skipping more would swallow
  // samples whose value happens to be that of a space or a line feed.
  ++i;
  p.width = vals[0];
  p.height = vals[1];
  p.maxval = vals[2];
  const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
  const int bytes = p.maxval > 255 ? 2 : 1;
  // Keeps the indexing below inside the buffer; bytes after the last sample are ignored.
  if (b.size() < i + n * bytes) return false;
  p.samples.resize(n);
  for (size_t k = 0; k < n; ++k)
    p.samples[k] = bytes == 2 ? (b[i + 2 * k] << 8) | b[i + 2 * k + 1] : b[i + k];
  return true;
}

// Turns decoded bytes into plain sample values. Two-byte samples are read in the machine's byte
// order and moved down by shift, which undoes the scaling to 16 bits; shift plays no part for
// one-byte samples.
std::vector<int32_t> Samples(const jpxtest::Decoded& d, int shift) {
  std::vector<int32_t> v;
  if (d.bytesPerSample == 1) {
    for (uint8_t s : d.samples) v.push_back(s);
  } else {
    for (size_t k = 0; k + 1 < d.samples.size(); k += 2) {
      uint16_t s;
      std::memcpy(&s, &d.samples[k], 2);
      v.push_back(s >> shift);
    }
  }
  return v;
}

// Peak signal-to-noise ratio in dB over the length of a, so b must be at least as long. With
// maxval 255, an error of 1 in every sample gives about 48.1 dB and an error of 2 about 42.1 dB.
double Psnr(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int maxval) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  // Equal pictures would divide by zero below; 99 lies above every threshold used here.
  if (sum == 0) return 99.0;
  double mse = sum / static_cast<double>(a.size());
  return 10.0 * std::log10(static_cast<double>(maxval) * maxval / mse);
}

// One coding setup. maxReduce is the highest number of resolutions to drop and must stay below the
// count given by -n, which is why the case with -n 1 sets it to 0.
struct Case {
  const char* name;
  const char* options;
  int width, height, channels, maxval;
  bool lossless;
  int maxReduce = 2;
};

class Oracle : public ::testing::TestWithParam<Case> {};

TEST_P(Oracle, MatchesReference) {
  if (!HaveTools()) GTEST_SKIP() << "opj_compress / opj_decompress not installed";
  const Case& c = GetParam();
  jpxtest::InstallHeap();
  const std::string dir = TempDir() + "/";
  const std::string ext = c.channels == 1 ? ".pgm" : ".ppm";
  const std::string src = dir + c.name + "_src" + ext;
  const std::string j2k = dir + c.name + ".j2k";
  Pnm image = MakeImage(c.width, c.height, c.channels, c.maxval);
  WritePnm(src, image);
  ASSERT_TRUE(Shell("opj_compress -i " + src + " -o " + j2k + " " + c.options)) << c.options;
  std::vector<uint8_t> bytes = jpxtest::ReadFile(j2k);
  ASSERT_FALSE(bytes.empty());
  const int depth = c.maxval > 255 ? 16 : 8;
  // The decoder is asked for 16-bit output when maxval is above 255, so 12-bit samples come back
  // scaled up. For 4095, log2(4096) is 12 and the shift is 4.
  const int shift = depth == 16 ? 16 - static_cast<int>(std::log2(c.maxval + 1)) : 0;

  for (int reduce = 0; reduce <= c.maxReduce; ++reduce) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    Pnm ref;
    const std::string out = dir + c.name + "_r" + std::to_string(reduce) + ext;
    // At full size a lossless stream is held against the source picture itself, so the reference
    // decoder has no part in the result. Reduced sizes have no source and need opj_decompress.
    if (reduce == 0 && c.lossless) {
      ref = image;
    } else {
      ASSERT_TRUE(Shell("opj_decompress -i " + j2k + " -o " + out + " -r " + std::to_string(reduce)));
      ASSERT_TRUE(ReadPnm(out, ref));
    }
    jpxtest::Decoded got = jpxtest::DecodeAll(bytes, reduce, depth);
    ASSERT_EQ(got.code, 0);
    // These checks stop the test on a size mismatch, before the loops below index ref.samples by
    // the length of mine.
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.channels, ref.channels);
    std::vector<int32_t> mine = Samples(got, shift);
    if (c.lossless) {
      size_t diff = 0;
      for (size_t i = 0; i < mine.size(); ++i) diff += mine[i] != ref.samples[i];
      EXPECT_EQ(diff, 0u) << c.options;
    } else {
      EXPECT_GE(Psnr(mine, ref.samples, c.maxval), 45.0) << c.options;
    }
  }
}

// -n counts resolutions, so -n 4 means three wavelet levels. -M is a set of bits: 1 bypass, 2
// reset, 4 terminate each pass, 8 vertically causal, 16 predictable termination, 32 segmentation
// symbols; 5 joins bypass and termination, and 63 sets all six. -I selects the irreversible
// transform, so those cases are not marked lossless. The names also name the scratch files, and
// two equal names would overwrite each other's.
INSTANTIATE_TEST_SUITE_P(
    Opj, Oracle,
    ::testing::Values(
        Case{"default53", "-n 4", 97, 83, 1, 255, true},
        Case{"rgb53", "-n 3", 64, 48, 3, 255, true},
        Case{"tiles53", "-n 3 -t 32,24 -T 2,3 -d 3,7", 97, 83, 3, 255, true},
        Case{"prec53", "-n 4 -c [32,32],[16,16],[8,8] -b 8,8", 97, 83, 1, 255, true},
        Case{"cblk53", "-n 3 -b 4,64", 90, 70, 1, 255, true},
        Case{"cblk2_53", "-n 3 -b 64,4", 90, 70, 1, 255, true},
        Case{"sopeph53", "-n 3 -SOP -EPH -r 20,10,1", 80, 60, 3, 255, true},
        Case{"lrcp53", "-n 3 -p LRCP -r 30,10,1 -c [32,32]", 80, 60, 3, 255, true},
        Case{"rlcp53", "-n 3 -p RLCP -r 30,10,1 -c [32,32]", 80, 60, 3, 255, true},
        Case{"rpcl53", "-n 3 -p RPCL -r 30,10,1 -c [32,32]", 80, 60, 3, 255, true},
        Case{"pcrl53", "-n 3 -p PCRL -r 30,10,1 -c [32,32]", 80, 60, 3, 255, true},
        Case{"cprl53", "-n 3 -p CPRL -r 30,10,1 -c [32,32]", 80, 60, 3, 255, true},
        Case{"poc53", "-n 3 -r 30,10,1 -POC T0=0,0,3,3,3,CPRL/T0=0,0,3,4,3,LRCP", 80, 60, 3, 255, true},
        Case{"bypass53", "-n 3 -M 1", 80, 60, 1, 255, true},
        Case{"reset53", "-n 3 -M 2", 80, 60, 1, 255, true},
        Case{"termall53", "-n 3 -M 4", 80, 60, 1, 255, true},
        Case{"causal53", "-n 3 -M 8", 80, 60, 1, 255, true},
        Case{"pterm53", "-n 3 -M 16", 80, 60, 1, 255, true},
        Case{"segsym53", "-n 3 -M 32", 80, 60, 1, 255, true},
        Case{"allmodes53", "-n 3 -M 63 -r 20,5,1", 80, 60, 3, 255, true},
        Case{"bypassterm53", "-n 3 -M 5 -r 20,5,1", 80, 60, 1, 255, true},
        Case{"nomct53", "-n 3 -mct 0", 64, 48, 3, 255, true},
        Case{"deep53", "-n 3", 64, 48, 1, 4095, true},
        Case{"roi53", "-n 3 -ROI c=0,U=3", 64, 64, 1, 255, true},
        Case{"nodwt53", "-n 1", 40, 30, 1, 255, true, 0},
        Case{"default97", "-n 4 -I", 97, 83, 1, 255, false},
        Case{"rgb97", "-n 3 -I", 64, 48, 3, 255, false},
        Case{"tiles97", "-n 3 -I -t 32,24 -T 2,3 -d 3,7", 97, 83, 3, 255, false},
        Case{"layers97", "-n 3 -I -r 40,20,5", 80, 60, 3, 255, false},
        Case{"bypass97", "-n 3 -I -M 1", 80, 60, 1, 255, false},
        Case{"reset97", "-n 3 -I -M 2", 80, 60, 1, 255, false},
        Case{"termall97", "-n 3 -I -M 4", 80, 60, 1, 255, false},
        Case{"causal97", "-n 3 -I -M 8", 80, 60, 1, 255, false},
        Case{"pterm97", "-n 3 -I -M 16", 80, 60, 1, 255, false},
        Case{"segsym97", "-n 3 -I -M 32", 80, 60, 1, 255, false},
        Case{"allmodes97", "-n 3 -I -M 63", 80, 60, 3, 255, false},
        Case{"deep97", "-n 3 -I", 64, 48, 1, 4095, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

TEST(OracleJp2, Jp2FileMatchesOpjDecompress) {
  if (!HaveTools()) GTEST_SKIP() << "opj_decompress not installed";
  const std::string jp2 = std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/rgb.jp2";
  std::vector<uint8_t> bytes = jpxtest::ReadFile(jp2);
  ASSERT_FALSE(bytes.empty());
  const std::string out = TempDir() + "/rgb_jp2.ppm";
  ASSERT_TRUE(Shell("opj_decompress -i " + jp2 + " -o " + out));
  Pnm ref;
  ASSERT_TRUE(ReadPnm(out, ref));
  jpxtest::Decoded got = jpxtest::DecodeAll(bytes);
  ASSERT_EQ(got.code, 0);
  ASSERT_EQ(got.width, ref.width);
  ASSERT_EQ(got.channels, 3);
  EXPECT_GE(Psnr(Samples(got, 0), ref.samples, 255), 45.0);
}

TEST(OracleJp2, OrientationRotatesTheDecodedTile) {
  jpxtest::InstallHeap();
  std::vector<uint8_t> bytes =
      jpxtest::ReadFile(std::string(HN_SOURCE_DIR) + "/fuzz/corpus/jpx_decode/gray53.j2k");
  jpxtest::Decoded plain = jpxtest::DecodeAll(bytes);
  ASSERT_EQ(plain.code, 0);
  jpxtest::MemStream s;
  s.bytes = bytes;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  ASSERT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr), 0);
  // The orientation is set after the decoder is initialised and before the tile is decoded. At 90
  // degrees the output width and height change places.
  ASSERT_EQ(JP2KImageSetOrientationForDecode(image, 90), 0);
  JP2KImageData* out = JP2KImageDataCreate();
  ASSERT_EQ(JP2KImageDecodeTileInterleaved(image, 0, JP2KImageGetMaxRes(image), 8, 255, 0, out), 0);
  const int w = plain.width, h = plain.height;
  ASSERT_EQ(JP2KImageDataGetWidth(out), h);
  ASSERT_EQ(JP2KImageDataGetHeight(out), w);
  const uint8_t* r = static_cast<const uint8_t*>(JP2KImageDataGetImageBuffer(out));
  size_t diff = 0;
  // Row i of the output is column i of the plain picture read from the bottom up, a clockwise
  // turn. The first output sample (i = 0, j = 0) is therefore the plain one at row h - 1, column
  // 0. An output row is h samples long.
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < h; ++j) diff += r[i * h + j] != plain.samples[(h - 1 - j) * w + i];
  EXPECT_EQ(diff, 0u);
  JP2KImageDataDestroy(out);
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
}

namespace {

// Appends v with its high byte first, the order of JP2 box fields.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Wraps body in a JP2 box. The length field covers its own 4 bytes and the 4 type characters, so
// an empty body gives 8. Exactly four characters are read from type.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  b.reserve(body.size() + 8);
  Put32(b, static_cast<uint32_t>(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A JP2 file whose colour specification is the enumerated space given (18
// sYCC, 24 e-sYCC) around a code stream opj_compress makes from full-range
// YCbCr planes of a smooth picture, the chroma averaged over sub x sub.
// (Upsampled chroma is interpolated here and repeated by opj_decompress: on
// smooth colour the two agree closely.)
std::vector<uint8_t> YccJp2(const std::string& name, int w, int h, int sub, uint32_t space,
                            const std::string& options) {
  std::vector<uint8_t> planes[3];
  for (int i = 0; i < w * h; ++i) {
    const int x = i % w, y = i / w;
    double r = 128 + 90 * std::sin(x / 23.0) * std::cos(y / 19.0), g = 128 + 80 * std::cos((x + y) / 29.0),
           b = 128 + 70 * std::sin(y / 17.0 + x / 41.0);
    // Full-range RGB to YCbCr. Each chroma row of factors sums to zero, so a grey pixel gets 128
    // in both chroma planes.
    double v[3] = {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
                   0.5 * r - 0.418688 * g - 0.081312 * b + 128};
    for (int c = 0; c < 3; ++c) planes[c].push_back(static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::round(v[c])))));
  }
  std::vector<uint8_t> raw = planes[0];
  // Rounded up, so a partly covered column or row at the edge still gets a chroma sample: a width
  // of 5 with sub 2 gives 3.
  const int cw = (w + sub - 1) / sub, ch = (h + sub - 1) / sub;
  for (int c = 1; c < 3; ++c) {
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        int sum = 0, n = 0;
        // Blocks are cut off at the picture edge, and n counts the pixels really added. It is at
        // least 1 because cw and ch are rounded up from the picture size.
        for (int yy = y * sub; yy < std::min(h, (y + 1) * sub); ++yy)
          for (int xx = x * sub; xx < std::min(w, (x + 1) * sub); ++xx, ++n) sum += planes[c][yy * w + xx];
        raw.push_back(static_cast<uint8_t>((sum + n / 2) / n));
      }
  }
  const std::string dir = TempDir() + "/";
  {
    // The inner scope closes the file, so its data is on disk before opj_compress opens it.
    std::ofstream o(dir + name + ".raw", std::ios::binary);
    o.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  }
  const std::string s = std::to_string(sub) + "x" + std::to_string(sub);
  // -F describes the headerless planes: size, 3 components, 8 bits, unsigned, then the subsampling
  // of each. -mct 0 turns the colour transform off, as the planes are already YCbCr and the
  // transform needs components of equal size. If the command fails, the empty result tells the
  // caller.
  if (!Shell("opj_compress -i " + dir + name + ".raw -F " + std::to_string(w) + "," + std::to_string(h) +
             ",3,8,u@1x1:" + s + ":" + s + " -o " + dir + name + ".j2k -mct 0 " + options))
    return {};
  std::vector<uint8_t> code = jpxtest::ReadFile(dir + name + ".j2k");
  std::vector<uint8_t> ihdr, colr = {1, 0, 0}, jp2 = Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  // The image header box stores the height before the width.
  Put32(ihdr, static_cast<uint32_t>(h));
  Put32(ihdr, static_cast<uint32_t>(w));
  // Component count 3 in two bytes, bit depth 7 for 8 bits, compression type 7, then two flags
  // left at 0.
  ihdr.insert(ihdr.end(), {0, 3, 7, 7, 0, 0});
  Put32(colr, space);
  std::vector<uint8_t> ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  std::vector<uint8_t> header = Box("ihdr", ihdr), c = Box("colr", colr);
  // The colour box goes inside the jp2h box, after ihdr, which has to come first there.
  header.insert(header.end(), c.begin(), c.end());
  // The signature box is already in jp2. The header box must come before the code stream box, so
  // this order matters.
  for (const auto& b : {Box("ftyp", ftyp), Box("jp2h", header), Box("jp2c", code)}) jp2.insert(jp2.end(), b.begin(), b.end());
  return jp2;
}

}  // namespace

TEST(OracleJp2, YccColourSpecificationsDecodeToRgbLikeOpjDecompress) {
  if (!HaveTools()) GTEST_SKIP() << "opj_compress / opj_decompress not installed";
  struct Case {
    const char* name;
    int sub;
    uint32_t space;
    const char* options;
  } cases[] = {{"sycc", 1, 18, "-n 3"},       {"sycc_sub", 2, 18, "-n 3"}, {"esycc_sub", 2, 24, "-n 3"},
               {"sycc_97", 1, 18, "-n 3 -I"}, {"sycc_sub_97", 2, 18, "-n 3 -I"}};
  jpxtest::InstallHeap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Even sizes: opj_compress reads raw planes of odd size short by a row.
    std::vector<uint8_t> jp2 = YccJp2(c.name, 64, 48, c.sub, c.space, c.options);
    ASSERT_FALSE(jp2.empty());
    const std::string path = TempDir() + "/" + c.name + ".jp2", out = TempDir() + "/" + c.name + ".ppm";
    {
      std::ofstream o(path, std::ios::binary);
      o.write(reinterpret_cast<const char*>(jp2.data()), static_cast<std::streamsize>(jp2.size()));
    }
    ASSERT_TRUE(Shell("opj_decompress -i " + path + " -o " + out));
    Pnm ref;
    ASSERT_TRUE(ReadPnm(out, ref));
    jpxtest::Decoded got = jpxtest::DecodeAll(jp2);
    ASSERT_EQ(got.code, 0);
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.channels, 3);
    // 40 dB allows a mean squared error of about 6.5, where 45 dB allows about 2.1; the wider
    // margin covers the different chroma upsampling.
    EXPECT_GE(Psnr(Samples(got, 0), ref.samples, 255), 40.0);
  }
}

namespace {

// One tile-part with the tile and part numbers read from its SOT. bytes runs from the SOT marker
// to the end of its data, so it can be moved as a unit.
struct TilePart {
  int tile, part;
  std::vector<uint8_t> bytes;
};

// The main header and the tile-parts of a code stream that ends with EOC.
bool SplitTileParts(const std::vector<uint8_t>& cs, std::vector<uint8_t>* main, std::vector<TilePart>* parts) {
  // Starts behind the two bytes of SOC. The loop steps over whole segments by their length fields
  // until it meets a SOT marker, so marker-like bytes inside a segment do not stop it.
  size_t i = 2;
  while (i + 4 <= cs.size() && !(cs[i] == 0xFF && cs[i + 1] == 0x90)) i += 2 + ((cs[i + 2] << 8) | cs[i + 3]);
  main->assign(cs.begin(), cs.begin() + static_cast<long>(i));
  while (i + 12 <= cs.size() && cs[i] == 0xFF && cs[i + 1] == 0x90) {
    const uint32_t psot = (uint32_t(cs[i + 6]) << 24) | (cs[i + 7] << 16) | (cs[i + 8] << 8) | cs[i + 9];
    // A tile-part shorter than its own 12-byte SOT is refused. That includes length 0, which the
    // standard uses for a part that runs to the end, and it means i always moves forward.
    if (psot < 12 || i + psot > cs.size()) return false;
    parts->push_back({(cs[i + 4] << 8) | cs[i + 5], cs[i + 10],
                      std::vector<uint8_t>(cs.begin() + static_cast<long>(i), cs.begin() + static_cast<long>(i + psot))});
    i += psot;
  }
  // Only the two bytes of EOC may be left; any other remainder means the split went wrong.
  return i + 2 == cs.size();
}

}  // namespace

TEST(OracleTileParts, TilePartsInterleavedAcrossTilesDecodeLikeOpjDecompress) {
  if (!HaveTools()) GTEST_SKIP() << "opj_compress / opj_decompress not installed";
  jpxtest::InstallHeap();
  const std::string dir = TempDir() + "/";
  WritePnm(dir + "tp_src.ppm", MakeImage(96, 80, 3, 255));
  ASSERT_TRUE(Shell("opj_compress -i " + dir + "tp_src.ppm -o " + dir + "tp.j2k -n 4 -t 48,40 -TP R -r 20,5,1"));
  std::vector<uint8_t> main;
  std::vector<TilePart> parts;
  ASSERT_TRUE(SplitTileParts(jpxtest::ReadFile(dir + "tp.j2k"), &main, &parts));
  // 96 x 80 in tiles of 48 x 40 gives 4 tiles, and more than 8 parts means that at least one tile
  // has three or more. Otherwise the reordering would test little.
  ASSERT_GT(parts.size(), 8u);
  // Every tile's first tile-part, then every tile's second, and so on; and
  // one tile's later tile-parts after every other tile's.
  std::vector<TilePart> interleaved = parts, late;
  // The sort is stable, so tiles keep their order within each part number. In both new orders the
  // parts of one tile still follow each other by rising number, as the format requires.
  std::stable_sort(interleaved.begin(), interleaved.end(),
                   [](const TilePart& a, const TilePart& b) { return a.part < b.part; });
  for (const TilePart& p : parts)
    if (p.tile != 0 || p.part == 0) late.push_back(p);
  for (const TilePart& p : parts)
    if (p.tile == 0 && p.part != 0) late.push_back(p);
  for (const auto& order : {interleaved, late}) {
    std::vector<uint8_t> cs = main;
    for (const TilePart& p : order) cs.insert(cs.end(), p.bytes.begin(), p.bytes.end());
    cs.push_back(0xFF);
    cs.push_back(0xD9);
    {
      std::ofstream o(dir + "tp_moved.j2k", std::ios::binary);
      o.write(reinterpret_cast<const char*>(cs.data()), static_cast<std::streamsize>(cs.size()));
    }
    ASSERT_TRUE(Shell("opj_decompress -i " + dir + "tp_moved.j2k -o " + dir + "tp_moved.ppm"));
    Pnm ref;
    ASSERT_TRUE(ReadPnm(dir + "tp_moved.ppm", ref));
    // Runs the same stream with and without seeking, since the parts of a tile are now spread over
    // the stream and both ways of reading must collect them.
    for (bool seekable : {true, false}) {
      jpxtest::Decoded got = jpxtest::DecodeAll(cs, 0, 8, seekable);
      ASSERT_EQ(got.code, 0);
      std::vector<int32_t> mine = Samples(got, 0);
      ASSERT_EQ(mine.size(), ref.samples.size());
      size_t diff = 0;
      for (size_t i = 0; i < mine.size(); ++i) diff += mine[i] != ref.samples[i];
      EXPECT_EQ(diff, 0u) << seekable;
    }
  }
}

TEST(OracleTileParts, LaterTilePartWithItsOwnProgressionChange) {
  // Tile 0 in two tile-parts: layer 0 under a progression change of the
  // first tile-part (LRCP), then, after every other tile, layers 1 and 2 in
  // RLCP order under a change of its own; packets an earlier change
  // decoded are passed over.
  if (!HaveTools()) GTEST_SKIP() << "opj_compress / opj_decompress not installed";
  jpxtest::InstallHeap();
  const std::string dir = TempDir() + "/";
  WritePnm(dir + "poc_src.ppm", MakeImage(96, 80, 3, 255));
  // -SOP puts a marker before each packet, which lets the test cut tile 0 into packets without
  // decoding their headers.
  ASSERT_TRUE(Shell("opj_compress -i " + dir + "poc_src.ppm -o " + dir + "poc.j2k -n 5 -t 48,40 -SOP -r 30,10,1"));
  ASSERT_TRUE(Shell("opj_decompress -i " + dir + "poc.j2k -o " + dir + "poc.ppm"));
  Pnm ref;
  ASSERT_TRUE(ReadPnm(dir + "poc.ppm", ref));
  std::vector<uint8_t> main;
  std::vector<TilePart> parts;
  ASSERT_TRUE(SplitTileParts(jpxtest::ReadFile(dir + "poc.j2k"), &main, &parts));
  ASSERT_EQ(parts.size(), 4u);
  // Tile 0's packets (each after its SOP marker), in LRCP order: layer,
  // resolution (5), component (3).
  const std::vector<uint8_t>& t0 = parts[0].bytes;
  // Skips the 12-byte SOT and then whole segments by their length until sod stands on the SOD
  // marker; packets start two bytes later.
  size_t sod = 12;
  while (sod + 1 < t0.size() && !(t0[sod] == 0xFF && t0[sod + 1] == 0x93)) sod += 2 + ((t0[sod + 2] << 8) | t0[sod + 3]);
  // Coded packet data does not hold 0xFF followed by a byte above 0x8F, so each 0xFF 0x91 found
  // here is a real SOP marker.
  std::vector<size_t> starts;
  for (size_t k = sod + 2; k + 1 < t0.size(); ++k)
    if (t0[k] == 0xFF && t0[k + 1] == 0x91) starts.push_back(k);
  // 3 layers x 5 resolutions x 3 components, with one precinct each, makes 45 packets.
  ASSERT_EQ(starts.size(), 45u);
  // The end of the tile-part serves as the start after the last packet, so packet() needs no
  // special case for it.
  starts.push_back(t0.size());
  auto packet = [&](int l, int r, int c) {
    // A layer spans 15 packets and a resolution 3: layer 1, resolution 2, component 1 is packet 15
    // + 6 + 1 = 22.
    size_t i = static_cast<size_t>(l * 15 + r * 3 + c);
    return std::vector<uint8_t>(t0.begin() + static_cast<long>(starts[i]), t0.begin() + static_cast<long>(starts[i + 1]));
  };
  uint16_t sequence = 0;
  // Takes the packet by value, as it rewrites the number in bytes 4 and 5 of the SOP segment.
  // sequence is shared by all calls, so packets must be appended in the order they will have in
  // the stream: first gets 0 to 14, later 15 to 44.
  auto append = [&](std::vector<uint8_t>& out, std::vector<uint8_t> p) {
    p[4] = static_cast<uint8_t>(sequence >> 8);  // SOP numbers in stream order
    p[5] = static_cast<uint8_t>(sequence++);
    out.insert(out.end(), p.begin(), p.end());
  };
  std::vector<uint8_t> first, later;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) append(first, packet(0, r, c));
  // Resolution outside, layer inside: the RLCP order that the second tile-part announces.
  for (int r = 0; r < 5; ++r)
    for (int l = 1; l < 3; ++l)
      for (int c = 0; c < 3; ++c) append(later, packet(l, r, c));
  auto tilePart = [](int part, uint8_t lye, uint8_t order, const std::vector<uint8_t>& packets) {
    // The POC segment has length 9 and one entry: start resolution 0, start component 0, end layer
    // lye, end resolution 5, end component 3 and the order. An entry has no start layer, so the
    // second one covers layer 0 again.
    const std::vector<uint8_t> poc = {0xFF, 0x5F, 0, 9, 0, 0, 0, lye, 5, 3, order};
    // 12 bytes of SOT, 11 of POC and 2 of SOD come before the packets; the length must match
    // exactly, as it leads the reader to the next tile-part.
    const uint32_t psot = static_cast<uint32_t>(12 + poc.size() + 2 + packets.size());
    std::vector<uint8_t> b = {0xFF, 0x90, 0, 10, 0, 0, static_cast<uint8_t>(psot >> 24), static_cast<uint8_t>(psot >> 16),
                              static_cast<uint8_t>(psot >> 8), static_cast<uint8_t>(psot), static_cast<uint8_t>(part), 2};
    b.reserve(psot);
    b.insert(b.end(), poc.begin(), poc.end());
    b.push_back(0xFF);
    b.push_back(0x93);
    b.insert(b.end(), packets.begin(), packets.end());
    return b;
  };
  std::vector<uint8_t> cs = main, a = tilePart(0, 1, 0, first), b = tilePart(1, 3, 1, later);
  cs.insert(cs.end(), a.begin(), a.end());
  // Starts at 1 because parts[0] is the original tile 0, which the two rebuilt tile-parts replace.
  for (size_t k = 1; k < parts.size(); ++k) cs.insert(cs.end(), parts[k].bytes.begin(), parts[k].bytes.end());
  cs.insert(cs.end(), b.begin(), b.end());
  cs.push_back(0xFF);
  cs.push_back(0xD9);
  {
    std::ofstream o(dir + "poc_moved.j2k", std::ios::binary);
    o.write(reinterpret_cast<const char*>(cs.data()), static_cast<std::streamsize>(cs.size()));
  }
  Pnm theirs;
  ASSERT_TRUE(Shell("opj_decompress -i " + dir + "poc_moved.j2k -o " + dir + "poc_moved.ppm"));
  ASSERT_TRUE(ReadPnm(dir + "poc_moved.ppm", theirs));
  // The moved stream must give opj_decompress the same picture as the untouched one. This checks
  // the rebuilt stream itself, so a difference found further down points at the decoder under
  // test.
  EXPECT_TRUE(theirs.samples == ref.samples);
  jpxtest::Decoded got = jpxtest::DecodeAll(cs);
  ASSERT_EQ(got.code, 0);
  std::vector<int32_t> mine = Samples(got, 0);
  ASSERT_EQ(mine.size(), ref.samples.size());
  size_t diff = 0;
  for (size_t i = 0; i < mine.size(); ++i) diff += mine[i] != ref.samples[i];
  EXPECT_EQ(diff, 0u);
}
