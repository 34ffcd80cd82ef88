// File streams, folder listings, MIME types and the partition file
// operations on real files, folders and symbolic links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/platform/file_ops.h"
#include "base/platform/partition.h"
#include "support.h"

using qbtest::Recorder;
using qbtest::qs;
using qbtest::TempDir;
using qbtest::text;

namespace {

qbio::Partition* zero() { return qbio::FileSystemDevice::instance().getPartition(0); }

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

qbio::Stream* memory(const std::string& bytes) {
    return qbio::MemoryStream::create(qb::String("x/y"), qb::Data(bytes.data(), static_cast<uint32_t>(bytes.size())),
                                      nullptr, nullptr);
}

// A source that fails part-way: some bytes, an error, then the final empty
// delivery, as a file stream does on a read error.
class FailingStream : public qbio::Stream {
public:
    void release() override { delete this; }
    void setReceiver(qbio::StreamReceiver* r) override { r_ = r; }
    uint32_t getCapabilities() override { return 3; }
    void requestInfo() override {}
    void requestBytes(uint32_t, uint32_t) override {
        qbio::StreamReceiver* r = r_;
        r->bytesReady(0, qb::Data("partial", 7), false);
        r->reportError(qb::String("E_IO_READ"));
        r->bytesReady(7, qb::Data(), true);
    }
    void reportError(const qb::String&) override {}
    qbio::StreamReceiver* r_ = nullptr;
};

}  // namespace

TEST(QbioFileStream, DeliversBlocksOf4096WithTheEndFlag) {
    TempDir dir;
    std::string bytes = pattern(10000);
    qbtest::writeFile(dir.file("doc.PDF"), bytes);
    Recorder r;
    qbio::Stream* s = zero()->openStream(qs(dir.url("doc.PDF")), &r, 0);
    ASSERT_NE(s, nullptr);
    s->requestInfo();
    EXPECT_EQ(r.totalLength, 10000u);
    EXPECT_EQ(r.contentType, "application/pdf");
    EXPECT_EQ(s->getCapabilities(), 3u);
    EXPECT_EQ(s->getLength(), 10000u);
    s->requestBytes(0, 0x7FFFFFFF);
    ASSERT_EQ(r.deliveries.size(), 3u);
    uint32_t sizes[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.deliveries[i].bytes.size(), sizes[i]);
        EXPECT_EQ(r.deliveries[i].offset, i * 4096u);
        EXPECT_EQ(r.deliveries[i].end, i == 2);
    }
    EXPECT_EQ(r.joined(), bytes);

    // A request that ends on a block boundary before the end: no end flag.
    r.deliveries.clear();
    s->requestBytes(0, 8192);
    ASSERT_EQ(r.deliveries.size(), 2u);
    EXPECT_FALSE(r.deliveries[1].end);
    // Past the end: one empty delivery with the end flag.
    r.deliveries.clear();
    s->requestBytes(20000, 10);
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_TRUE(r.deliveries[0].end);
    EXPECT_EQ(r.deliveries[0].bytes, "");
    EXPECT_TRUE(r.errors.empty());
    // Released inside a delivery: the stream stops and goes away.
    r.deliveries.clear();
    r.releaseOnDelivery = s;
    s->requestBytes(0, 0x7FFFFFFF);
    EXPECT_EQ(r.deliveries.size(), 1u);
}

TEST(QbioFileStream, OpeningFailuresReachTheReceiver) {
    TempDir dir;
    struct {
        std::string url;
        const char* error;
    } cases[] = {
        {dir.url("missing.pdf"), "E_IO_CANNOT_OPEN"},
        {"http://example.com/a.pdf", "E_IO_UNSUPPORTED_URL"},
        {"FILE:///etc/hostname", "E_IO_UNSUPPORTED_URL"},
    };
    for (auto& c : cases) {
        Recorder r;
        EXPECT_EQ(zero()->openStream(qs(c.url), &r, 0), nullptr) << c.url;
        EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.url;
        EXPECT_EQ(zero()->openStream(qs(c.url), nullptr, 0), nullptr);
    }
    // A named pipe would block the opener: only regular files are read.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Recorder r;
    EXPECT_EQ(zero()->openStream(qs(dir.url("pipe")), &r, 0), nullptr);
    EXPECT_EQ(r.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"});
}

TEST(QbioFileStream, ReadAllAndPercentEncodedNames) {
    TempDir dir;
    qbtest::writeFile(dir.file("a b#.txt"), "spaced");
    EXPECT_EQ(text(qbio::readAll(zero()->openStream(qs(dir.url("a%20b%23.txt")), nullptr, 0))), "spaced");
    qbtest::writeFile(dir.file("empty.txt"), "");
    qbio::CollectingReceiver c;
    qbio::Stream* s = zero()->openStream(qs(dir.url("empty.txt")), &c, 0);
    ASSERT_NE(s, nullptr);
    s->requestInfo();
    s->requestBytes(0, 0x7FFFFFFF);
    EXPECT_FALSE(c.result().isNull());
    s->release();
}

TEST(QbioMimeTypes, ByLowerCasedExtension) {
    struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"report.PDF", "application/pdf"}, {"a.b.Jpeg", "image/jpeg"},   {"x.jpg", "image/jpeg"},
        {"page.xhtml", "application/xhtml+xml"}, {"book.epub", "application/epub+zip"},
        {"i.SVG", "image/svg+xml"},        {"i.png", "image/png"},       {"i.gif", "image/gif"},
        {"index.html", "text/html"},       {"index.htm", "application/octet-stream"},
        {"README", "application/octet-stream"}, {"dir.pdf/README", "application/octet-stream"},
        {"dir.v1/png", "application/octet-stream"}, {"trailing.", "application/octet-stream"},
    };
    for (auto& c : cases) EXPECT_EQ(std::string(qbio::mimeTypeForPath(c.path).data()), c.type) << c.path;
    EXPECT_EQ(std::string(qbio::mimeTypeForPath("folder.gif/x").data()), "application/octet-stream");
}

TEST(QbioFolders, ListingNamesEachEntryWithItsType) {
    TempDir dir;
    qbtest::writeFile(dir.file("a.pdf"), "x");
    mkdir(dir.file("sub").c_str(), 0755);
    mkdir(dir.file("empty").c_str(), 0755);
    qbtest::writeFile(dir.file(".hidden.png"), "x");
    qbtest::writeFile(dir.file("..odd"), "x");
    ASSERT_EQ(symlink("sub", dir.file("link.gif").c_str()), 0);

    Recorder r;
    qbio::Stream* s = zero()->openStream(qs(dir.url()), &r, 0);
    ASSERT_NE(s, nullptr);
    s->requestInfo();
    s->requestBytes(0, 0x7FFFFFFF);
    s->release();
    EXPECT_EQ(r.contentType, "application/x-folder");
    std::vector<std::string> lines;
    std::string all = r.joined(), line;
    for (char ch : all) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    EXPECT_EQ(line, "");
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {".hidden.png image/png", "a.pdf application/pdf",
                                         "empty application/x-folder", "link.gif image/gif",
                                         "sub application/x-folder"};
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(text(qbio::listFolder(qs(dir.url("empty")))), "");
    EXPECT_FALSE(qbio::listFolder(qs(dir.url("empty"))).isEmpty());
    EXPECT_TRUE(qbio::listFolder(qb::String("http://x/")).isEmpty());
    EXPECT_TRUE(qbio::isFolder(qs(dir.url("sub"))));
    EXPECT_FALSE(qbio::isFolder(qs(dir.url("a.pdf"))));
}

TEST(QbioWriteFile, CreatesMissingFoldersAndReplacesWhole) {
    TempDir dir;
    std::string bytes = pattern(9000);
    Recorder l;
    zero()->writeFile(qs(dir.url("x/y/z/out.bin")), memory(bytes), &l);
    EXPECT_EQ(qbtest::readFile(dir.file("x/y/z/out.bin")), bytes);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.doneTokens, std::vector<void*>{zero()});

    // Overwriting keeps the file's mode and leaves no temporary behind.
    chmod(dir.file("x/y/z/out.bin").c_str(), 0640);
    Recorder l2;
    zero()->writeFile(qs(dir.url("x/y/z/out.bin")), memory("short"), &l2);
    EXPECT_EQ(qbtest::readFile(dir.file("x/y/z/out.bin")), "short");
    struct stat st;
    ASSERT_EQ(stat(dir.file("x/y/z/out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(text(qbio::listFolder(qs(dir.url("x/y/z")))), "out.bin application/octet-stream\n");

    // A file stream as the source copies a file.
    Recorder l3;
    zero()->writeFile(qs(dir.url("copy.bin")), zero()->openStream(qs(dir.url("x/y/z/out.bin")), nullptr, 0), &l3);
    EXPECT_EQ(qbtest::readFile(dir.file("copy.bin")), "short");
    EXPECT_EQ(l3.doneTokens.size(), 1u);
}

TEST(QbioWriteFile, AFailedCopyKeepsTheOldContent) {
    TempDir dir;
    qbtest::writeFile(dir.file("keep.txt"), "old content");
    Recorder l;
    zero()->writeFile(qs(dir.url("keep.txt")), new FailingStream, &l);
    EXPECT_EQ(qbtest::readFile(dir.file("keep.txt")), "old content");
    EXPECT_EQ(l.errors, std::vector<std::string>{"E_IO_READ"});
    EXPECT_EQ(l.doneTokens.size(), 1u);
    EXPECT_EQ(text(qbio::listFolder(qs(dir.url()))), "keep.txt application/octet-stream\n");

    // Failures to open the target, and an unsupported URL.
    mkdir(dir.file("ro").c_str(), 0555);
    struct {
        std::string url;
        const char* error;
    } cases[] = {{dir.url("ro/new.txt"), "E_IO_CANNOT_OPEN"},
                 {dir.url("ro"), "E_IO_CANNOT_OPEN"},
                 {dir.url("newdir/"), "E_IO_CANNOT_OPEN"},
                 {"ftp://host/x", "E_IO_UNSUPPORTED_URL"}};
    for (auto& c : cases) {
        if (geteuid() == 0 && c.url == dir.url("ro/new.txt")) continue;  // root writes anyway
        Recorder f;
        zero()->writeFile(qs(c.url), memory("abc"), &f);
        EXPECT_EQ(f.errors, std::vector<std::string>{c.error}) << c.url;
        EXPECT_EQ(f.doneTokens.size(), 1u) << c.url;
    }
    EXPECT_FALSE(qbtest::exists(dir.file("ro/new.txt")));
}

TEST(QbioCreateUniqueFile, NumbersTakenNames) {
    TempDir dir;
    qbtest::writeFile(dir.file("note"), "1");
    qbtest::writeFile(dir.file("note-1"), "2");
    Recorder l;
    l.recordIsNewFile = true;
    zero()->createUniqueFile(qs(dir.url("note")), qb::String(), &l);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.doneURL, dir.url("note-2"));
    EXPECT_TRUE(qbtest::exists(dir.file("note-2")));
    EXPECT_EQ(qbtest::readFile(dir.file("note")), "1");

    Recorder s;
    s.recordIsNewFile = true;
    zero()->createUniqueFile(qs(dir.url("deep/er/doc")), qb::String(".pdf"), &s);
    EXPECT_EQ(s.doneURL, dir.url("deep/er/doc.pdf"));
    zero()->createUniqueFile(qs(dir.url("deep/er/doc")), qb::String(".pdf"), &s);
    EXPECT_EQ(s.doneURL, dir.url("deep/er/doc-1.pdf"));

    Recorder bad;
    bad.recordIsNewFile = true;
    zero()->createUniqueFile(qb::String("mem://x"), qb::String(), &bad);
    EXPECT_EQ(bad.errors, std::vector<std::string>{"E_IO_UNSUPPORTED_URL"});
    EXPECT_EQ(bad.doneURL, "");
    EXPECT_EQ(bad.doneTokens.size(), 1u);
}

TEST(QbioRemoveFile, ReportsTheErrorNumberAndAlwaysEnds) {
    TempDir dir;
    qbtest::writeFile(dir.file("gone.txt"), "x");
    Recorder l;
    zero()->removeFile(qs(dir.url("gone.txt")), &l);
    EXPECT_FALSE(qbtest::exists(dir.file("gone.txt")));
    EXPECT_TRUE(l.errors.empty());
    zero()->removeFile(qs(dir.url("gone.txt")), &l);
    EXPECT_EQ(l.errors, std::vector<std::string>{"E_IO_CANNOT_REMOVE " + std::to_string(ENOENT)});
    EXPECT_EQ(l.doneTokens, (std::vector<void*>{zero(), zero()}));
    mkdir(dir.file("d").c_str(), 0755);
    Recorder d;
    zero()->removeFile(qs(dir.url("d")), &d);
    EXPECT_FALSE(qbtest::exists(dir.file("d")));
}

// A partition whose root is a folder of its own: nothing may leave it.
class QbioConfinement : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.file("root");
        mkdir(root.c_str(), 0755);
        mkdir((root + "/sub").c_str(), 0755);
        mkdir(dir.file("rootx").c_str(), 0755);
        qbtest::writeFile(dir.file("secret.txt"), "secret");
        qbtest::writeFile(dir.file("rootx/secret.txt"), "secret");
        qbtest::writeFile(root + "/in.txt", "inside");
        ASSERT_EQ(symlink(dir.path().c_str(), (root + "/out").c_str()), 0);
        ASSERT_EQ(symlink("../secret.txt", (root + "/leak.txt").c_str()), 0);
        ASSERT_EQ(symlink("sub", (root + "/alias").c_str()), 0);
        ASSERT_EQ(qbio::PartitionRegistry::mount(qs("file://" + root), qb::String("t"), qb::String("t")), 1);
        qbio::FileSystemDevice& d = qbio::FileSystemDevice::instance();
        card = d.getPartition(d.partitionCount() - 1);
    }
    void TearDown() override { qbio::PartitionRegistry::unmount(qs("file://" + root)); }

    std::vector<std::string> escapes() const {
        std::string r = "file://" + root;
        return {r + "/../secret.txt",          r + "/%2e%2e/secret.txt",   r + "/sub/%2E%2E/%2e./secret.txt",
                r + "/out/secret.txt",         r + "/alias/../../secret.txt", r + "x/secret.txt",
                r + "/sub/..%2f..%2fsecret.txt", "file://" + dir.file("secret.txt"),
                r + "/in.txt%00.pdf"};
    }
    bool untouched() const {
        return qbtest::readFile(dir.file("secret.txt")) == "secret" &&
               qbtest::readFile(dir.file("rootx/secret.txt")) == "secret" &&
               qbtest::readFile(root + "/in.txt") == "inside";
    }

    TempDir dir;
    std::string root;
    qbio::Partition* card = nullptr;
};

TEST_F(QbioConfinement, ReadsInsideTheRootOnly) {
    for (const std::string& url : escapes()) {
        Recorder r;
        EXPECT_EQ(card->openStream(qs(url), &r, 0), nullptr) << url;
        EXPECT_EQ(r.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"}) << url;
    }
    Recorder leak;
    EXPECT_EQ(card->openStream(qs("file://" + root + "/leak.txt"), &leak, 0), nullptr);
    std::string r = "file://" + root;
    EXPECT_EQ(text(qbio::readAll(card->openStream(qs(r + "/sub/../in.txt"), nullptr, 0))), "inside");
    qbtest::writeFile(root + "/sub/s.txt", "via alias");
    EXPECT_EQ(text(qbio::readAll(card->openStream(qs(r + "/alias/s.txt"), nullptr, 0))), "via alias");
    qbio::Stream* listing = card->openStream(qs(r), nullptr, 0);  // the root's own listing
    ASSERT_NE(listing, nullptr);
    listing->release();
}

TEST_F(QbioConfinement, WritesAndCreationsInsideTheRootOnly) {
    for (const std::string& url : escapes()) {
        Recorder l;
        card->writeFile(qs(url), memory("overwritten"), &l);
        EXPECT_EQ(l.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"}) << url;
        EXPECT_EQ(l.doneTokens.size(), 1u);
        Recorder u;
        u.recordIsNewFile = true;
        card->createUniqueFile(qs(url), qb::String(), &u);
        EXPECT_EQ(u.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"}) << url;
        EXPECT_EQ(u.doneURL, "");
    }
    Recorder escape;
    card->writeFile(qs("file://" + root + "/out/new/file.txt"), memory("x"), &escape);
    EXPECT_FALSE(qbtest::exists(dir.file("new")));
    Recorder suffix;
    card->createUniqueFile(qs("file://" + root + "/n"), qb::String("/../../made"), &suffix);
    EXPECT_EQ(suffix.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"});
    EXPECT_FALSE(qbtest::exists(dir.file("made")));
    EXPECT_TRUE(untouched());
    // Writing over a link inside the root replaces the link, not its target.
    Recorder over;
    card->writeFile(qs("file://" + root + "/leak.txt"), memory("new"), &over);
    EXPECT_TRUE(over.errors.empty());
    EXPECT_EQ(qbtest::readFile(root + "/leak.txt"), "new");
    EXPECT_TRUE(untouched());
}

TEST_F(QbioConfinement, RemovalsInsideTheRootOnly) {
    for (const std::string& url : escapes()) {
        Recorder l;
        card->removeFile(qs(url), &l);
        EXPECT_EQ(l.errors, std::vector<std::string>{"E_IO_CANNOT_REMOVE " + std::to_string(EACCES)}) << url;
        EXPECT_EQ(l.doneTokens.size(), 1u);
    }
    EXPECT_TRUE(untouched());
    // Removing a link inside removes the link only.
    Recorder l;
    card->removeFile(qs("file://" + root + "/leak.txt"), &l);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_FALSE(qbtest::exists(root + "/leak.txt"));
    EXPECT_TRUE(untouched());
}
