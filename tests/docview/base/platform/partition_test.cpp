// Partition 0 from the environment, partition lookup, mounting and the
// document-provider registry.
#include <gtest/gtest.h>

#include "base/platform/partition.h"
#include "support.h"

using qbtest::text;

TEST(QbioPartitions, PartitionZeroFollowsHomeAndFolderVariables) {
    // Partition 0 as this process sees it: HOME points at a temporary folder and both folder
    // variables are cleared, so the root is the whole file system and the document folder hangs
    // below HOME.
    qbio::Partition* p = qbio::FileSystemDevice::instance().getPartition(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p->getRootURL()), "file:///");
    EXPECT_EQ(text(p->getDocumentFolderURL()), "file://" + qbtest::testHome() + "/Documents/Shelfbook");
    EXPECT_EQ(text(p->getType()), "Fixed");
    EXPECT_EQ(text(p->getName()), "");
    // query answers to the exact interface name with the object itself; a name the object does not
    // carry gives null.
    EXPECT_EQ(p->query("qbio::Partition"), p);
    EXPECT_EQ(p->query("qbio::Device"), nullptr);

    // These results come from child processes, because the device in this process has already
    // fixed its partition 0. Check ok first: the strings stay empty when the child failed.
    const qbtest::ChildPartition& vars = qbtest::partitionWithFolderVariables();
    ASSERT_TRUE(vars.ok);
    EXPECT_EQ(vars.rootURL, "file://" + qbtest::testHome() + "/r");
    // The variable holds "~/my docs": the tilde becomes HOME and the space is escaped as %20 in
    // the URL.
    EXPECT_EQ(vars.documentFolderURL, "file://" + qbtest::testHome() + "/my%20docs");
    // Partition roots own whole path segments, not text prefixes.
    EXPECT_EQ(vars.matches, "000--");
    const qbtest::ChildPartition& noHome = qbtest::partitionWithoutHome();
    ASSERT_TRUE(noHome.ok);
    EXPECT_EQ(noHome.documentFolderURL, "file://./Documents/Shelfbook");
}

TEST(QbioPartitions, FindPartitionMatchesWholeSegments) {
    qbio::Partition* zero = qbio::FileSystemDevice::instance().getPartition(0);
    EXPECT_EQ(qbio::findPartition(qb::String("file:///any/where.pdf")), zero);
    // No partition root begins this URL, so the lookup ends with null instead of falling back to
    // partition 0.
    EXPECT_EQ(qbio::findPartition(qb::String("http://host/x.pdf")), nullptr);
    EXPECT_EQ(qbio::findPartition(qbtest::qs("file://" + qbtest::testHome() + "/Documents/a.pdf")), zero);

    ASSERT_EQ(qbio::PartitionRegistry::mount(qb::String("file:///media/card"), qb::String("Card"),
                                             qb::String("Removable")),
              1);
    ASSERT_NE(qbio::FileSystemDevice::instance().getPartition(1), nullptr);
    // Partition 0 comes first within the device and its root "file:///"
    // begins every local URL.
    EXPECT_EQ(qbio::findPartition(qb::String("file:///media/card/a.pdf")), zero);
    // The device is shared by the tests in this process. The mount has to be undone here, since
    // the event test below expects to start with partition 0 alone.
    EXPECT_EQ(qbio::PartitionRegistry::unmount(qb::String("file:///media/card")), 1);
}

namespace {

// Turns each callback into one line of text, so that order and arguments can be compared in one
// go. Additions log the document folder and removals the root, which covers both URLs of a mounted
// partition.
struct EventLog : qbio::PartitionListener {
    int deviceChanged(uint32_t p, uint32_t d) override {
        events.push_back("changed " + std::to_string(p) + " " + std::to_string(d));
        return 1;
    }
    int partitionAdded(uint32_t p, uint32_t d, uint32_t i, qbio::Partition* x) override {
        events.push_back("added " + std::to_string(p) + " " + std::to_string(d) + " " + std::to_string(i) +
                         " " + text(x->getDocumentFolderURL()));
        return 1;
    }
    // The partition is read inside the callback, so it must still be alive while listeners hear of
    // its removal.
    int partitionRemoved(uint32_t p, uint32_t d, uint32_t i, qbio::Partition* x) override {
        events.push_back("removed " + std::to_string(p) + " " + std::to_string(d) + " " + std::to_string(i) +
                         " " + text(x->getRootURL()));
        return 1;
    }
    std::vector<std::string> events;
};

}  // namespace

TEST(QbioPartitions, MountingRaisesEventsAndRenumbers) {
    EventLog log;
    qbio::PartitionRegistry::addListener(&log);
    qbio::PartitionProvider* primary = qbio::PartitionRegistry::getProvider(0);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(text(primary->getIdentifier()), "primary");
    EXPECT_EQ(primary->getDevice(1), nullptr);
    // A URL that is not a file URL is refused with 0, and no event is raised.
    EXPECT_EQ(qbio::PartitionRegistry::mount(qb::String("http://x/"), qb::String("n"), qb::String("t")), 0);
    // Mounting a root that is already there reports 1 but adds no partition and raises no event,
    // as the count and the log show.
    EXPECT_EQ(qbio::PartitionRegistry::mount(qb::String("file:///"), qb::String("n"), qb::String("t")), 1);
    EXPECT_EQ(qbio::FileSystemDevice::instance().partitionCount(), 1u);  // partition 0's root again

    qbio::PartitionRegistry::mount(qb::String("file:///m1"), qb::String("a"), qb::String("t"));
    qbio::PartitionRegistry::mount(qb::String("file:///m2"), qb::String("b"), qb::String("t"));
    EXPECT_EQ(qbio::PartitionRegistry::unmount(qb::String("file:///m1")), 1);
    EXPECT_EQ(qbio::PartitionRegistry::unmount(qb::String("file:///m1")), 0);
    EXPECT_EQ(qbio::PartitionRegistry::unmount(qb::String("file:///")), 0);  // partition 0 stays
    // With m1 gone, m2 moves down from index 2 to index 1; an index kept across an unmount may
    // therefore name another partition.
    qbio::Partition* m2 = qbio::FileSystemDevice::instance().getPartition(1);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->getIndex(), 1u);
    EXPECT_EQ(text(m2->getRootURL()), "file:///m2");
    qbio::FileSystemDevice::instance().notifyChanged();
    EXPECT_EQ(qbio::PartitionRegistry::unmount(qb::String("file:///m2")), 1);
    // The log lives on the stack, so it has to leave the registry before the test returns.
    qbio::PartitionRegistry::removeListener(&log);

    // m2 is added as 2 but removed as 1 because of the renumbering in between. The refused and
    // repeated calls leave no line.
    std::vector<std::string> expected = {
        "added 0 0 1 file:///m1/Shelfbook", "added 0 0 2 file:///m2/Shelfbook",
        "removed 0 0 1 file:///m1", "changed 0 0", "removed 0 0 1 file:///m2"};
    EXPECT_EQ(log.events, expected);
}

