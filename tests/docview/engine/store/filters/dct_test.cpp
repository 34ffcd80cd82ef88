// DCT decoding against cjpeg/djpeg: baseline, progressive, greyscale and
// CMYK files decode to djpeg's rows, reduced scales match djpeg -scale.
#include "engine/store/dataio/dct.h"
#include "tests/docview/engine/store/io_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

using storetest::writeFile;

// Generates pictures, encodes them with the command line cjpeg (convert for CMYK) and checks what
// DCTFilter makes of the bytes. Reference samples come from djpeg or convert run on the same file,
// with the PNM header stripped. The filter is fed through in-memory sources that can cut the input
// into tiny blocks, and a scale has to be set before the first block is taken. Damaged input and a
// failing upstream are checked by error code.
std::string run(const std::string& command) { return storetest::commandOutput(command); }

// The process id keeps test processes running side by side apart; the names repeat within one
// process, so tests remove their files after use.
std::string tempPath(const std::string& name) {
  return "/tmp/dct_test_" + std::to_string(getpid()) + "_" + name;
}

// A smooth test picture as PNM (P5 grey or P6 colour).
std::string picture(int w, int h, bool colour) {
  std::string s = std::string(colour ? "P6\n" : "P5\n") + std::to_string(w) + " " +
                  std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s += static_cast<char>((x * 7 + y * 3) & 255);
      if (colour) {
        s += static_cast<char>((x * y) & 255);
        // Goes negative from y = 52 on, where the mask wraps it: 255 - 260 = -5 becomes 251.
        s += static_cast<char>((255 - y * 5) & 255);
      }
    }
  return s;
}

// The sample bytes of a PNM from djpeg.
std::string pnmSamples(const std::string& pnm) {
  size_t pos = 0;
  int fields = 0;
  // The four fields are the magic, width, height and maximum value, each ended by white space.
  while (fields < 4 && pos < pnm.size()) {
    while (pos < pnm.size() && isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    while (pos < pnm.size() && !isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    ++fields;
  }
  // Skips exactly one white space byte after the last field. Skipping more would eat samples that
  // happen to equal a space or newline.
  return pnm.substr(pos + 1);
}

// Decodes the whole JPEG with input blocks of at most chunk bytes. On return lineBytes holds the
// length of the last non-empty block, which is one row; it is left alone if no row came out.
std::string decodeAll(Engine& e, const std::string& jpeg, uint32_t chunk, int scale = 1,
                      uint32_t* lineBytes = nullptr) {
  DCTFilter* f = e.heap()->create<DCTFilter>(chopped(e, jpeg, chunk));
  BlockSourceRef ref(f, e.heap());
  if (scale != 1) {
    int32_t w = 0, h = 0;
    // Has to come before the first getNextBlock, after which a scale request returns 0.
    EXPECT_EQ(f->info()->setScale(scale, &w, &h), scale);
  }
  std::string out;
  for (;;) {
    BlockRef b = ref->getNextBlock();
    if (b->length == 0) break;
    if (lineBytes) *lineBytes = b->length;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  return out;
}

class DCT : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without the tools
  // reports a skip and not a failure.
  void SetUp() override {
    if (run("command -v cjpeg djpeg").empty()) GTEST_SKIP() << "cjpeg/djpeg missing";
  }
};

TEST_F(DCT, MatchesDjpeg) {
  Engine e;
  struct {
    const char* options;
    bool colour;
    int w, h;
  } cases[] = {
      {"", true, 37, 21},
      {"-progressive", true, 64, 40},
      {"-grayscale", true, 30, 17},
      {"", false, 16, 9},
      {"-restart 1", true, 40, 24},
  };
  for (auto& c : cases) {
    std::string in = tempPath("in.pnm"), jpg = tempPath("out.jpg");
    writeFile(in, picture(c.w, c.h, c.colour));
    std::string jpeg = run(std::string("cjpeg ") + c.options + " " + in);
    writeFile(jpg, jpeg);
    std::string expected = pnmSamples(run("djpeg -pnm " + jpg));
    // Blocks of 7 bytes split markers and coded data across calls, so the decoder has to carry its
    // state over; the output must not depend on the split.
    for (uint32_t chunk : {4096u, 7u}) {
      uint32_t line = 0;
      EXPECT_EQ(decodeAll(e, jpeg, chunk, 1, &line), expected) << c.options;
      // For the 37 x 21 colour case this is 2331 / 21 = 111 bytes, one row of three-byte pixels.
      EXPECT_EQ(line, expected.size() / c.h) << c.options;
    }
    for (int scale : {2, 4, 8}) {
      std::string scaled =
          pnmSamples(run("djpeg -pnm -scale 1/" + std::to_string(scale) + " " + jpg));
      EXPECT_EQ(decodeAll(e, jpeg, 4096, scale), scaled) << c.options << " 1/" << scale;
    }
    std::remove(in.c_str());
    std::remove(jpg.c_str());
  }
}

TEST_F(DCT, ScaleRequests) {
  Engine e;
  std::string in = tempPath("s.pnm");
  // Neither 1001 nor 10 divides by 4, so the scaled size shows the rounding.
  writeFile(in, picture(1001, 10, true));
  std::string jpeg = run("cjpeg " + in);
  std::remove(in.c_str());
  DCTFilter* f = e.heap()->create<DCTFilter>(raw(e, jpeg));
  BlockSourceRef ref(f, e.heap());
  int32_t w = 0, h = 0;
  // A return of 0 means the request was refused.
  EXPECT_EQ(f->info()->setScale(3, &w, &h), 0);
  EXPECT_EQ(f->info()->setScale(4, &w, &h), 4);
  // Sizes round up: 1001 / 4 = 250.25 gives 251 and 10 / 4 = 2.5 gives 3.
  EXPECT_EQ(w, 251);
  EXPECT_EQ(h, 3);
  // Once 4 is accepted, a request for 2 is refused, and the rows below still come at a quarter of
  // the size.
  EXPECT_EQ(f->info()->setScale(2, &w, &h), 0);
  int lines = 0;
  for (BlockRef b = ref->getNextBlock(); b->length != 0; b = ref->getNextBlock()) {
    EXPECT_EQ(b->length, 251u * 3);
    ++lines;
  }
  EXPECT_EQ(lines, 3);
  // After the first block no scale is accepted.
  DCTFilter* g = e.heap()->create<DCTFilter>(raw(e, jpeg));
  BlockSourceRef gref(g, e.heap());
  gref->getNextBlock();
  EXPECT_EQ(g->info()->setScale(2, &w, &h), 0);
}

TEST_F(DCT, DamagedData) {
  Engine e;
  std::string in = tempPath("d.pnm");
  writeFile(in, picture(48, 48, true));
  std::string jpeg = run("cjpeg " + in);
  std::remove(in.c_str());
  // Truncated half way: the lines decoded, then the end.
  std::string half = decodeAll(e, jpeg.substr(0, jpeg.size() / 2), 100);
  // Half the file still gives 48 x 48 x 3 = 6912 bytes: the number of rows follows the header, not
  // how much data arrived.
  EXPECT_EQ(half.size(), 48u * 48 * 3);
  EXPECT_EQ(errorCode([&] { decodeAll(e, "", 100); }), 2);
  EXPECT_EQ(errorCode([&] { decodeAll(e, "not a jpeg at all", 100); }), 2);
  // Twenty bytes end inside the header, so there is no picture size to produce rows from.
  EXPECT_EQ(errorCode([&] { decodeAll(e, jpeg.substr(0, 20), 100); }), 2);
  // Through the registry; the extra argument receives the info interface.
  BlockSourceRef head = raw(e, jpeg);
  ImageDecoderInfo* info = nullptr;
  // The registry puts the new filter at the head of the chain, replacing the source in head; info
  // is used while head still holds that chain.
  FilterRegistry::create(&head, reinterpret_cast<const uint8_t*>("DCTDecode"), 9,
                         lumora::pdf::ObjectHandle(), false, &info, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->componentBitDepth(0), 8);
  EXPECT_EQ(drain(head).size(), 48u * 48 * 3);
}

// An upstream that fails after its first block.
class FailingSource final : public BlockSource {
 public:
  FailingSource(Heap* heap, std::string bytes) : heap_(heap), bytes_(std::move(bytes)) {}
  BlockRef getNextBlock() override {
    // The first call delivers the bytes and the second throws, unless reset was called in between.
    if (sent_) throwRuntimeError(kErrOverflow);
    sent_ = true;
    return BlockRef(heap_->create<BufferBlock>(heap_, reinterpret_cast<const uint8_t*>(bytes_.data()),
                                               static_cast<uint32_t>(bytes_.size())),
                    heap_);
  }
  void reset() override { sent_ = false; }
  bool isAtEnd() override { return false; }
  uint32_t memoryUsed() const override { return 0; }

 private:
  Heap* heap_;
  std::string bytes_;
  bool sent_ = false;
};

TEST_F(DCT, UpstreamErrorsPassUnchanged) {
  Engine e;
  std::string in = tempPath("u.pnm");
  writeFile(in, picture(64, 64, true));
  // Half a progressive file makes the decoder ask for more than the one block the source can
  // deliver.
  std::string jpeg = run("cjpeg -progressive " + in);
  std::remove(in.c_str());
  BlockSourceRef up(e.heap()->create<FailingSource>(e.heap(), jpeg.substr(0, jpeg.size() / 2)),
                    e.heap());
  // Creation and draining both sit inside the lambda, so it does not matter which of them meets
  // the error. The expected 6 differs from the 2 that damaged JPEG data gives, so a translated
  // error would show.
  EXPECT_EQ(errorCode([&] {
              BlockSourceRef f(e.heap()->create<DCTFilter>(up), e.heap());
              drain(f);
            }),
            6);
}

TEST_F(DCT, CmykWithAdobeMarker) {
  // Looks for the name in the version text, since another program could be installed under the
  // same path.
  if (run("/usr/bin/convert -version 2>/dev/null").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "ImageMagick missing";
  Engine e;
  std::string in = tempPath("c.pnm"), jpg = tempPath("c.jpg");
  writeFile(in, picture(24, 16, true));
  run("/usr/bin/convert " + in + " -colorspace CMYK " + jpg);
  std::ifstream file(jpg, std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Without the marker the comparison below would not test the inverted case.
  ASSERT_NE(jpeg.find("Adobe"), std::string::npos);
  uint32_t line = 0;
  std::string rows = decodeAll(e, jpeg, 4096, 1, &line);
  EXPECT_EQ(line, 24u * 4);
  EXPECT_EQ(rows.size(), 24u * 4 * 16);
  // ImageMagick's own decode of the same file, as raw CMYK samples; Adobe
  // files store inverted samples.
  std::string im = run("/usr/bin/convert " + jpg + " -depth 8 cmyk:-");
  ASSERT_EQ(im.size(), rows.size());
  int far = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Inverts convert's sample before comparing. A row value of 200 against 56 gives 200 - 199 =
    // 1, which is still within the tolerance for rounding.
    int a = static_cast<uint8_t>(rows[i]), b = 255 - static_cast<uint8_t>(im[i]);
    if (a - b > 1 || b - a > 1) ++far;
  }
  EXPECT_EQ(far, 0);
  std::remove(in.c_str());
  std::remove(jpg.c_str());
}

}  // namespace
