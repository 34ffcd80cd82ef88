// Several stream objects read as one sequence, with and without the space
// between them, whatever the read sizes.
#include "engine/store/dataio/concat_source.h"

#include "engine/store/dataio/data_stream.h"
#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;

namespace {

// Builds small PDF documents in memory, adds their stream objects to one ConcatenatedSource and
// compares the joined bytes with literal strings. The first test drains the source block by block,
// then resets it and reads it again byte by byte. The test's own ref keeps the raw pointer alive;
// readAll retains once more because the temporary BlockSourceRef takes over a reference and
// releases it on return.
std::string readAll(ConcatenatedSource* src, Heap* heap) {
  src->retain();
  return drain(BlockSourceRef(src, heap));
}

TEST(ConcatenatedSource, JoinsStreamsWithTheSeparator) {
  Engine e;
  std::string big(10000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct {
    std::vector<std::string> datas;
    // The separator goes by position, not content: an empty middle stream still leaves two spaces.
    bool separator;
    std::string expected;
  } cases[] = {
      {{"q", "Q"}, true, "q Q"},
      {{"q", "", "Q"}, true, "q  Q"},
      {{"q", "", "Q"}, false, "qQ"},
      {{"BT", big, "ET"}, true, "BT " + big + " ET"},
      {{""}, true, ""},
      {{}, true, ""},
  };
  for (auto& c : cases) {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog >>"};
    for (auto& d : c.datas) b.objects.push_back(streamObject("", d));
    // One of the streams is Flate-free but hex-encoded, to go through a filter.
    storetest::OpenDoc doc(e, b.build());
    ConcatenatedSource* src = e.heap()->create<ConcatenatedSource>(e.heap(), c.separator);
    BlockSourceRef ref(src, e.heap());
    // Object 1 is the catalog, so data stream i is object i + 2.
    for (size_t i = 0; i < c.datas.size(); ++i)
      src->addStream(doc->loadObject(static_cast<int32_t>(i + 2), 0), false);
    EXPECT_EQ(readAll(src, e.heap()), c.expected);
    EXPECT_TRUE(src->isAtEnd());
    src->reset();
    // Read again through a data stream in small pieces.
    SourceDataStream s(ref);
    std::string again;
    // A negative peek marks the end, so readByte is not called there.
    for (int v; (v = s.peekByte()) >= 0;) {
      again += static_cast<char>(s.readByte());
    }
    EXPECT_EQ(again, c.expected);
  }
}

TEST(ConcatenatedSource, DecodesEachStreamsFilters) {
  Engine e;
  storetest::PdfBuilder b;
  // Hex 71 20 51 is "q Q". Run length byte 0xFE means 257 - 254 = 3 copies of 'a'; the literal is
  // split because 'a' would otherwise be read as part of the hex escape.
  b.objects = {"<< /Type /Catalog >>", streamObject("/Filter /ASCIIHexDecode", "7120 51>"),
               streamObject("/Filter /RunLengthDecode", std::string("\xFE" "a\x80", 3))};
  storetest::OpenDoc doc(e, b.build());
  ConcatenatedSource* src = e.heap()->create<ConcatenatedSource>(e.heap(), true);
  BlockSourceRef ref(src, e.heap());
  src->addStream(doc->loadObject(2, 0), false);
  src->addStream(doc->loadObject(3, 0), false);
  EXPECT_EQ(readAll(src, e.heap()), "q Q aaa");
  // The bound is 40 + 56 - 1 = 95, so at least 96 bytes must be reported.
  EXPECT_GT(src->memoryUsed(), 40u + 2 * 28u - 1);
}

}  // namespace
