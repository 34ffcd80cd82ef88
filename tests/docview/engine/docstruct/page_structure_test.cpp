// Page boxes, rotations, page indexes of page objects and annotation
// positions, read from small page trees in memory.
#include <gtest/gtest.h>

#include "docview/engine/store/store_fixture.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_count.h"
#include "engine/docstruct/page_index.h"
#include "engine/docstruct/page_tree.h"
#include "engine/store/pdf/access.h"

namespace {

using lumora::FixedRect;
using lumora::docstruct::PageAnnotations;
using lumora::docstruct::PageBoxes;
using lumora::docstruct::PageBoxList;
using lumora::docstruct::PageIndex;
using lumora::docstruct::PageTree;
using storetest::errorCode;

// Boxes are compared in 16.16 fixed point, where 65536 stands for 1.0. A 32-bit value of this kind
// ends just below 32768, so 612 * kOne = 40108032 fits, while a page side of 32768 units or more
// would overflow.
constexpr int32_t kOne = 65536;

// Object numbers follow from the position in the list: the first string is object 1, the second
// object 2 and so on. The strings refer to each other by these numbers, so putting one in the
// middle means renumbering each reference behind it. New objects are best added at the end.
std::string pdfOf(std::vector<std::string> objects) {
    storetest::PdfBuilder b;
    b.objects = std::move(objects);
    return b.build();
}

// gtest builds a new fixture for each test, so no engine state passes from one test to the next.
// Documents opened as locals in a test body are destroyed before engine_, which they are opened
// on.
class PageStructure : public ::testing::Test {
protected:
    storetest::Engine engine_;
};

// Object 3 is page 0, and the kids of object 8 are pages 1 to 4, so page n is object n + 3. Object
// 8 supplies the MediaBox [0 0 100 200] to the kids without their own, while object 3 finds none
// on the way up.
TEST_F(PageStructure, BoxesAndRotationsInheritedAndNormalised) {
    // 3: no boxes at all; 4: MediaBox reversed and Rotate -90; 5: CropBox
    // outside the MediaBox, Rotate 450; 6: Rotate 45; 7: Rotate 90.0.
    storetest::OpenDoc doc(engine_, pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 5 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 8 0 R /MediaBox [612 792 0 0] /Rotate -90 >>",
        "<< /Type /Page /Parent 8 0 R /CropBox [700 900 800 1000] /Rotate 450 >>",
        "<< /Type /Page /Parent 8 0 R /Rotate 45 >>",
        "<< /Type /Page /Parent 8 0 R /Rotate 90.0 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 /MediaBox [0 0 100 200] >>",
    }));
    FixedRect box;
    int32_t rotation = -1;
    // Page 0 falls back to 612 by 792. Page 1 has its corners put in order and -90 + 360 = 270.
    // Page 2 has a CropBox that misses the inherited MediaBox, which gives an empty box at the
    // CropBox's lower left corner (700, 900) and not an error, and 450 - 360 = 90.
    struct Case {
        int page;
        FixedRect box;
        int32_t rotation;
    } cases[] = {
        {0, {0, 0, 612 * kOne, 792 * kOne}, 0},
        {1, {0, 0, 612 * kOne, 792 * kOne}, 270},
        {2, {700 * kOne, 900 * kOne, 700 * kOne, 900 * kOne}, 90},
    };
    for (const Case& c : cases) {
        PageBoxes::pageBoxAndRotation(0, PageTree::pageObject(doc.get(), c.page), &box, &rotation);
        EXPECT_EQ(box.x0, c.box.x0) << c.page;
        EXPECT_EQ(box.y0, c.box.y0) << c.page;
        EXPECT_EQ(box.x1, c.box.x1) << c.page;
        EXPECT_EQ(box.y1, c.box.y1) << c.page;
        EXPECT_EQ(rotation, c.rotation) << c.page;
    }
    // These are objects 6 and 7. A Rotate of 45 is no multiple of 90, and 90.0 is refused because
    // it is a real number, even though its value would be a valid angle.
    for (int page : {3, 4})
        EXPECT_EQ(errorCode([&] {
                      PageBoxes::pageBoxAndRotation(0, PageTree::pageObject(doc.get(), page), &box, &rotation);
                  }),
                  lumora::kErrBadData);
}

// Slots are given out by Count, not by the pages met. Object 3 takes index 0, object 4 reserves 1
// to 3 through its Count of 3, and object 7 therefore lands on 0 + 1 + 3 = 4. Inside object 4,
// object 5 gets index 1, object 8 takes no slot, and object 6, which has no Type, counts as a page
// at index 2.
TEST_F(PageStructure, RangeWalksFillWhatTheTreeHas) {
    // The second subtree claims 3 pages but has 2; a kid of Type Other is
    // passed over.
    storetest::OpenDoc doc(engine_, pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 5 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 8 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 20 20] >>",
        "<< /Parent 4 0 R /MediaBox [0 0 30 30] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] >>",
        "<< /Type /Other >>",
    }));
    FixedRect boxes[6] = {};
    // No valid rotation is 7, so a 7 that is still there afterwards shows a slot the walk did not
    // write. Both arrays have one slot more than the 5 pages asked for, to catch a write past the
    // end.
    int32_t rotations[6] = {7, 7, 7, 7, 7, 7};
    PageBoxList list{0, boxes, rotations};
    PageBoxes::all(doc.get(), 5, list);
    EXPECT_EQ(boxes[0].x1, 10 * kOne);
    EXPECT_EQ(boxes[1].x1, 20 * kOne);
    EXPECT_EQ(boxes[2].x1, 30 * kOne);
    EXPECT_EQ(rotations[3], 7);  // index 3 belongs to the short subtree
    EXPECT_EQ(boxes[4].x1, 40 * kOne);
    EXPECT_EQ(rotations[5], 7);
    PageBoxes::all(doc.get(), 0, list);  // nothing to do
}

TEST_F(PageStructure, SharedOrLoopingSubtreesStopTheRangeWalk) {
    // Every level lists the next one twice, with counts that agree: a tree
    // of 2^30 pages in 32 objects.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    // Level 0 makes object 2 and level 29 makes object 31, each naming the object after it twice.
    // Counts halve on the way down, from 1 << 30 = 1073741824, which still fits in 32 bits, to 2
    // just above the single page, object 32.
    for (int level = 0; level < 30; ++level) {
        std::string next = std::to_string(3 + level) + " 0 R ";
        objects.push_back("<< /Type /Pages /Kids [" + next + next + "] /Count " +
                          std::to_string(1 << (30 - level)) + " >>");
    }
    objects.push_back("<< /Type /Page >>");
    storetest::OpenDoc doc(engine_, pdfOf(objects));
    std::vector<FixedRect> boxes(64);
    std::vector<int32_t> rotations(64);
    PageBoxList list{0, boxes.data(), rotations.data()};
    // Only 64 pages are asked for and the Counts are consistent, so neither the range nor a wrong
    // Count can explain the error. It has to come from the walk meeting the same nodes again.
    EXPECT_EQ(errorCode([&] { PageBoxes::all(doc.get(), 64, list); }), lumora::kErrBadData);
    // Object 3 is its own second kid. After page 4 the walk would enter object 3 again, and its
    // Count of 4 keeps promising more pages. The list from above is reused, as its 64 slots are
    // more than the 4 asked for.
    storetest::OpenDoc loop(engine_, pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 4 >>",
        "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 4 >>",
        "<< /Type /Page >>",
    }));
    EXPECT_EQ(errorCode([&] { PageBoxes::all(loop.get(), 4, list); }), lumora::kErrBadData);
}

TEST_F(PageStructure, PageIndexesOfPageObjects) {
    // Kid 5 has no Count and counts 1; kid 6 is of Type Other with Count 2.
    storetest::OpenDoc doc(engine_, pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R 7 0 R] /Count 5 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 8 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 4 0 R >>",
        "<< /Type /Other /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 4 0 R >>",
        "<< /Type /Page /Parent 2 0 R >>",
    }));
    EXPECT_EQ(PageIndex::ofReference(doc.get(), {3, 0}), 0);
    EXPECT_EQ(PageIndex::ofReference(doc.get(), {5, 0}), 1);
    EXPECT_EQ(PageIndex::ofReference(doc.get(), {8, 0}), 2);
    // The index is the sum of what stands before object 7 among the root's kids: 1 for object 3, 2
    // for object 4 and 2 for object 6. The Count of object 6 is added although its Type is Other.
    EXPECT_EQ(PageIndex::fromParents(doc.get(), {7, 0}), 5);
    EXPECT_EQ(PageIndex::locate(doc.get(), doc->loadObject(8, 0)), 2);
    // Object 9 names 2 as its Parent but is not among its Kids.
    EXPECT_EQ(errorCode([&] { PageIndex::fromParents(doc.get(), {9, 0}); }), lumora::kErrBadData);
    // locate starts from a loaded object and not from a reference, and has to refuse the same
    // stray page as fromParents does, instead of returning some index for it.
    EXPECT_EQ(errorCode([&] { PageIndex::locate(doc.get(), doc->loadObject(9, 0)); }),
              lumora::kErrBadData);
}

TEST_F(PageStructure, AnnotationPositions) {
    storetest::OpenDoc doc(engine_, pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /Annots [5 0 R << /Subtype /Square >> 6 0 R] >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Subtype /Text >>",
        "<< /Subtype /Link >>",
    }));
    lumora::pdf::ObjectHandle link = doc->loadObject(6, 0);
    EXPECT_EQ(PageAnnotations::find(link, doc.get(), 0), 2);
    EXPECT_EQ(PageAnnotations::find(link, doc.get(), 1), -1);
    lumora::pdf::DictionaryHandle page = PageTree::pageObject(doc.get(), 0);
    lumora::pdf::ArrayHandle annots = lumora::pdf::Dictionary::getRequiredArray(page, "Annots");
    // The Square annotation is written directly in the array and has no object number, so it can't
    // be loaded by number like the link. The handle has to come out of the Annots array itself for
    // find to recognise it.
    lumora::pdf::ObjectHandle square = lumora::pdf::Array::get(annots, 1);
    EXPECT_EQ(PageAnnotations::find(square, doc.get(), 0), 1);
    // The arguments are the page index and then the position in Annots. Taking out position 0
    // moves the later entries down by one, so the link goes from 2 to 1, and positions found
    // before a removal must not be used after it.
    PageAnnotations::removeAt(doc.get(), 0, 0);
    EXPECT_EQ(PageAnnotations::find(link, doc.get(), 0), 1);
    EXPECT_EQ(errorCode([&] { PageAnnotations::removeAt(doc.get(), 0, 5); }), lumora::kErrBadData);
    PageAnnotations::removeAt(doc.get(), 1, 0);  // no Annots: nothing happens
    // Removal only takes the entry out of the array. The Text annotation, object 5, can still be
    // loaded as a dictionary.
    EXPECT_EQ(doc->loadObject(5, 0).type(), lumora::pdf::kDictionary);
}

// checkedPageCount accepts a document with no pages, while requiredPageCount treats zero as bad
// data. The end position of an empty document is marked by page -1.
TEST_F(PageStructure, CountsAndTheEndPosition) {
    storetest::OpenDoc empty(engine_, pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [] /Count 0 >>"}));
    EXPECT_EQ(lumora::docstruct::checkedPageCount(empty.get()), 0);
    EXPECT_EQ(errorCode([&] { lumora::docstruct::requiredPageCount(empty.get()); }), lumora::kErrBadData);
    EXPECT_EQ(lumora::docstruct::documentEndPosition(empty.get()).page, -1);
    // Three objects can't hold 4 pages, so this Count is refused. The next document has the same
    // three objects and a Count of 3, which passes although only one page exists: the check is an
    // upper bound and does not count the pages.
    storetest::OpenDoc inflated(engine_, pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 4 >>",
                                               "<< /Type /Page /Parent 2 0 R >>"}));
    EXPECT_EQ(errorCode([&] { lumora::docstruct::checkedPageCount(inflated.get()); }), lumora::kErrBadData);
    storetest::OpenDoc fits(engine_, pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 3 >>",
                                           "<< /Type /Page /Parent 2 0 R >>"}));
    EXPECT_EQ(lumora::docstruct::requiredPageCount(fits.get()), 3);  // at most the objects in use
}

}  // namespace
