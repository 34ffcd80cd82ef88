// Page tree: the descent to a page index through intermediate nodes, nodes
// that are neither, bad counts, and attributes inherited up the tree.
#include "engine/docstruct/page_tree.h"

#include "docview/engine/store/store_fixture.h"
#include "engine/store/pdf/access.h"

using namespace lumora;
using namespace lumora::docstruct;
using storetest::Engine;
using storetest::errorCode;
using storetest::OpenDoc;
using storetest::PdfBuilder;

namespace {

// Objects: 1 catalog, 2 root, then the given nodes.
std::string tree(const std::string& rootKids, int32_t count, const std::vector<std::string>& nodes) {
  PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(count) +
                   " /Rotate 90 /Resources << /R 1 >> >>"};
  for (const std::string& n : nodes) b.objects.push_back(n);
  return b.build();
}

int32_t objectOf(OpenDoc& doc, int32_t index) { return PageTree::pageReference(doc.get(), index).number; }

TEST(PageTree, DescentCountsPagesAndIntermediateNodes) {
  Engine e;
  // 3: intermediate without Type but with Count; 4: neither (skipped);
  // 5, 6: pages (6 has no Type and no Count); 7, 8: pages under 3.
  OpenDoc doc(e, tree("3 0 R 4 0 R 5 0 R 6 0 R", 4,
                      {"<< /Kids [7 0 R 8 0 R] /Count 2 /Parent 2 0 R >>", "<< /Type /Other >>",
                       "<< /Type /Page /Parent 2 0 R >>", "<< /Parent 2 0 R >>",
                       "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R /Rotate 180 >>"}));
  EXPECT_EQ(objectOf(doc, 0), 7);
  EXPECT_EQ(objectOf(doc, 1), 8);
  EXPECT_EQ(objectOf(doc, 2), 5);
  EXPECT_EQ(objectOf(doc, 3), 6);
  EXPECT_EQ(errorCode([&] { objectOf(doc, 4); }), 2);
  EXPECT_EQ(errorCode([&] { PageTree::pageObject(doc.get(), -1); }), 2);
  // Inherited: from the page itself, from the root two levels up, or absent.
  pdf::DictionaryHandle page = PageTree::pageObject(doc.get(), 1);
  EXPECT_EQ(PageTree::inheritedAttribute(page, "Rotate").value->i, 180);
  EXPECT_EQ(PageTree::inheritedAttribute(PageTree::pageObject(doc.get(), 0), "Rotate").value->i, 90);
  EXPECT_EQ(PageTree::inheritedAttribute(page, "Resources").type(), pdf::kDictionary);
  EXPECT_TRUE(PageTree::inheritedAttribute(page, "CropBox").isNull());
}

TEST(PageTree, MalformedTrees) {
  Engine e;
  struct Case {
    std::string kids;
    std::vector<std::string> nodes;
  } cases[] = {
      {"3 0 R", {"<< /Type /Pages /Kids 5 /Count 1 >>"}},     // Kids not an array
      {"3", {}},                                              // a kid that is no reference
      {"3 0 R", {"(string)"}},                                // a kid that is no dictionary
      {"3 0 R", {"<< /Type /Pages /Kids [] /Count 1.5 >>"}},  // Count not an integer
      {"3 0 R", {"<< /Type 7 >>"}},                           // Type not a name
      {"3 0 R", {"<< /Type /Pages /Kids [] /Count 3 >>"}},    // Count beyond the real pages
  };
  for (const Case& c : cases) {
    OpenDoc doc(e, tree(c.kids, 1, c.nodes));
    EXPECT_EQ(errorCode([&] { objectOf(doc, 0); }), 2) << c.kids;
  }
  // A Kids cycle ends with too little stack, not a crash.
  OpenDoc cycle(e, tree("3 0 R", 1, {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}));
  EXPECT_EQ(errorCode([&] { objectOf(cycle, 0); }), 4);
}

}  // namespace
