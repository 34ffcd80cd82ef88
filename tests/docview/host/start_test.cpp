// What loading the library leaves behind, and memory trimming.
#include "host/host_start.h"
#include "host_fixture.h"

namespace {

TEST(HostStart, MetricsAreFilledAtLoad) {
    const pdfhost::StandardFontMetrics* m = pdfhost::standardFontMetrics();
    // The expected values are 16.16 fixed point: -23 is stored as -23 * 65536 = -1507328. Checking
    // the names at indices 0 and 13 pins the table order as well.
    EXPECT_STREQ(m[0].name, "Courier");
    EXPECT_EQ(m[0].values[0], -23 * 65536);
    EXPECT_EQ(m[6].values[2], 1116 * 65536);
    EXPECT_STREQ(m[13].name, "ZapfDingbats");
    EXPECT_EQ(m[13].values[3], 820 * 65536);
    EXPECT_EQ(m[12].values[4], 0);
    pdfhost::fillStandardFontMetrics();  // the guard keeps the table as it is
    EXPECT_EQ(m[8].values[5], -217 * 65536);
    EXPECT_FALSE(pdfhost::emptyObjectHandle().engaged());
}

TEST(HostStart, TrimmingToZeroEmptiesThePurgeableCaches) {
    hosttest::EngineScope engine;
    lumora::AppContext& context = lumora::AppContext::instance();
    EXPECT_EQ(context.heap.hardLimit, lumora::Heap().hardLimit);
    hosttest::TempDir dir;
    // There is no cross-reference table or startxref here, so opening depends on the objects being
    // found without one; the trailer still names the catalog.
    std::string pdf =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\ntrailer << /Root 1 0 R /Size 4 >>\n%%EOF\n";
    hosttest::writeFile(dir.at("a.pdf"), pdf);
    // Declared outside the block so that it outlives doc, which keeps working with its address.
    hosttest::RecordingClient client;
    {
        // The block destroys doc before the last trim. While it is open, the total is only
        // required not to grow; zero is expected once it has gone.
        hosttest::OpenedDocument doc(&client);
        doc.open(dir.at("a.pdf"));
        ASSERT_EQ(doc->getIntPageCount(), 1) << client.joined();
        uint32_t held = context.purgeList.chargedTotal;
        EXPECT_GT(held, 0u);
        pdfhost::trimEngineMemory(0);  // what the open document holds stays
        EXPECT_LE(context.purgeList.chargedTotal, held);
        EXPECT_TRUE(doc->getPageName(0).equals("1"));
    }
    pdfhost::trimEngineMemory(0);
    EXPECT_EQ(context.purgeList.chargedTotal, 0u);
}

}  // namespace
