// DocMDP levels on the three permission records, and the charged size of a
// cached page record with and without its parts.
#include "engine/runtime/document_helpers.h"

#include <gtest/gtest.h>

#include <array>

using namespace lumora::pdf;

namespace {

// Level 1 clears bytes 0 to 2 and byte 6 of a record, while level 2 clears bytes 0 to 2 and leaves
// byte 6 set. Level 4 and the values 0 and -1 change nothing.
TEST(PermissionSet, DocMdpLevels) {
  typedef std::array<uint8_t, 8> Record;
  const Record full{1, 1, 1, 1, 1, 1, 1, 1};
  const Record noChange = full;
  const Record level2{0, 0, 0, 1, 1, 1, 1, 1};
  const Record level1{0, 0, 0, 1, 1, 1, 0, 1};
  struct Case {
    int32_t level;
    Record document, annotations, forms;
  } cases[] = {
      {1, level1, level1, level1},
      {2, level2, level2, level2},
      {3, level2, noChange, level2},  // the annotation record keeps its flags
      {4, noChange, noChange, noChange},
      {0, noChange, noChange, noChange},
      {-1, noChange, noChange, noChange},
  };
  for (const Case& c : cases) {
    // Fresh records of ones for each level, because applyDocMdp writes through the pointers in set
    // and a zero from one case would otherwise carry into the next.
    Record records[3] = {full, full, full};
    uint8_t* const set[3] = {records[0].data(), records[1].data(), records[2].data()};
    PermissionSet::applyDocMdp(set, c.level);
    EXPECT_EQ(records[0], c.document) << c.level;
    EXPECT_EQ(records[1], c.annotations) << c.level;
    EXPECT_EQ(records[2], c.forms) << c.level;
  }
}

struct Sized : SizedPart {
  explicit Sized(uint32_t n) : bytes(n) {}
  uint32_t memorySize() const override { return bytes; }
  uint32_t bytes;
};

TEST(PageRecord, ChargedSize) {
  const Sized attachment(100), a(10), b(20);
  PageRecord bare{1000, nullptr, nullptr};
  EXPECT_EQ(PageRecord::chargedSize(bare), 1000u);
  PageRecord withAttachment{1000, &attachment, nullptr};
  EXPECT_EQ(PageRecord::chargedSize(withAttachment), 1100u);

  const PageContentPart unparsed{0, nullptr};
  // A content part with a null body still costs 6120, on top of the record's 1000 and the
  // attachment's 100.
  EXPECT_EQ(PageRecord::chargedSize(PageRecord{1000, &attachment, &unparsed}), 1100u + 6120u);
  const PageContentBody body{500, {&a, nullptr, &b}};
  const PageContentPart parsed{0, &body};
  // The body's own 500, then 6228 for the parsed part, then 10 + 20 from the listed parts; the
  // null entry between them adds nothing.
  EXPECT_EQ(PageRecord::chargedSize(PageRecord{1000, nullptr, &parsed}), 1000u + 500u + 6228u + 30u);
  const PageContentPart flagged{1, &body};  // a flagged part is not charged
  EXPECT_EQ(PageRecord::chargedSize(PageRecord{1000, nullptr, &flagged}), 1000u);
  const Sized huge(0xFFFFFFF0u);
  // 1000 + 0xFFFFFFF0 already passes 32 bits, so the sum sticks at the largest value.
  EXPECT_EQ(PageRecord::chargedSize(PageRecord{1000, &huge, &parsed}), 0xFFFFFFFFu);  // no wrap
}

}  // namespace
