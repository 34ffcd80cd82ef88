// Comments found again from their annotation objects.
#include "docview/engine/store/store_fixture.h"
#include "host/comment_manager.h"
#include "host_fixture.h"

namespace {

// Builds two identical in-memory documents with a Text annotation as object 4 and an Ink
// annotation as object 5, then checks that a comment registered under one handle is found through
// another handle to the same object. A second test drives a document's error sink and the copy
// made from it.
std::string twoAnnotations() {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>", "<< /Subtype /Text >>",
                 "<< /Subtype /Ink >>"};
    return b.build();
}

TEST(CommentManager, FindsTheCommentOfTheSameObjectOfTheSameDocument) {
    storetest::Engine engine;
    storetest::OpenDoc one(engine, twoAnnotations());
    storetest::OpenDoc other(engine, twoAnnotations());
    pdfhost::PDFCommentManager manager(nullptr);
    // These addresses are markers with no Comment behind them, so the manager may store and
    // compare the pointers but must not read through them.
    qb::Comment* text = reinterpret_cast<qb::Comment*>(0x1000);
    qb::Comment* ink = reinterpret_cast<qb::Comment*>(0x2000);
    manager.addComment(0, text, one->loadObject(4, 0));
    manager.addComment(0, ink, one->loadObject(5, 0));
    lumora::pdf::ObjectHandle again = one->loadObject(5, 0);
    EXPECT_EQ(manager.getPDFComment(again, 0), ink);
    EXPECT_EQ(manager.getPDFComment(one->loadObject(4, 0), 0), text);
    // Object 5 exists in both documents, so a match on the object number alone would wrongly
    // return ink here.
    EXPECT_EQ(manager.getPDFComment(other->loadObject(5, 0), 0), nullptr);
    EXPECT_EQ(manager.getPDFComment(one->loadObject(3, 0), 0), nullptr);
    EXPECT_EQ(manager.getPDFComment(again, 1), nullptr);
    EXPECT_EQ(manager.getPDFComment(lumora::pdf::ObjectHandle(), 0), nullptr);
}

TEST(DocumentErrorSink, ReportsIntoItsDocument) {
    hosttest::EngineScope engine;
    hosttest::RecordingClient client;
    hosttest::OpenedDocument doc(&client);
    pdfhost::DocumentErrorSink* sink = doc->errorSink();
    EXPECT_TRUE(sink->name().equals("%3F"));
    sink->reportDocumentError(qb::String("E text"));
    sink->reportDocumentError(qb::String("E text"));
    sink->reportInternalError(qb::String("E other"));
    // The repeated document error adds no second listChanged, while the internal error reaches the
    // client as text.
    EXPECT_EQ(client.joined(), "listChanged\nerror E other\n");
    pdfhost::DocumentErrorSink* copy = sink->copy();
    copy->reportInternalError(qb::String("W copied"));
    delete copy;
    EXPECT_EQ(client.lines.back(), "error W copied");
}

}  // namespace
