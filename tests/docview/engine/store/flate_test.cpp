// Flate in both directions, damaged data, and the PNG/TIFF predictors.
#include <zlib.h>

#include <string>

#include "engine/store/dataio/flate.h"
#include "engine/store/pdf/access.h"
#include "store_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using storetest::Engine;
using storetest::errorCode;

namespace {

std::string compress(const std::string& in) {
  // n goes in as the worst-case capacity and comes back as the compressed length, hence the resize
  // afterwards.
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(in.data()),
            in.size(), 9);
  out.resize(n);
  return out;
}

BlockSourceRef raw(Engine& e, const std::string& bytes) {
  return BlockSourceRef(e.heap()->create<RandomAccessBlockSource>(e.memory(bytes)), e.heap());
}

// An empty block marks the end of the data. Its zero length is recorded in sizes too, so a
// complete drain leaves a 0 as the last element.
std::string drain(BlockSourceRef src, std::vector<uint32_t>* sizes = nullptr) {
  std::string out;
  for (;;) {
    BlockRef b = src->getNextBlock();
    if (sizes) sizes->push_back(b->length);
    if (b->length == 0) return out;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
}

BlockSourceRef flate(Engine& e, BlockSourceRef up, bool encode = false) {
  return BlockSourceRef(e.heap()->create<FlateFilter>(up, encode), e.heap());
}

BlockSourceRef predictor(Engine& e, const std::string& bytes, int p, int columns, int bpc, int colors) {
  return BlockSourceRef(e.heap()->create<PredictorFilter>(raw(e, bytes), p, columns, bpc, colors),
                        e.heap());
}

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Iterating as unsigned char keeps c >> 4 within 0 to 15; a negative char would index outside
  // the digit table.
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST(Flate, InflatesInBlocksAndEndsAtTheStreamEnd) {
  Engine e;
  std::string data;
  for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(i % 251));
  std::vector<uint32_t> sizes;
  // The bytes after the zlib stream must neither appear in the output nor cause an error.
  EXPECT_EQ(drain(flate(e, raw(e, compress(data) + "trailing junk")), &sizes), data);
  // Only the last block is empty.
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.back(), 0u);
  // The bound i + 1 leaves out the final entry, which belongs to the empty end block.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_GT(sizes[i], 0u);
}

TEST(Flate, DamagedDataEndsQuietly) {
  Engine e;
  std::string data(100000, 'a');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
  std::string z = compress(data);
  // Half a stream must still yield something, and what it yields has to be an exact prefix of the
  // original.
  std::string cut = drain(flate(e, raw(e, z.substr(0, z.size() / 2))));
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut, data.substr(0, cut.size()));
  std::string corrupt = z;
  // Starting at index 10 leaves the two-byte zlib header intact, so the damage is met in the
  // compressed data itself. What comes out of it cannot be predicted, so only its size is bounded,
  // at 200000 bytes.
  for (size_t i = 10; i < corrupt.size(); i += 3) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  std::string got = drain(flate(e, raw(e, corrupt)));
  EXPECT_LE(got.size(), data.size() * 2);
  EXPECT_EQ(drain(flate(e, raw(e, "not zlib at all"))), "");
}

TEST(Flate, EncoderRoundTripAndReset) {
  Engine e;
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::to_string(i);
  std::string z = drain(flate(e, raw(e, data), true));
  EXPECT_LT(z.size(), data.size());
  uLongf n = data.size();
  std::string back(n, '\0');
  // The encoder's output is checked with zlib itself, not only with the matching decoder. If fewer
  // bytes came back, the zero bytes left at the end of back would make the comparison fail.
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&back[0]), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
  EXPECT_EQ(back, data);
  BlockSourceRef f = flate(e, raw(e, z));
  EXPECT_EQ(drain(f), data);
  // The second drain can only match if reset also takes the upstream source back to its start,
  // since the first drain used it up.
  f->reset();
  EXPECT_EQ(drain(f), data);
}

TEST(Predictor, PngAndTiffRows) {
  Engine e;
  // PNG rows start with a tag byte that selects the filter; TIFF rows (p = 2) have none. Average
  // at the first pixel has 0 to the left and 0x10 above, so 4 becomes 8 + 4 = 0x0c. Paeth picks
  // the value above and gives 0x14. The 16-bit TIFF case adds whole samples, 1 + 1 = 2, not single
  // bytes. Explicit lengths keep the zero bytes inside the literals.
  struct Case {
    std::string in;
    int p, columns, bpc, colors;
    std::string out;
  } cases[] = {
      {std::string("\x02\x01\x01\x01\x02\x01\x01\x01", 8), 12, 3, 8, 1, "010101020202"},
      // Sub with three colours: the fourth byte adds the first.
      {std::string("\x01\x0a\x0b\x0c\x01\x01\x01", 7), 11, 2, 8, 3, "0a0b0c0b0c0d"},
      // Average and Paeth at the first pixel of a second row.
      {std::string("\x00\x10\x03\x04", 4), 13, 1, 8, 1, "100c"},
      {std::string("\x00\x10\x04\x04", 4), 14, 1, 8, 1, "1014"},
      {std::string("\x00\x01\x00\x01", 4), 2, 2, 16, 1, "00010002"},
      {std::string("\x05\x01\x01", 3), 2, 3, 8, 1, "050607"},
      // Data ending inside a row is delivered as far as it goes.
      {std::string("\x02\x01\x01\x01\x02\x01", 6), 12, 3, 8, 1, "01010102"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(drain(predictor(e, c.in, c.p, c.columns, c.bpc, c.colors))), c.out) << c.p;
  // PNG row tags run from 0 to 4, so a tag of 5 gives error 2. The TIFF predictor with 4-bit
  // components gives 5 instead.
  EXPECT_EQ(errorCode([&] { drain(predictor(e, "\x05\x00", 12, 1, 8, 1)); }), 2);
  EXPECT_EQ(errorCode([&] { drain(predictor(e, "\x05\x00", 2, 1, 4, 1)); }), 5);
  // Nothing is drained in these checks, so the parameters have to be refused while the filter is
  // being constructed.
  for (int p : {3, 5, 16})
    EXPECT_EQ(errorCode([&] { predictor(e, "", p, 1, 8, 1); }), 2) << p;
  EXPECT_EQ(errorCode([&] { predictor(e, "", 12, 0, 8, 1); }), 2);
  EXPECT_EQ(errorCode([&] { predictor(e, "", 12, 1, 3, 1); }), 2);
  EXPECT_EQ(errorCode([&] { predictor(e, "", 12, 1, 8, 5); }), 2);
  // Each value is acceptable by itself, but 2147483647 * 16 * 4 bits per row is about 137 billion,
  // beyond 32 bits. This gets its own code, 6.
  EXPECT_EQ(errorCode([&] { predictor(e, "", 12, 0x7FFFFFFF, 16, 4); }), 6);
}

}  // namespace

namespace {

TEST(InlineFilterRegistry, ReadsParametersAsStored) {
  Engine e;
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /P << /Predictor 12 /Columns 3 >> /Q << /Predictor 1 0 R >> >>"};
  storetest::OpenDoc doc(e, b.build());
  pdf::DictionaryHandle cat = doc->getCatalog();
  std::string rows("\x02\x01\x01\x01\x02\x01\x01\x01", 8);
  BlockSourceRef head = raw(e, compress(rows));
  pdf::Value* p = pdf::Dictionary::findRaw(&doc->store, cat.value, "P");
  // On success create replaces the source behind head, so draining head afterwards yields the
  // inflated and unpredicted rows.
  InlineFilterRegistry::create(&head, reinterpret_cast<const uint8_t*>("Fl"), 2, p, &doc->store, true,
                               nullptr, false);
  EXPECT_EQ(hex(drain(head)), "010101020202");
  BlockSourceRef other = raw(e, compress(rows));
  pdf::Value* q = pdf::Dictionary::findRaw(&doc->store, cat.value, "Q");
  // Q holds its Predictor as an indirect reference. It is refused with 2 rather than looked up.
  EXPECT_EQ(errorCode([&] {
              InlineFilterRegistry::create(&other, reinterpret_cast<const uint8_t*>("Fl"), 2, q,
                                           &doc->store, true, nullptr, false);
            }),
            2);
  // The parameters are the ones that worked above; only the flag after the store differs, and with
  // false the short name Fl gives error 5.
  EXPECT_EQ(errorCode([&] {
              InlineFilterRegistry::create(&other, reinterpret_cast<const uint8_t*>("Fl"), 2, p,
                                           &doc->store, false, nullptr, false);
            }),
            5);
  EXPECT_TRUE(FilterRegistry::isAsciiFilterName(reinterpret_cast<const uint8_t*>("AHx"), 3));
  EXPECT_FALSE(FilterRegistry::isKnownFilter(reinterpret_cast<const uint8_t*>("Fl"), 2, false));
  EXPECT_TRUE(FilterRegistry::isKnownFilter(reinterpret_cast<const uint8_t*>("Fl"), 2, true));
}

}  // namespace
