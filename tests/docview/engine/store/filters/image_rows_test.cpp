// Row sizes, zero padding of a short last row, regions and the yield rule.
#include "engine/store/pdf/image_rows.h"

#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace lumora::pdf;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Checks ImageRowReader over in-memory sources: the byte size of a row, what happens when data
// runs out, when a row points straight into its block, and how rows use up the context's yield
// budget. Row sizes round up to whole bytes, so 10 one-bit samples need 2 and 7 pixels of four
// 16-bit components need 56.
TEST(ImageRowReader, RowSizes) {
  Engine e;
  struct {
    ImageGeometry g;
    uint32_t bytes;
  } cases[] = {{{10, 1, 1, 1}, 2}, {{3, 1, 3, 8}, 9}, {{7, 1, 4, 16}, 56}, {{0, 1, 1, 8}, 0}};
  for (auto& c : cases) {
    ImageRowReader r(&e.context, raw(e, ""), c.g);
    EXPECT_EQ(r.rowBytes(), c.bytes);
  }
  ImageRowReader r(&e.context, raw(e, ""), {3, 4, 3, 8});
  EXPECT_EQ(r.region()->width, 3);
  EXPECT_EQ(r.region()->height, 4);
  // The region may reach past the image: it is 5 pixels wide in an image of 3, and the row becomes
  // 5 x 3 = 15 bytes.
  EXPECT_EQ(r.setRegion({2, 0, 5, 1}), 2);
  EXPECT_EQ(r.rowBytes(), 15u);
  // This width times 64 bits per pixel does not fit in 32 bits, which is error 6; a negative width
  // is error 2.
  EXPECT_EQ(errorCode([&] { ImageRowReader big(&e.context, raw(e, ""), {0x7FFFFFFF, 1, 4, 16}); }),
            6);
  EXPECT_EQ(errorCode([&] { ImageRowReader neg(&e.context, raw(e, ""), {-1, 1, 1, 8}); }), 2);
}

TEST(ImageRowReader, PadsAShortLastRowThenFails) {
  Engine e;
  std::string data;
  // Twenty bytes fill two rows of 9 and leave 2 for the third, which gets 7 zeros. The data holds
  // no zero itself, so padding stands out.
  for (int i = 0; i < 20; ++i) data += static_cast<char>(i + 1);
  for (uint32_t chunk : {4096u, 4u, 1u}) {
    ImageRowReader r(&e.context, chopped(e, data, chunk), {3, 3, 3, 8});
    std::string rows;
    // Copies each row before asking for the next, as the pointer may lead into a buffer that is
    // reused.
    for (int i = 0; i < 3; ++i) rows.append(reinterpret_cast<const char*>(r.nextRow()), 9);
    EXPECT_EQ(rows, data + std::string(7, '\0'));
    EXPECT_EQ(errorCode([&] { r.nextRow(); }), 2);
  }
}

TEST(ImageRowReader, RowsInsideABlockAreNotCopied) {
  Engine e;
  std::string data(4096, '\x55');
  ImageRowReader r(&e.context, chopped(e, data, 4096), {16, 256, 1, 8});
  const uint8_t* a = r.nextRow();
  const uint8_t* b = r.nextRow();
  // Pointers exactly one row apart show that both rows lie in the same block.
  EXPECT_EQ(b, a + 16);
}

TEST(ImageRowReader, EachRowSpendsTheYieldBudget) {
  Engine e;
  ImageRowReader r(&e.context, raw(e, std::string(40, 'a')), {4, 10, 1, 8});
  int32_t before = e.context.yieldCountdown;
  r.nextRow();
  r.nextRow();
  // Two rows cost 200000, so one costs 100000.
  EXPECT_EQ(e.context.yieldCountdown, before - 200000);
  for (int i = 0; i < 8; ++i) r.nextRow();  // passes zero: the budget is renewed
  EXPECT_GT(e.context.yieldCountdown, 0);
}

}  // namespace
