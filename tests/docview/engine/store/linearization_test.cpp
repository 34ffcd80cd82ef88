// Linearized files written by qpdf, read through a source that serves only
// the byte ranges the document announced: pages load from the hint-table
// ranges alone, the tables agree with qpdf's own listing, and damaged
// linearization data falls back to reading the whole file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/dataio/block.h"
#include "engine/store/dataio/byte_range_set.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "store_fixture.h"
#include "tests/docview/engine/store/io_support.h"

using namespace lumora;
using namespace lumora::pdf;
using data::ByteRange;
using data::ByteRangeSet;
using storetest::Engine;
using storetest::errorCode;

namespace {

using storetest::readFile;

// Builds a small PDF, has qpdf linearize it, and opens the results through a source that logs what
// the document announces and what it reads. RangeDoc ties the engine, the source and the document
// together, while loadPageThroughHints announces a page's ranges, walks the page with PageLoader
// and then expects the source's outside list to be empty. The source's lists grow over the life of
// one document, so the helpers clear outside after checking it. The damage tests patch the bytes
// without moving later objects, so that only the intended value is wrong.
typedef std::vector<std::pair<int32_t, int32_t>> Ranges;

// Copies the set into half-open {start, end} pairs that no longer depend on it. The iteration
// continues from the start of the range just read; when first finds none, the list is empty.
Ranges contents(const ByteRangeSet& s) {
  Ranges out;
  ByteRange r;
  for (bool ok = s.first(&r); ok; ok = s.next(r.start, &r)) out.push_back({r.start, r.end});
  return out;
}

// The exit status is dropped and a failed popen gives "", so a failing qpdf call shows only
// through a missing output file or empty text.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The shell returns a nonzero status when it cannot find the program, so a missing qpdf and a
// failing one both count as absent.
bool haveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// A source that serves only bytes inside the ranges handed to prefetchHint,
// in blocks of at most 64 bytes that never leave a range. A read elsewhere
// is recorded and served so that the test can report all of them.
class RangeRequestSource final : public dataio::RandomAccessSource {
 public:
  RangeRequestSource(Heap* heap, const std::string& bytes) : RandomAccessSource(heap), bytes_(bytes) {
    // Marks the source as one that wants ranges announced. A linearized file in a source without
    // this need is opened from its end, and its linearization stays disengaged.
    needsRangeRequests = 1;
  }
  dataio::BlockRef getBlockAt(int32_t offset) override {
    if (offset < 0) throwRuntimeError(kErrOverflow);
    int32_t len = length();
    // Reading at or past the end is not an error: an empty block stands for the end of the data,
    // as decodeStream also takes it.
    if (offset >= len) return dataio::makeEmptyBlock(heap());
    // Counts only requests that start exactly at the watched offset; a block that begins earlier
    // and runs over it is not counted.
    if (offset == watched) ++watchedReads;
    int32_t end = std::min(offset + 64, len);
    // The first announced range that holds the offset decides where the block is cut. With {0,
    // 1024} announced and a longer file, a read at 1000 would reach 1064 but ends at 1024, so
    // bytes nobody announced are not handed out unnoticed.
    auto it = std::find_if(allowed.begin(), allowed.end(),
                           [&](const std::pair<int32_t, int32_t>& r) { return r.first <= offset && offset < r.second; });
    if (it != allowed.end()) {
      end = std::min(end, it->second);
    } else {
      outside.push_back(offset);
      // A stray read gets a single byte, so a reader that goes on outside the ranges has to ask
      // again and leaves an entry for each offset it asks for.
      end = offset + 1;
    }
    // The block is built on a pointer into bytes_, which must therefore stay unchanged while the
    // source is in use.
    return dataio::BlockRef(heap()->create<dataio::SliceBlock>(
                                reinterpret_cast<const uint8_t*>(bytes_.data()) + offset,
                                static_cast<uint32_t>(end - offset)),
                            heap());
  }
  int32_t length() override { return static_cast<int32_t>(bytes_.size()); }
  uint32_t memoryUsed() const override { return 64; }
  // Keeps the announcement twice: as its own entry in hints, so tests can check the number and
  // order of calls, and merged into allowed, which decides what may be read.
  void prefetchHint(const ByteRangeSet& ranges) override {
    Ranges r = contents(ranges);
    hints.push_back(r);
    allowed.insert(allowed.end(), r.begin(), r.end());
  }

  // Half-open ranges, possibly overlapping or repeated. Nothing is removed, so a range announced
  // once stays readable for the life of the source.
  Ranges allowed;
  std::vector<Ranges> hints;
  // Start offsets of reads outside the announced ranges, in order and with duplicates. A test has
  // to clear it before the phase it wants to judge.
  std::vector<int32_t> outside;
  // The initial -1 matches no request, because negative offsets throw before the comparison.
  int32_t watched = -1;  // offset whose block requests are counted
  int watchedReads = 0;

 private:
  std::string bytes_;
};

// A document over a range-request source (or a plain memory source).
struct RangeDoc {
  // Declared first so that it is destroyed last: the destructor body still needs its heap to
  // destroy the document set.
  Engine e;
  // Stays null when the document is built with ranges set to false, so the helpers that look at
  // source->outside need a document made with the default.
  RangeRequestSource* source = nullptr;
  DocumentCacheSet* set = nullptr;
  // Creating the set already opens the document, so hints and outside may hold entries as soon as
  // the constructor returns.
  explicit RangeDoc(const std::string& bytes, bool ranges = true) {
    dataio::RandomAccessSourceRef ref;
    if (ranges) {
      source = e.heap()->create<RangeRequestSource>(e.heap(), bytes);
      ref = dataio::RandomAccessSourceRef(source, e.heap());
    } else {
      ref = e.memory(bytes);
    }
    set = DocumentCacheSet::create(ref);
  }
  ~RangeDoc() { DocumentCacheSet::destroy(e.heap(), set); }
  Document* doc() const { return set->document; }
  MemoryContext& arena() { return e.scope.record()->arena; }
};

// Pulls decoded blocks until one of length zero marks the end. The handle has to be a stream;
// PageLoader checks that before calling.
std::string decodeStream(const ObjectHandle& h) {
  dataio::BlockSourceRef src = Stream::openDecoded(h, false, nullptr);
  std::string out;
  for (;;) {
    dataio::BlockRef b = src->getNextBlock();
    if (b->length == 0) return out;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
}

// Loads a page object and everything it names except its parent, decoding
// every stream; returns the decoded stream data.
struct PageLoader {
  Document* doc;
  // Object numbers already visited, without their generations. This ends reference cycles and
  // keeps an object named twice, such as a shared font, from being loaded again.
  std::set<int32_t> seen;
  std::string data;

  // The page's number goes into seen before the walk, so an object that refers back to the page
  // does not load it a second time.
  void load(int32_t number) {
    seen.insert(number);
    walk(doc->loadObject(number, 0));
  }
  // Recurses depth first through arrays and dictionaries; any other type ends the branch.
  void walk(const ObjectHandle& h) {
    if (h.type() != kArray && h.type() != kDictionary) return;
    ContainerRecord* c = h.value->container;
    bool dict = h.type() == kDictionary;
    // Dictionary elements alternate between key and value, so the loop visits odd positions there.
    // For << /Type /Page /Rotate 0 >> the index is 1 and then 3, with the key at i - 1; an array
    // is visited from 0 in steps of one.
    for (uint32_t i = dict ? 1 : 0; i < c->elements.size(); i += dict ? 2 : 1) {
      if (dict) {
        // Following Parent would lead up to the page tree and down through Kids into the other
        // pages, whose bytes were not announced for this page.
        Value* key = c->elements.at(i - 1);
        if (key->type == kName && std::strcmp(reinterpret_cast<const char*>(key->bytes->bytes), "Parent") == 0)
          continue;
      }
      Value* v = c->elements.at(i);
      if (v->type != kReference) {
        // A direct value has no object number of its own, so it is walked in place and not entered
        // in seen.
        walk(h.sibling(v));
      } else if (seen.insert(v->ref->number).second) {
        walk(doc->loadObject(v->ref->number, v->ref->generation));
      }
    }
    // A stream's data is added after whatever its dictionary refers to, so callers search the
    // collected text and do not rely on its order.
    if (dict && c->isStream()) data += decodeStream(h);
  }
};

// Source file: pages with their own content, one font shared by all pages
// and one image shared by pages 1 and 2.
std::string sourcePdf(int pages) {
  // Keyed by object number, so the objects are written in ascending order. Page i gets number 10 +
  // 2 * i and its content 11 + 2 * i: page 2 is object 14 with content 15. Numbers 5 to 9 stay
  // unused.
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objs[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string img;
  // The 512 bytes match Width times Height at 8 bits per sample. The values go up by 7 and wrap at
  // 256, so bytes 1 to 3 are 07 0e 15, the sequence the page test looks for.
  for (int i = 0; i < 64 * 8; ++i) img.push_back(static_cast<char>(i * 7));
  objs[4] = "<< /Type /XObject /Subtype /Image /Width 64 /Height 8 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Length " + std::to_string(img.size()) + " >>\nstream\n" + img + "\nendstream";
  for (int i = 0; i < pages; ++i) {
    // The index is zero-based, so the image belongs to the pages whose text says "Page 2" and
    // "Page 3".
    bool image = i == 1 || i == 2;
    std::string res = "/Font << /F1 3 0 R >>" + std::string(image ? " /XObject << /Im 4 0 R >>" : "");
    objs[10 + 2 * i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + res +
                       " >> /Contents " + std::to_string(11 + 2 * i) + " 0 R >>";
    std::string c;
    // The number of lines rises from 20 on the first page to 60 on the fifth, which gives the
    // pages' content streams different lengths.
    for (int k = 0; k < 20 + 10 * i; ++k) c += "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    if (image) c += "q 64 0 0 8 10 10 cm /Im Do Q\n";
    objs[11 + 2 * i] = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
  }
  std::string out = "%PDF-1.4\n";
  int size = objs.rbegin()->first + 1;
  // Zero marks a number without an object. No object can start there, because the header line is
  // written first.
  std::vector<size_t> offsets(size, 0);
  for (auto& o : objs) {
    offsets[o.first] = out.size();
    out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
  }
  size_t x = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n";
  for (int k = 0; k < size; ++k) {
    // A classic table entry takes exactly 20 bytes including its line end: ten digits, a space,
    // five digits, a space, the letter, a space and the newline. Readers may compute an entry's
    // position from that width.
    char line[32];
    if (offsets[k] != 0)
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[k]);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    out += line;
  }
  // x was taken before the table was appended, so startxref points at the "xref" keyword.
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

// Valid page indexes are 0 to 4; the tests also use this value as the first index out of range.
constexpr int kPages = 5;

// qpdf-linearized fixtures, made once per process in a temporary folder.
class Linearized : public ::testing::Test {
 protected:
  // Without qpdf this returns before setting dir_, and SetUp then skips the tests, so path never
  // dereferences the null pointer.
  static void SetUpTestSuite() {
    if (!haveQpdf()) return;
    dir_ = new std::string(::testing::TempDir() + "/store_linear_" + std::to_string(getpid()));
    run("mkdir -p '" + *dir_ + "'");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before qpdf reads it.
    std::ofstream(*dir_ + "/in.pdf", std::ios::binary) << sourcePdf(kPages);
    // The variants differ in what the reader has to cope with: table.pdf has a classic
    // cross-reference table, stream.pdf a cross-reference stream with object streams, and aes.pdf
    // needs the user password "user".
    run("qpdf --linearize '" + *dir_ + "/in.pdf' '" + *dir_ + "/table.pdf'");
    run("qpdf --linearize --object-streams=generate '" + *dir_ + "/in.pdf' '" + *dir_ + "/stream.pdf'");
    run("qpdf --linearize --encrypt user owner 256 -- '" + *dir_ + "/in.pdf' '" + *dir_ + "/aes.pdf'");
    // The added line is 23 bytes long, so the objects sit 23 bytes further on than the offsets
    // qpdf wrote into the file.
    std::ofstream(*dir_ + "/prefixed.pdf", std::ios::binary) << "junk before the header\n" << readFile(*dir_ + "/table.pdf");
  }
  static void TearDownTestSuite() {
    if (dir_ != nullptr) run("rm -rf '" + *dir_ + "'");
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!haveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  }
  static std::string path(const char* name) { return *dir_ + "/" + name; }
  // The check is not fatal and an empty string is still returned. It names the file that is
  // missing, since run does not report that qpdf failed.
  static std::string file(const char* name) {
    std::string bytes = readFile(path(name));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
  }

  // Owned by the suite: set once in SetUpTestSuite, freed in TearDownTestSuite, and null while
  // qpdf is missing.
  static std::string* dir_;
};

std::string* Linearized::dir_ = nullptr;

// Offsets read before any page was requested must lie in what the first
// page request covers (the open reads the first-page section).
void expectOpenReadsInFirstPage(RangeDoc& d) {
  ArenaMark mark(d.arena());
  // The returned set is not deleted here, and its uses stay within the scope of the arena mark
  // opened before the call.
  ByteRangeSet* first = d.doc()->getFirstPageByteRanges();
  for (int32_t off : d.source->outside) {
    ByteRange r;
    EXPECT_TRUE(first->find(off, &r)) << "open read at " << off;
  }
  // Cleared so that the next check judges only the reads that follow.
  d.source->outside.clear();
}

// Hands the structure (once) and page's ranges to the source, loads the
// page and returns its decoded streams; fails on any read outside.
std::string loadPageThroughHints(RangeDoc& d, int32_t page, bool structure) {
  std::string data;
  {
    ArenaMark mark(d.arena());
    // The structure ranges must be announced before the page's ranges are asked for, because
    // working those out reads the hint stream. In the other order that read would land in outside.
    if (structure) d.doc()->prefetch(*d.doc()->getStructureByteRanges());
    d.doc()->prefetch(*d.doc()->getPageByteRanges(page));
  }
  ReferenceRecord ref = d.doc()->getPageObjectNumber(page);
  EXPECT_GT(ref.number, 0);
  PageLoader loader{d.doc(), {}, ""};
  loader.load(ref.number);
  // Each stray read becomes a one-byte range, the size served for it, so that a failure prints the
  // offsets.
  Ranges outside;
  for (int32_t off : d.source->outside) outside.push_back({off, off + 1});
  EXPECT_EQ(outside, Ranges{}) << "page " << page << " read outside the announced ranges";
  d.source->outside.clear();
  return loader.data;
}

// Opens each variant, loads pages in a mixed order through one document, and then loads later
// pages through fresh documents.
TEST_F(Linearized, PagesLoadFromTheAnnouncedRangesOnly) {
  for (const char* name : {"table.pdf", "stream.pdf", "prefixed.pdf"}) {
    SCOPED_TRACE(name);
    RangeDoc d(file(name));
    ASSERT_TRUE(d.doc()->linearization.engaged());
    ASSERT_FALSE(d.source->hints.empty());
    // The opening bytes are announced before anything is known about the file, since the
    // linearization dictionary has to be found in them.
    EXPECT_EQ(d.source->hints[0], (Ranges{{0, 1024}}));
    expectOpenReadsInFirstPage(d);
    std::string first = loadPageThroughHints(d, 0, true);
    EXPECT_NE(first.find("(Page 1)"), std::string::npos);
    EXPECT_TRUE(d.doc()->hasHintTables());
    EXPECT_EQ(d.doc()->mainXRefIsStream, std::strcmp(name, "stream.pdf") == 0 ? 1 : 0);
    // The same document goes on, so the structure ranges stay allowed from the first load and are
    // not announced again.
    for (int32_t page : {3, 1, 4}) {
      std::string text = loadPageThroughHints(d, page, false);
      EXPECT_NE(text.find("(Page " + std::to_string(page + 1) + ")"), std::string::npos) << page;
      if (page == 1) {
        // The explicit length of 3 makes this a byte sequence, taken from positions 1 to 3 of the
        // sample data.
        EXPECT_NE(text.find(std::string("\x07\x0e\x15", 3)), std::string::npos);  // the image
      }
    }
    // A later page on its own: its shared objects in the first page's
    // section are found from the hint tables alone.
    for (int32_t page : {1, 4}) {
      // A new source starts with no ranges from earlier pages, so nothing loaded through d can
      // hide a range that is missing here.
      RangeDoc alone(file(name));
      expectOpenReadsInFirstPage(alone);
      std::string text = loadPageThroughHints(alone, page, true);
      EXPECT_NE(text.find("(Page " + std::to_string(page + 1) + ")"), std::string::npos) << page;
    }
    // The page object numbers are those of the page tree.
    ArrayHandle kids = Dictionary::getRequiredArray(
        Dictionary::getRequiredDictionary(d.doc()->getCatalog(), "Pages"), "Kids");
    // Compares the numbers derived from the hint tables with the references in Kids. Reads made
    // here are no longer checked against the announced ranges.
    for (int32_t i = 0; i < kPages; ++i)
      EXPECT_EQ(d.doc()->getPageObjectNumber(i).number, Array::elementAt(kids, i)->ref->number) << i;
  }
}

TEST_F(Linearized, EncryptedFileIsOpenedFromTheEncryptionRanges) {
  RangeDoc d(file("aes.pdf"));
  ASSERT_TRUE(d.doc()->linearization.engaged());
  // The reads made while opening are dropped unchecked, so the later comparison covers only the
  // security handler's setup.
  d.source->outside.clear();
  size_t before = d.source->hints.size();
  const char* password = "user";
  EXPECT_EQ(d.doc()->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(password), 4), 1);
  // Setting up the handler must announce exactly one request.
  ASSERT_EQ(d.source->hints.size(), before + 1);
  ArrayHandle h = Dictionary::getRequiredArray(*d.doc()->linearization, "H");
  // H starts with the offset of the hint stream, so the encryption request runs from the start of
  // the file up to it.
  EXPECT_EQ(d.source->hints.back(), (Ranges{{0, Array::getInteger(h, 0)}}));
  EXPECT_EQ(d.source->outside, std::vector<int32_t>{});
  std::string text = loadPageThroughHints(d, 3, true);
  // The page text can be found only if the content stream was decrypted as well as inflated.
  EXPECT_NE(text.find("(Page 4)"), std::string::npos);
}

// Asks for a page's ranges on an engine worker thread.
struct PageRangeWorker : EngineThread {
  CondVar done;
  Document* doc;
  Ranges result;
  PageRangeWorker(AppContext* c, Document* d) : EngineThread(c), done(c, true), doc(d) {}
  // Joins the thread before the members go away, since run may still be using them.
  ~PageRangeWorker() override { stopAndJoin(); }
  void run() override {
    {
      // Uses the arena of the thread that runs this, not the one belonging to the test's own
      // thread.
      ArenaMark mark(context->currentThread->arena);
      // The ranges are copied into a plain vector while the mark is open, so the result outlives
      // the arena memory.
      result = contents(*doc->getPageByteRanges(3));
    }
    // Signalled only after result is filled, so whoever waits on done reads a complete list.
    done.notify();
  }
};

TEST_F(Linearized, TwoThreadsReadTheHintStreamOnce) {
  RangeDoc d(file("table.pdf"));
  ArrayHandle h = Dictionary::getRequiredArray(*d.doc()->linearization, "H");
  // The first H entry is where the hint stream begins, so each pass over the stream asks for the
  // block at this offset once.
  d.source->watched = Array::getInteger(h, 0);
  auto* worker = d.e.heap()->create<PageRangeWorker>(&d.e.context, d.doc());
  worker->start();
  // Once the worker waits for the engine, the first token of the hint
  // stream yields to it; it asks too and waits for the hint tables instead
  // of reading them again.
  while (__atomic_load_n(&d.e.context.lockWaiters, __ATOMIC_SEQ_CST) == 0) usleep(1000);
  d.e.context.yieldCountdown = 1;
  Ranges mine;
  {
    ArenaMark mark(d.arena());
    mine = contents(*d.doc()->getPageByteRanges(3));
  }
  // This says only that the result is stored. The loop after it waits for the thread to finish,
  // which the outcome check depends on.
  worker->done.wait();
  while (worker->finished == 0) d.e.context.yieldNow();
  EXPECT_EQ(worker->outcome(), EngineThread::kRunCompleted);
  EXPECT_EQ(worker->result, mine);
  EXPECT_FALSE(mine.empty());
  // Both callers got the same ranges, yet the start of the hint stream was requested once.
  EXPECT_EQ(d.source->watchedReads, 1);
  // Deleted while d still exists, because the worker was created on d's heap and points to its
  // document.
  d.e.heap()->deleteObject(worker);
}

// "Page 3:" / "  length: 306" lines of qpdf --show-linearization.
std::map<std::string, std::vector<long>> qpdfHints(const std::string& file) {
  std::map<std::string, std::vector<long>> out;
  std::istringstream in(run("qpdf --show-linearization '" + file + "'"));
  std::string line, section;
  while (std::getline(in, line)) {
    // Headings switch the section for the indented lines below them; the title of the page offset
    // table also starts with "Page " and is left out.
    if (line.rfind("Page ", 0) == 0 && line.find("Offsets") == std::string::npos) section = "page";
    if (line.rfind("Shared Object ", 0) == 0 && line.find("Hint") == std::string::npos) section = "shared";
    // A heading such as "Page 3:" has no space after its colon and carries no value, so it ends
    // here.
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of(' '));
    long v = std::strtol(line.c_str() + colon + 2, nullptr, 10);
    // Indented keys get the section as a prefix: "  length: 306" below a page heading adds 306 to
    // "page.length". Keys at the margin, such as first_shared_obj, stay as they are. Values keep
    // the listing's order, so the position in a list is the page or group index.
    if (line[0] == ' ') key = section + "." + key;
    out[key].push_back(v);
  }
  return out;
}

TEST_F(Linearized, HintTablesAgreeWithQpdf) {
  for (const char* name : {"table.pdf", "stream.pdf"}) {
    SCOPED_TRACE(name);
    RangeDoc d(file(name));
    ASSERT_TRUE(d.doc()->hasHintTables());
    const HintTables& t = *d.doc()->hintTables;
    auto q = qpdfHints(path(name));
    // The sizes are asserted before indexing, because operator[] on the map creates an empty list
    // for a key that qpdf did not print.
    ASSERT_EQ(q["page.nobjects"].size(), static_cast<size_t>(kPages));
    for (uint32_t i = 0; i < kPages; ++i) {
      EXPECT_EQ(t.pageObjectCounts[i], q["page.nobjects"][i]) << i;
      EXPECT_EQ(t.pageLengths[i], q["page.length"][i]) << i;
      EXPECT_EQ(t.pageSharedCounts[i], q["page.nshared_objects"][i]) << i;
    }
    ASSERT_EQ(t.sharedGroupLengths.size(), q["shared.group length"].size());
    for (uint32_t i = 0; i < t.sharedGroupLengths.size(); ++i)
      EXPECT_EQ(t.sharedGroupLengths[i], q["shared.group length"][i]) << i;
    // at(0) throws when a key is missing from the listing, where plain indexing would read past an
    // empty list.
    EXPECT_EQ(t.sharedHeader[0], q["first_shared_obj"].at(0));
    EXPECT_EQ(t.sharedHeader[1], q["first_shared_offset"].at(0));
    EXPECT_EQ(t.sharedHeader[2], q["nshared_first_page"].at(0));
    EXPECT_EQ(t.pageHeader[1], q["first_page_offset"].at(0));
  }
}

TEST_F(Linearized, FirstPageRangesLeaveOutTheHintStream) {
  RangeDoc d(file("table.pdf"));
  const DictionaryHandle& lin = *d.doc()->linearization;
  ArrayHandle h = Dictionary::getRequiredArray(lin, "H");
  // H holds offset and length, so the hint stream occupies h0 up to but not including h1.
  int32_t h0 = Array::getInteger(h, 0), h1 = h0 + Array::getInteger(h, 1);
  int32_t e = Dictionary::getRequiredInteger(lin, "E");
  int32_t length = static_cast<int32_t>(file("table.pdf").size());
  ArenaMark mark(d.arena());
  // E is the end of the first page's section, and the hint stream lies inside that section, so
  // page 0 needs two pieces around it.
  EXPECT_EQ(contents(*d.doc()->getPageByteRanges(0)), (Ranges{{0, h0}, {h1, e}}));
  EXPECT_EQ(contents(*d.doc()->getEncryptionByteRanges()), (Ranges{{0, h0}}));
  Ranges structure = contents(*d.doc()->getStructureByteRanges());
  ASSERT_FALSE(structure.empty());
  EXPECT_LE(structure.front().first, h0);
  EXPECT_EQ(structure.back().second, length);
  ByteRangeSet* s = d.doc()->getStructureByteRanges();
  // Reading the hint tables and the end of the file must be possible from the structure request
  // alone.
  EXPECT_TRUE(s->covers(h0, h1));
  EXPECT_TRUE(s->covers(length - 512, length));
  // The indexes just outside 0 to 4 on either side throw; they are not clamped and do not yield
  // the whole file.
  EXPECT_EQ(errorCode([&] { d.doc()->getPageByteRanges(kPages); }), kErrBadData);
  EXPECT_EQ(errorCode([&] { d.doc()->getPageByteRanges(-1); }), kErrBadData);
  EXPECT_EQ(errorCode([&] { d.doc()->getPageObjectNumber(kPages); }), kErrBadData);
}

TEST_F(Linearized, OrdinaryFilesAndSourcesAnswerWithTheWholeFile) {
  std::string plain = readFile(path("in.pdf"));
  std::string lin = file("table.pdf");
  // A file that is not linearized, through a range-request source.
  {
    RangeDoc d(plain);
    EXPECT_FALSE(d.doc()->linearization.engaged());
    int32_t len = static_cast<int32_t>(plain.size());
    // Two announcements: the opening 1024 bytes, then the whole file once no linearization was
    // found there.
    EXPECT_EQ(d.source->hints, (std::vector<Ranges>{{{0, 1024}}, {{0, len}}}));
    ArenaMark mark(d.arena());
    Ranges whole{{0, len}};
    EXPECT_EQ(contents(*d.doc()->getStructureByteRanges()), whole);
    EXPECT_EQ(contents(*d.doc()->getPageByteRanges(0)), whole);
    EXPECT_EQ(contents(*d.doc()->getPageByteRanges(3)), whole);
    EXPECT_EQ(contents(*d.doc()->getEncryptionByteRanges()), whole);
    EXPECT_FALSE(d.doc()->hasHintTables());
    // Without linearization this call throws, while a linearized file with unusable hint tables
    // answers -1.
    EXPECT_EQ(errorCode([&] { d.doc()->getPageObjectNumber(0); }), kErrBadData);
  }
  // A linearized file through a source that needs no range requests is
  // opened from its end like any other.
  {
    RangeDoc d(lin, false);
    EXPECT_FALSE(d.doc()->linearization.engaged());
    size_t sx = lin.rfind("startxref");
    // Ten characters skip the nine of "startxref" and one line break. The last occurrence counts,
    // since a linearized file has an earlier one for its first-page section.
    EXPECT_EQ(d.doc()->startxrefOffset, std::atoi(lin.c_str() + sx + 10));
    ArenaMark mark(d.arena());
    EXPECT_EQ(contents(*d.doc()->getPageByteRanges(2)), (Ranges{{0, static_cast<int32_t>(lin.size())}}));
  }
}

TEST(RangeRequests, ShortFileIsAnnouncedWithinItsLength) {
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"};
  std::string bytes = b.build();
  // The case means something only below 1024 bytes, where the first announcement has to be cut to
  // the file's length.
  ASSERT_LT(bytes.size(), 1024u);
  RangeDoc d(bytes);
  Ranges whole{{0, static_cast<int32_t>(bytes.size())}};
  // The first entry is the shortened opening request and the second the request for the whole
  // file; here they are the same.
  EXPECT_EQ(d.source->hints, (std::vector<Ranges>{whole, whole}));
  EXPECT_EQ(d.source->outside, std::vector<int32_t>{});
}

// Replaces text in the linearization dictionary, keeping every offset: the
// padding after its "endobj" absorbs the change of length.
std::string patchDictionary(std::string pdf, const std::string& from, const std::string& to) {
  // Text that is not found gives "", which the case tables assert against before opening the
  // bytes.
  size_t at = pdf.find(from);
  size_t end = pdf.find("endobj", at);
  if (at == std::string::npos || end == std::string::npos) return "";
  size_t pad = end + 6;
  while (pad < pdf.size() && (pdf[pad] == '\n' || pdf[pad] == '\r')) ++pad;
  size_t spaces = pdf.find_first_not_of(' ', pad) - pad;
  long delta = static_cast<long>(to.size()) - static_cast<long>(from.size());
  // At least one padding space must remain after the change, otherwise the text does not fit.
  if (delta > static_cast<long>(spaces) - 1) return "";
  pdf.replace(at, from.size(), to);
  // The padding has moved along with the replaced text, so it is edited at its new place. Turning
  // "/Linearized 1 " into "/Linearized 1.0 " adds two bytes, and removing two spaces here puts
  // everything behind the padding back at its old offset.
  pad += delta;
  if (delta > 0) pdf.erase(pad, delta);
  if (delta < 0) pdf.insert(pad, static_cast<size_t>(-delta), ' ');
  return pdf;
}

// Returns the key with its number but without the following space: "/L 5120 /H" gives "/L 5120".
// The first match is taken, so the dictionary has to come before any other "/L ".
std::string lValue(const std::string& pdf) {
  size_t at = pdf.find("/L ");
  return pdf.substr(at, pdf.find(' ', at + 3) - at);
}

TEST_F(Linearized, DamagedLinearizationDictionaryIsReadAsAnOrdinaryFile) {
  std::string lin = file("table.pdf");
  std::string l = lValue(lin);
  struct Case {
    const char* name;
    std::string bytes;
    bool linearized;
  };
  // The version is compared as a number, so 1.0 is accepted. The length must be a direct integer
  // equal to the file's size: an extra digit and appended bytes both break that. Without "endobj"
  // the object is not accepted either.
  const Case cases[] = {
      {"version 1.0", patchDictionary(lin, "/Linearized 1 ", "/Linearized 1.0 "), true},
      {"version 2.0", patchDictionary(lin, "/Linearized 1 ", "/Linearized 2.0 "), false},
      {"version 0.99", patchDictionary(lin, "/Linearized 1 ", "/Linearized 0.99 "), false},
      {"version a name", patchDictionary(lin, "/Linearized 1 ", "/Linearized /One "), false},
      {"wrong length", patchDictionary(lin, l, l + "1"), false},
      {"length not an integer", patchDictionary(lin, l, "/L (x)"), false},
      {"length a reference", patchDictionary(lin, l, "/L 1 0 R"), false},
      {"appended update", lin + "\n% appended\n", false},
      {"no endobj", patchDictionary(lin, "endobj", "endobx"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    RangeDoc d(c.bytes);
    EXPECT_EQ(d.doc()->linearization.engaged(), c.linearized);
    // Whichever way the file was opened, its catalog must be reachable.
    EXPECT_EQ(Dictionary::getRequiredDictionary(d.doc()->getCatalog(), "Pages").type(), kDictionary);
    ArenaMark mark(d.arena());
    Ranges page = contents(*d.doc()->getPageByteRanges(2));
    if (!c.linearized) {
      EXPECT_EQ(page, (Ranges{{0, static_cast<int32_t>(c.bytes.size())}}));
    }
  }
}

// Replaces the first occurrence of from after position start by a text of
// the same length.
std::string patchAt(std::string pdf, size_t start, const std::string& from, const std::string& to) {
  // There is no padding to absorb a change here, so texts of different length are refused with ""
  // to keep the offsets valid.
  size_t at = pdf.find(from, start);
  if (at == std::string::npos || from.size() != to.size()) return "";
  pdf.replace(at, from.size(), to);
  return pdf;
}

TEST_F(Linearized, DamagedHintStreamsFallBackToTheWholeFile) {
  std::string lin = file("table.pdf");
  size_t hs = lin.find("/H [ ");
  // Five characters skip "/H [ ", leaving strtoul at the offset of the hint stream.
  size_t h0 = std::strtoul(lin.c_str() + hs + 5, nullptr, 10);
  std::string h0Text = std::to_string(h0);
  size_t hintDict = lin.find("<<", h0);
  std::string lengthKey = "/Length ";
  size_t lenAt = lin.find(lengthKey, hintDict);
  std::string lenText = lin.substr(lenAt, lin.find_first_of(" >", lenAt + lengthKey.size()) - lenAt);
  // A 1 followed by zeros keeps the number of digits: "/Length 123" becomes "/Length 100", which
  // cuts the stream's data short without moving anything.
  std::string shortLen = lengthKey + "1" + std::string(lenText.size() - lengthKey.size() - 1, '0');
  size_t sAt = lin.find("/S ", hintDict);
  std::string sText = lin.substr(sAt, lin.find_first_of(" >", sAt + 3) - sAt);
  std::string sFar = "/S " + std::string(sText.size() - 3, '9');  // beyond the decoded data
  // The first "startxref" closes the first-page section's table, and the next object header comes
  // after it. Stepping back to the line start makes the offset point at the object number.
  size_t catalog = lin.find(" 0 obj", lin.find("startxref"));
  while (catalog > 0 && lin[catalog - 1] != '\n') --catalog;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"hint offset past the end", patchDictionary(lin, "/H [ " + h0Text, "/H [ 99999999")},
      {"hint offset negative", patchDictionary(lin, "/H [ " + h0Text, "/H [ -" + h0Text)},
      {"hint offset at a dictionary", patchDictionary(lin, "/H [ " + h0Text, "/H [ " + std::to_string(catalog))},
      {"hint offset inside an object", patchDictionary(lin, "/H [ " + h0Text, "/H [ " + std::to_string(h0 + 3))},
      {"shared table past the data", patchAt(lin, hintDict, sText, sFar)},
      {"truncated hint data", patchAt(lin, hintDict, lenText, shortLen)},
      {"hint length not an integer", patchDictionary(lin, "/H [ " + h0Text + " ", "/H [ " + h0Text + " /x ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    RangeDoc d(c.bytes);
    // The dictionary itself is still acceptable, so the file counts as linearized and only the
    // hint tables are given up.
    ASSERT_TRUE(d.doc()->linearization.engaged());
    EXPECT_FALSE(d.doc()->hasHintTables());
    // No exception here: -1 tells the caller that the number is unknown.
    EXPECT_EQ(d.doc()->getPageObjectNumber(2).number, -1);
    ArenaMark mark(d.arena());
    int32_t len = static_cast<int32_t>(c.bytes.size());
    EXPECT_EQ(contents(*d.doc()->getPageByteRanges(2)), (Ranges{{0, len}}));
    // The structure request stays inside the file.
    for (auto& r : contents(*d.doc()->getStructureByteRanges())) {
      EXPECT_GE(r.first, 0);
      EXPECT_LE(r.second, len);
    }
  }
}

TEST_F(Linearized, AWrongPageCountIsAnError) {
  std::string lin = file("table.pdf");
  std::string n = "/N " + std::to_string(kPages) + " ";
  // The replacement has the same length, so only the page count changes. Unlike damaged hint data,
  // this does not lead to the whole file as an answer; both calls throw.
  RangeDoc d(patchDictionary(lin, n, "/N 0 "));
  ArenaMark mark(d.arena());
  EXPECT_EQ(errorCode([&] { d.doc()->getPageByteRanges(2); }), kErrBadData);
  EXPECT_EQ(errorCode([&] { d.doc()->getPageObjectNumber(2); }), kErrBadData);
}

}  // namespace
