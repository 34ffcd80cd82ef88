// Blocks, sources and data streams: windows across blocks, search, seeking,
// the end of data, and file pages.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/store/dataio/cached_access.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/file_source.h"
#include "engine/store/dataio/filter.h"
#include "store_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Hands out fixed pieces of data one block at a time.
class PiecesSource final : public BlockSource {
 public:
  PiecesSource(Heap* heap, std::vector<std::string> pieces) : heap_(heap), pieces_(pieces) {}
  // Hands out the next piece and moves on; once all are used it returns an empty block, which
  // readers take as the end of data.
  BlockRef getNextBlock() override {
    if (next_ >= pieces_.size()) return makeEmptyBlock(heap_);
    const std::string& p = pieces_[next_++];
    return BlockRef(heap_->create<BufferBlock>(heap_, reinterpret_cast<const uint8_t*>(p.data()),
                                               static_cast<uint32_t>(p.size())),
                    heap_);
  }
  void reset() override { next_ = 0; }
  // True once the last piece is handed out, before the empty block has been asked for.
  bool isAtEnd() override { return next_ >= pieces_.size(); }
  uint32_t memoryUsed() const override { return 0; }

 private:
  Heap* heap_;
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

BlockSourceRef pieces(Engine& e, std::vector<std::string> p) {
  return BlockSourceRef(e.heap()->create<PiecesSource>(e.heap(), p), e.heap());
}

TEST(DataStream, EmptySourceHasNoData) {
  Engine e;
  SourceDataStream s(pieces(e, {}));
  EXPECT_FALSE(s.ensureData(false));
  EXPECT_EQ(s.peekContiguous(1).count, 0u);
  EXPECT_EQ(errorCode([&] { s.readByte(); }), 2);
}

TEST(DataStream, PeekGathersAcrossBlocksAndReturnsToTheBlock) {
  Engine e;
  {
    SourceDataStream s(pieces(e, {"abc", "defg"}));
    Window w = s.peekContiguous(10);
    ASSERT_EQ(w.count, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.ptr), 7), "abcdefg");
  }
  SourceDataStream s(pieces(e, {"abc", "defg", "hijklmn"}));
  // The ten bytes take 3 + 4 from the first two blocks and 3 from the third. The reads below start
  // again at 'a' and run on into the rest of the third block, so no byte may be lost or doubled
  // where the gathered bytes hand over to the block.
  Window w = s.peekContiguous(10);
  ASSERT_GE(w.count, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.ptr), 10), "abcdefghij");
  EXPECT_EQ(s.position(), 0);
  std::string read;
  for (int i = 0; i < 14; ++i) read.push_back(static_cast<char>(s.readByte()));
  EXPECT_EQ(read, "abcdefghijklmn");
  EXPECT_FALSE(s.ensureData(false));
}

TEST(DataStream, FindStringWindowBoundary) {
  Engine e;
  std::string data = std::string(20, 'x') + "endstream";
  for (int32_t window : {29, 28}) {
    RandomAccessDataStream s(e.memory(data));
    // The window has to hold the whole keyword: 20 bytes of filler and 9 of keyword need 29, and
    // 28 cuts off its last byte.
    EXPECT_EQ(s.findString("endstream", window), window == 29 ? 1 : 0) << window;
    if (window == 29) {
      EXPECT_EQ(s.position(), 29);
    }
  }
  // Across block boundaries of a sequential stream.
  SourceDataStream s(pieces(e, {"aaaend", "str", "eamzz"}));
  EXPECT_EQ(s.findString("endstream", 1000), 1);
  // The match starts at 3 and is 9 long, so the stream stands just past it at 12, before the two
  // z.
  EXPECT_EQ(s.position(), 12);
  EXPECT_EQ(s.readByte(), 'z');
}

TEST(DataStream, SeekBackAndNegative) {
  Engine e;
  RandomAccessDataStream s(e.memory("0123456789"));
  s.seek(7);
  EXPECT_EQ(s.readByte(), '7');
  s.seek(2);
  EXPECT_EQ(s.readByte(), '2');
  EXPECT_EQ(errorCode([&] { s.seek(-1); }), 2);
  // Seeking past the end is allowed: the peek gives -1, and a later seek back finds data again.
  s.seek(100);
  EXPECT_EQ(s.peekByte(), -1);
  s.seek(9);
  EXPECT_EQ(s.readByte(), '9');
}

TEST(DataStream, BigEndianFieldsAndBits) {
  Engine e;
  RandomAccessDataStream s(e.memory(std::string("\x01\x02\x03\xA5", 4)));
  uint32_t v[3];
  // A zero-width field takes no byte and yields 0. The widths add up to three bytes, which leaves
  // 0xA5 for the bit reader below.
  const int8_t widths[3] = {1, 0, 2};
  s.readBigEndianFields(v, widths, 3);
  EXPECT_EQ(v[0], 1u);
  EXPECT_EQ(v[1], 0u);
  EXPECT_EQ(v[2], 0x0203u);
  BitReader bits(&s);
  // Bits come highest first: 0xA5 is 10100101, so three bits give 101 = 5 and the other five give
  // 00101 = 5.
  EXPECT_EQ(bits.readBits(3), 5u);
  EXPECT_EQ(bits.readBits(5), 5u);
  EXPECT_EQ(errorCode([&] { bits.readBits(1); }), 2);
  RandomAccessDataStream t(e.memory("ab"));
  EXPECT_EQ(errorCode([&] { t.readExact(3); }), 2);
}

TEST(DataStream, ScanUntilClassAcrossBlocks) {
  Engine e;
  SourceDataStream s(pieces(e, {"/Na", "me", "Long ", "x"}));
  const uint8_t* p;
  // The 1 lets the scan pass over the leading '/', which is itself a delimiter and would end the
  // run at length 0.
  uint32_t n = s.scanUntilClass(&p, 1, kClassWhite | kClassDelimiter);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), "/NameLong");
  // The stopping byte starts the next block: the run ends at the block end.
  SourceDataStream t(pieces(e, {"123", " 4"}));
  n = t.scanUntilClass(&p, 0, kClassNotDigit);
  EXPECT_EQ(n, 3u);
}

TEST(FileSource, PagesAndLength) {
  Engine e;
  std::string path = ::testing::TempDir() + "/store_file_source_" + std::to_string(getpid()) + ".bin";
  std::string data;
  for (int i = 0; i < 9000; ++i) data.push_back(static_cast<char>(i * 7));
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  // Closing flushes the buffered bytes, so the source opened next finds all 9000.
  fclose(f);
  RandomAccessSourceRef src(e.heap()->create<FileSource>(e.heap(), path.c_str()), e.heap());
  EXPECT_EQ(src->length(), 9000);
  BlockRef b = src->getBlockAt(4095);
  // A block runs from the asked offset to the end of its 4096-byte page: one byte is left at 4095,
  // a full page at 4096.
  EXPECT_EQ(b->length, 1u);
  EXPECT_EQ(b->data[0], static_cast<uint8_t>(data[4095]));
  b = src->getBlockAt(4096);
  EXPECT_EQ(b->length, 4096u);
  EXPECT_EQ(b->data[0], static_cast<uint8_t>(data[4096]));
  EXPECT_EQ(src->getBlockAt(9000)->length, 0u);
  RandomAccessDataStream s(src);
  s.seek(8990);
  for (int i = 8990; i < 9000; ++i) EXPECT_EQ(s.readByte(), static_cast<uint8_t>(data[i]));
  EXPECT_FALSE(s.ensureData(false));
  EXPECT_EQ(errorCode([&] { e.heap()->create<FileSource>(e.heap(), "/nonexistent/x.pdf"); }), 1);
  remove(path.c_str());
}

TEST(RangeSource, ClipsBlocks) {
  Engine e;
  RandomAccessSourceRef base = e.memory("0123456789");
  // The bounds are a start and an exclusive end in the base, so 2 and 5 give three bytes, and
  // offsets into the range count from 2.
  RandomAccessSourceRef r(e.heap()->create<RangeSource>(base, 2, 5), e.heap());
  EXPECT_EQ(r->length(), 3);
  BlockRef b = r->getBlockAt(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), b->length), "234");
  EXPECT_EQ(r->getBlockAt(3)->length, 0u);
}

}  // namespace

namespace {

TEST(InlineImageSource, BlocksStopBeforeEachE) {
  Engine e;
  RandomAccessDataStream s(e.memory("abEcdE\nEI Q"));
  // The source works on s through a plain pointer, so s is declared first and outlives it.
  BlockSourceRef src(e.heap()->create<InlineImageSource>(&s), e.heap());
  std::vector<std::string> blocks;
  for (int i = 0; i < 4; ++i) {
    BlockRef b = src->getNextBlock();
    blocks.emplace_back(reinterpret_cast<const char*>(b->data), b->length);
  }
  EXPECT_EQ(blocks[0], "ab");
  EXPECT_EQ(blocks[1], "Ecd");
  EXPECT_EQ(blocks[2], "E\n");
  EXPECT_EQ(blocks[3], "EI Q");
  EXPECT_TRUE(src->isAtEnd());
  EXPECT_EQ(src->getNextBlock()->length, 0u);
}

}  // namespace

namespace {

TEST(CachedSourceAccess, ReadsOutOfOrder) {
  Engine e;
  RandomAccessSourceRef access(
      e.heap()->create<CachedSourceAccess>(pieces(e, {"0123", "4567", "89"})), e.heap());
  // The source of pieces offers no total, so the length has to come from its blocks: 4 + 4 + 2.
  EXPECT_EQ(access->length(), 10);
  RandomAccessDataStream s(access);
  s.seek(6);
  EXPECT_EQ(s.readByte(), '6');
  // Offset 1 lies in a block already passed, though the pieces themselves come strictly in order;
  // the reads then cross blocks at 4 and 8.
  s.seek(1);
  std::string all;
  for (int i = 1; i < 10; ++i) all.push_back(static_cast<char>(s.readByte()));
  EXPECT_EQ(all, "123456789");
  EXPECT_FALSE(s.ensureData(false));
  EXPECT_EQ(access->getBlockAt(4)->length, 4u);
  EXPECT_EQ(access->getBlockAt(9)->data[0], '9');
  EXPECT_EQ(access->getBlockAt(12)->length, 0u);
}

}  // namespace
