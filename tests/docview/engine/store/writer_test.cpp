// Saving by incremental update, on real files: the bytes appended (objects,
// classic table or cross-reference stream, trailer, identifier), reopening
// the result, and what a refused or failed save leaves behind.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document_open.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/pdf/writer.h"
#include "store_fixture.h"
#include "tests/docview/engine/store/io_support.h"

namespace {

using storetest::readFile;
using storetest::writeFile;

using namespace lumora;
using namespace lumora::pdf;
using storetest::Engine;
using storetest::errorCode;
using storetest::PdfBuilder;

// A fresh folder per test, removed with its files.
struct TempDir {
  TempDir() {
    std::string t = ::testing::TempDir() + "/writer_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    path = mkdtemp(&t[0]) ? t : std::string();
  }
  // rmdir removes only an empty folder, so the files go first. Subfolders are not handled.
  ~TempDir() {
    for (const std::string& f : files()) std::remove((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
  // The order is whatever the system returns, so tests compare the full list only when a single
  // file is expected.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    if (!d) return out;
    // readdir64: the 32-bit call fails on large inode numbers.
    while (dirent64* e = readdir64(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
    return out;
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A document opened from a file the way the host opens it.
class FileDoc {
 public:
  // The set is destroyed with the heap of the same engine, so the Engine has to be declared before
  // the FileDoc and outlive it.
  FileDoc(Engine& e, const std::string& path)
      : heap_(e.heap()), set_(openDocumentFile(&e.context, path.c_str())) {}
  ~FileDoc() { DocumentCacheSet::destroy(heap_, set_); }
  Document* operator->() const { return set_->document; }
  Document* get() const { return set_->document; }

 private:
  Heap* heap_;
  DocumentCacheSet* set_;
};

// 32 hex digits, so 16 bytes. sample uses it for both halves of the identifier, which lets a test
// see that a save changed just the second one.
const char kId[] = "00112233445566778899AABBCCDDEEFF";

// Objects 1-12: catalog, pages, page, Info, an LZW stream, then << /N i >>.
PdfBuilder sample() {
  PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
               "<< /Title (Report) /Author <4142> /Count 3 >>",
               std::string("<< /Length 6 /Filter /LZWDecode >>\nstream\n\x80\x0b\x60\x50\x22\x0c\nendstream")};
  // Each value equals its object number, so an entry leading to the wrong object shows up as a
  // wrong N.
  for (int i = 6; i <= 12; ++i) b.objects.push_back("<< /N " + std::to_string(i) + " >>");
  // The XRefStm entry is there to be dropped: a save must not carry it into the new trailer.
  b.trailerExtra = std::string(" /Info 4 0 R /ID [<") + kId + "><" + kId + ">] /XRefStm 3";
  return b;
}

// Searches from the end because an updated file holds one startxref per section and the last one
// counts. The 10 skips the keyword and its newline. The file must contain one.
int32_t startxrefOf(const std::string& file) {
  size_t p = file.rfind("startxref\n");
  return std::atoi(file.c_str() + p + 10);
}

// The change also puts the object on the document's list of changed objects, which is what the
// next save writes.
void setN(Document* doc, int32_t number, int32_t v) {
  Dictionary::setInteger(doc->loadObject(number, 0), "N", v);
}

int32_t nOf(Document* doc, int32_t number) {
  return Dictionary::getRequiredInteger(doc->loadObject(number, 0), "N");
}

// Built from the stored length because identifier bytes are binary and may include zero.
std::string stringBytes(const ObjectHandle& h) {
  return std::string(reinterpret_cast<const char*>(h.value->bytes->bytes), h.value->bytes->length);
}

// Pulls blocks through the stream's filters until one of length 0 marks the end.
std::string decoded(const ObjectHandle& stream) {
  dataio::BlockSourceRef chain = Stream::openDecoded(stream, false, nullptr);
  std::string out;
  for (;;) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) return out;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
}

TEST(Writer, NothingChangedWritesNothing) {
  Engine e;
  TempDir dir;
  writeFile(dir / "a.pdf", sample().build());
  FileDoc doc(e, dir / "a.pdf");
  // A result of 1 means there was nothing to save, and then the target is not even created. Saves
  // that write return 2.
  EXPECT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 1);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"a.pdf"});
}

TEST(Writer, ClassicUpdateAppendsObjectsTableAndTrailer) {
  Engine e;
  TempDir dir;
  std::string original = sample().build();
  writeFile(dir / "a.pdf", original);
  FileDoc doc(e, dir / "a.pdf");
  // Deliberately not in ascending order: the objects are appended as changed, 12 first, while the
  // table must list them sorted.
  for (int32_t n : {12, 7, 8}) setN(doc.get(), n, 100 + n);
  // A trailer edited in memory goes out as the trailer, not as an object.
  Dictionary::setName(doc->getTrailer(), "Custom", "Mark");
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 2);
  // A successful save empties the list of changed objects, so saving again at once would have
  // nothing to write.
  EXPECT_EQ(doc->changedObjectCount(), 0u);

  std::string saved = readFile(dir / "b.pdf");
  // An incremental update never alters what was there: the original file has to be an exact prefix
  // of the saved one.
  ASSERT_EQ(saved.compare(0, original.size(), original), 0);
  std::string tail = saved.substr(original.size());
  // Objects in the order they were first changed, each at its table offset.
  EXPECT_EQ(tail.substr(0, 27), "12 0 obj\n<</N 112>>\nendobj\n");
  size_t at7 = original.size() + tail.find("7 0 obj\n<</N 107>>\nendobj\n");
  size_t at8 = original.size() + tail.find("8 0 obj\n<</N 108>>\nendobj\n");
  size_t xref = tail.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  char expect[200];
  // Consecutive numbers share a subsection, so 7 and 8 fall under "7 2" and 12 gets its own. Each
  // entry is exactly 20 bytes including CR LF. Object 12 was written first, so its offset is the
  // original file size.
  snprintf(expect, sizeof expect, "xref\n7 2\n%010zu 00000 n\r\n%010zu 00000 n\r\n12 1\n%010zu 00000 n\r\ntrailer\n",
           at7, at8, original.size());
  EXPECT_EQ(tail.substr(xref, std::strlen(expect)), expect);
  EXPECT_EQ(startxrefOf(saved), static_cast<int32_t>(original.size() + xref));
  EXPECT_EQ(saved.substr(saved.size() - 7), "\n%%EOF\n");
  EXPECT_EQ(tail.find("XRefStm"), std::string::npos);
  // The search begins behind the header of object 8, the last one written. Another header after it
  // would mean that the trailer had gone out as an object too.
  EXPECT_EQ(tail.find(" obj\n", tail.find("8 0 obj\n") + 8), std::string::npos);
  EXPECT_NE(tail.find("/Custom/Mark/Prev "), std::string::npos) << tail;

  FileDoc back(e, dir / "b.pdf");
  // Zero means the file opened through its tables. A wrong offset could otherwise be hidden by the
  // repair scan.
  EXPECT_EQ(back->repairFlag, 0);
  EXPECT_EQ(nOf(back.get(), 7), 107);
  EXPECT_EQ(nOf(back.get(), 12), 112);
  // Object 6 is missing from the new table, so finding it proves that Prev leads to the old one.
  EXPECT_EQ(nOf(back.get(), 6), 6);
  ObjectHandle trailer = back->getTrailer();
  EXPECT_EQ(Dictionary::getRequiredInteger(trailer, "Size"), 13);  // no new objects
  EXPECT_EQ(Dictionary::getRequiredInteger(trailer, "Prev"), startxrefOf(original));
  EXPECT_TRUE(Dictionary::getRaw(trailer, "XRefStm").isNull());
  ArrayHandle id = Dictionary::getRequiredArray(trailer, "ID");
  ASSERT_EQ(Array::count(id), 2u);
  StringHandle first = Array::getString(id, 0), second = Array::getString(id, 1);
  // The first half identifies the document for good and must stay, while the second is renewed by
  // each save.
  EXPECT_EQ(stringBytes(first), stringBytes(Array::getString(Dictionary::getRequiredArray(doc->getTrailer(), "ID"), 0)));
  EXPECT_EQ(stringBytes(first).size(), 16u);
  EXPECT_EQ(stringBytes(second).size(), 16u);
  EXPECT_NE(stringBytes(second), stringBytes(first));

  // The trailer in memory holds what was written.
  ObjectHandle mem = doc->getTrailer();
  EXPECT_EQ(Dictionary::getRaw(mem, "Prev").type(), kClampedInteger);
  EXPECT_TRUE(Dictionary::getRaw(mem, "XRefStm").isNull());
  EXPECT_EQ(stringBytes(Array::getString(Dictionary::getRequiredArray(mem, "ID"), 1)), stringBytes(second));
}

TEST(Writer, NewObjectsAndInMemoryStreams) {
  Engine e;
  TempDir dir;
  writeFile(dir / "a.pdf", sample().build());
  FileDoc doc(e, dir / "a.pdf");
  // Reserves 13, one above the twelve objects of the sample. The object can then be loaded and
  // filled like an existing one.
  ReferenceRecord fresh = doc->nextObjectNumber();
  EXPECT_EQ(fresh.number, 13);
  EXPECT_EQ(fresh.generation, 0);
  Dictionary::setName(doc->loadObject(13, 0), "Kind", "New");
  ReferenceRecord s = doc->createStream();
  ObjectHandle stream = doc->loadObject(s.number, 0);
  std::string data;
  // 300 lines of 7 bytes make 2100, repeating every seven lines. That compresses far below the
  // quarter, 525 bytes, demanded further down.
  for (int i = 0; i < 300; ++i) data += "line " + std::to_string(i % 7) + "\n";
  // The bytes go in unencoded although Filter will name FlateDecode. Encoding happens during the
  // save, and the Length set here counts the raw bytes.
  static_cast<dataio::StreamDataSource*>(stream.value->container->inMemoryData)
      ->append(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  Dictionary::setInteger(stream, "Length", static_cast<int32_t>(data.size()));
  Dictionary::setName(stream, "Filter", "FlateDecode");
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 2);
  // The object in memory still describes its unencoded bytes.
  EXPECT_EQ(Dictionary::getRequiredInteger(stream, "Length"), static_cast<int32_t>(data.size()));
  EXPECT_EQ(doc->highestObjectNumber, 14);

  std::string saved = readFile(dir / "b.pdf");
  size_t obj = saved.find("14 0 obj\n<</Length ");
  ASSERT_NE(obj, std::string::npos);
  // The 19 skips the searched text itself, which leaves atoi at the digits of Length.
  int32_t written = std::atoi(saved.c_str() + obj + 19);
  EXPECT_LT(written, static_cast<int32_t>(data.size()) / 4);
  FileDoc back(e, dir / "b.pdf");
  // Size is one more than the highest number, here 14.
  EXPECT_EQ(Dictionary::getRequiredInteger(back->getTrailer(), "Size"), 15);
  ObjectHandle n13 = back->loadObject(13, 0);
  EXPECT_TRUE(Dictionary::getRequiredName(n13, "Kind").nameEquals("New"));
  ObjectHandle again = back->loadObject(14, 0);
  EXPECT_EQ(Dictionary::getRequiredInteger(again, "Length"), written);
  EXPECT_EQ(decoded(again), data);
}

TEST(Writer, StreamDataFromTheFileIsCopiedAsItStands) {
  Engine e;
  TempDir dir;
  writeFile(dir / "a.pdf", sample().build());
  FileDoc doc(e, dir / "a.pdf");
  // LZW has no encoder: the bytes must be copied, not re-encoded.
  Dictionary::setInteger(doc->loadObject(5, 0), "Extra", 1);
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 2);
  std::string saved = readFile(dir / "b.pdf");
  std::string expect = std::string("5 0 obj\n<</Length 6/Filter/LZWDecode/Extra 1>>\nstream\n") +
                       "\x80\x0b\x60\x50\x22\x0c\nendstream\nendobj\n";
  // Starts behind the original part, so a match can only be in the appended update.
  EXPECT_NE(saved.find(expect, sample().build().size()), std::string::npos);
  FileDoc back(e, dir / "b.pdf");
  EXPECT_EQ(decoded(back->loadObject(5, 0)), decoded(doc->loadObject(5, 0)));
}

// The cross-reference stream written last in file: its dictionary and its
// entries, each checked against the object header at its offset.
void checkXRefStream(Engine& e, const std::string& path, int32_t prev, std::vector<int32_t> numbers) {
  // numbers holds the changed objects in ascending order, without the stream itself, whose own
  // number is added below.
  std::string file = readFile(path);
  FileDoc doc(e, path);
  int32_t size = Dictionary::getRequiredInteger(doc->getTrailer(), "Size");
  // The stream takes the next free number when it is written, so it is the highest and Size is one
  // above it.
  int32_t own = size - 1;
  ObjectHandle x = doc->loadObject(own, 0);
  ASSERT_EQ(x.type(), kDictionary);
  EXPECT_TRUE(Dictionary::getRequiredName(x, "Type").nameEquals("XRef"));
  EXPECT_TRUE(Dictionary::getRequiredName(x, "Filter").nameEquals("FlateDecode"));
  EXPECT_EQ(Dictionary::getRequiredInteger(x, "Prev"), prev);
  ArrayHandle w = Dictionary::getRequiredArray(x, "W");
  EXPECT_EQ(Array::count(w), 3u);
  // Packs the three widths into one comparison: 1, 4 and 2 give 142, an entry of 7 bytes.
  EXPECT_EQ(Array::getInteger(w, 0) * 100 + Array::getInteger(w, 1) * 10 + Array::getInteger(w, 2), 142);
  numbers.push_back(own);
  std::vector<int32_t> index;
  ArrayHandle ix = Dictionary::getRequiredArray(x, "Index");
  for (uint32_t i = 0; i < Array::count(ix); ++i) index.push_back(Array::getInteger(ix, i));
  std::vector<int32_t> listed;
  // Index holds pairs of first number and count. For 7, 9 and the stream's own 13, the pairs 7 1 9
  // 1 13 1 expand to 7, 9, 13.
  for (size_t i = 0; i + 1 < index.size(); i += 2)
    for (int32_t k = 0; k < index[i + 1]; ++k) listed.push_back(index[i] + k);
  EXPECT_EQ(listed, numbers);
  std::string data = decoded(x);
  ASSERT_EQ(data.size(), listed.size() * 7);
  for (size_t i = 0; i < listed.size(); ++i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + i * 7;
    // Type 1 is an object in use at a plain file offset. The four offset bytes that follow are
    // big-endian, and the last two are the generation.
    EXPECT_EQ(p[0], 1);
    uint32_t off = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    std::string header = std::to_string(listed[i]) + " 0 obj\n";
    // The stream's own entry is checked as well, so it must point at its own header.
    EXPECT_EQ(file.compare(off, header.size(), header), 0) << listed[i];
    EXPECT_EQ(p[5] * 256 + p[6], 0);
  }
}

TEST(Writer, CrossReferenceStreamFormAndSavingTwice) {
  Engine e;
  TempDir dir;
  std::string original = sample().build();
  writeFile(dir / "a.pdf", original);
  {
    FileDoc doc(e, dir / "a.pdf");
    setN(doc.get(), 9, 90);
    setN(doc.get(), 7, 70);
    // Asks for the stream form although the newest section of this file is a classic table.
    ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str(), Writer::kXRefStream), 2);
    EXPECT_EQ(doc->highestObjectNumber, 13);  // the stream took number 13
  }
  std::string b = readFile(dir / "b.pdf");
  // Starts one byte early so that the newline ending the original can count as the one before
  // xref. The leading newline also keeps startxref from matching.
  EXPECT_EQ(b.find("\nxref\n", original.size() - 1), std::string::npos);
  EXPECT_EQ(b.find("/Encrypt", original.size()), std::string::npos);
  checkXRefStream(e, dir / "b.pdf", startxrefOf(original), {7, 9});
  {
    // The newest section is now a stream: the next save follows it.
    FileDoc doc(e, dir / "b.pdf");
    EXPECT_EQ(nOf(doc.get(), 9), 90);
    setN(doc.get(), 8, 80);
    ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "c.pdf").c_str()), 2);
  }
  checkXRefStream(e, dir / "c.pdf", startxrefOf(b), {8});
  FileDoc c(e, dir / "c.pdf");
  // Objects 7 and 9 were last written in b.pdf and 8 in c.pdf, so these reads follow the chain
  // across both updates.
  EXPECT_EQ(nOf(c.get(), 7), 70);
  EXPECT_EQ(nOf(c.get(), 8), 80);
  EXPECT_EQ(nOf(c.get(), 9), 90);
  ArrayHandle id = Dictionary::getRequiredArray(c->getTrailer(), "ID");
  EXPECT_EQ(stringBytes(Array::getString(id, 0)).size(), 16u);
}

TEST(Writer, SavingTheSameDocumentTwiceOverItsOwnFile) {
  Engine e;
  TempDir dir;
  std::string original = sample().build();
  writeFile(dir / "a.pdf", original);
  FileDoc doc(e, dir / "a.pdf");
  setN(doc.get(), 7, 70);
  // The target is the file the document still reads from, and unchanged bytes have to be copied
  // out of it.
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "a.pdf").c_str()), 2);
  std::string first = readFile(dir / "a.pdf");
  // Brings the document's startxref offset up to the section just written. The next save takes its
  // Prev from there, as the reopened file confirms below.
  doc->rescanFileStructure();
  EXPECT_EQ(doc->startxrefOffset, startxrefOf(first));
  setN(doc.get(), 8, 80);
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "a.pdf").c_str()), 2);
  std::string second = readFile(dir / "a.pdf");
  EXPECT_EQ(second.compare(0, first.size(), first), 0);
  // No temporary file may remain beside the target.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"a.pdf"});
  FileDoc back(e, dir / "a.pdf");
  EXPECT_EQ(Dictionary::getRequiredInteger(back->getTrailer(), "Prev"), startxrefOf(first));
  EXPECT_EQ(nOf(back.get(), 7), 70);
  EXPECT_EQ(nOf(back.get(), 8), 80);
}

TEST(Writer, EncryptedFilesAreRefused) {
  // Opened without a security handler: the trailer's Encrypt entry alone
  // refuses the save (qpdf-encrypted files are tried through pdfdump).
  Engine e;
  TempDir dir;
  PdfBuilder b = sample();
  // Points at an ordinary dictionary of the sample. The presence of the entry is enough for the
  // refusal with code 5.
  b.trailerExtra += " /Encrypt 6 0 R";
  storetest::OpenDoc doc(e, b.build());
  setN(doc.get(), 7, 70);
  for (Writer::Form f : {Writer::kFollowNewest, Writer::kXRefStream})
    EXPECT_EQ(errorCode([&] { Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str(), f); }), 5);
  // The edit is still pending after the refusals, and no target file was created.
  EXPECT_EQ(doc->changedObjectCount(), 1u);
  EXPECT_TRUE(dir.files().empty());
}

TEST(Writer, FailedSaveLeavesFileAndDocumentAsTheyWere) {
  Engine e;
  TempDir dir;
  PdfBuilder b = sample();
  // The Length is a string, so the extent of the stream data cannot be taken from it.
  b.objects.push_back("<< /Length (x) >>\nstream\nabc\nendstream");  // 13
  writeFile(dir / "a.pdf", b.build());
  writeFile(dir / "b.pdf", "old bytes");
  FileDoc doc(e, dir / "a.pdf");
  setN(doc.get(), 7, 70);
  ObjectHandle bad = doc->loadObject(13, 0);
  // Puts object 13 on the list of changed objects. Without this the save would never look at its
  // Length.
  Dictionary::setInteger(bad, "Other", 1);
  ReferenceRecord mem = doc->createStream();
  Dictionary::setName(doc->loadObject(mem.number, 0), "Filter", "LZWDecode");
  int32_t highest = doc->highestObjectNumber;

  // A stream without an integer Length, an in-memory stream in a filter
  // with no encoder, and a folder that does not exist.
  struct Case {
    // Order matters. Object 13 was changed before the in-memory stream, so its Length fails first
    // with 2. Once that is repaired the filter fails with 5. The filter is still unusable in the
    // last case, so code 1 there shows that the missing folder is noticed before the stream is
    // encoded.
    const char* target;
    int code;
  } cases[] = {{"b.pdf", 2}, {"b.pdf", 5}, {"missing/b.pdf", 1}};
  for (const Case& c : cases) {
    if (c.code == 5) {
      // Runs once, when the second case begins, so that the save gets past object 13.
      Dictionary::remove(bad, "Length");
      Dictionary::setInteger(bad, "Length", 3);
    }
    for (Writer::Form f : {Writer::kFollowNewest, Writer::kXRefStream}) {
      EXPECT_EQ(errorCode([&] { Writer::saveIncremental(doc.get(), (dir / c.target).c_str(), f); }), c.code)
          << c.target;
      EXPECT_EQ(readFile(dir / "b.pdf"), "old bytes");
      // Just a.pdf and b.pdf: a failed save leaves no partial file behind.
      EXPECT_EQ(dir.files().size(), 2u);
      // Objects 7 and 13 and the new stream stay pending, ready for another attempt.
      EXPECT_EQ(doc->changedObjectCount(), 3u);
      // The stream form needs a number for its own object, and a failed save has to give it back.
      EXPECT_EQ(doc->highestObjectNumber, highest);
      ObjectHandle trailer = doc->getTrailer();
      // The sample has no Prev, still has XRefStm, and has equal identifier halves. A trailer
      // updated before the failure would show in one of these checks.
      EXPECT_TRUE(Dictionary::getRaw(trailer, "Prev").isNull());
      EXPECT_FALSE(Dictionary::getRaw(trailer, "XRefStm").isNull());
      EXPECT_EQ(stringBytes(Array::getString(Dictionary::getRequiredArray(trailer, "ID"), 1)),
                stringBytes(Array::getString(Dictionary::getRequiredArray(trailer, "ID"), 0)));
    }
  }
  // With the last obstacle gone the same document saves normally, so the six failures did no
  // lasting harm to its state.
  Dictionary::remove(doc->loadObject(mem.number, 0), "Filter");
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 2);
  FileDoc back(e, dir / "b.pdf");
  EXPECT_EQ(nOf(back.get(), 7), 70);
  EXPECT_EQ(Dictionary::getRequiredInteger(back->loadObject(13, 0), "Other"), 1);
}

TEST(Writer, DamagedIdentifierOrInfoRefusesTheSave) {
  Engine e;
  TempDir dir;
  // An identifier of integers, an empty one, one that is no array, and an Info entry that is a
  // plain number. Each is refused with code 2 before a target file appears.
  const char* trailers[] = {" /ID [1 2]", " /ID []", " /ID 5", " /ID [<00><00>] /Info 5"};
  for (const char* t : trailers) {
    PdfBuilder b = sample();
    b.trailerExtra = t;
    storetest::OpenDoc doc(e, b.build());
    setN(doc.get(), 7, 70);
    for (Writer::Form f : {Writer::kFollowNewest, Writer::kXRefStream})
      EXPECT_EQ(errorCode([&] { Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str(), f); }), 2) << t;
    EXPECT_TRUE(dir.files().empty()) << t;
    EXPECT_EQ(doc->changedObjectCount(), 1u);
  }
  // Without an identifier the file keeps having none.
  PdfBuilder b = sample();
  b.trailerExtra = "";
  storetest::OpenDoc doc(e, b.build());
  setN(doc.get(), 7, 70);
  ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str()), 2);
  EXPECT_EQ(readFile(dir / "b.pdf").find("/ID"), std::string::npos);
}

TEST(Writer, RepairedFileGetsAFullTableWithoutPrev) {
  Engine e;
  TempDir dir;
  PdfBuilder b = sample();
  // Without startxref the table cannot be located, although it is present in the file.
  b.tail = false;  // no startxref or end marker: opened by the repair scan
  std::string original = b.build();
  writeFile(dir / "a.pdf", original);
  FileDoc doc(e, dir / "a.pdf");
  ASSERT_EQ(doc->repairFlag, 1);
  setN(doc.get(), 7, 70);
  // Both forms give the same result here: a repaired file gets a classic table even when the
  // stream form is requested.
  for (Writer::Form f : {Writer::kFollowNewest, Writer::kXRefStream}) {
    ASSERT_EQ(Writer::saveIncremental(doc.get(), (dir / "b.pdf").c_str(), f), 2);
    std::string saved = readFile(dir / "b.pdf");
    std::string tail = saved.substr(original.size());
    EXPECT_EQ(tail.find("/Prev"), std::string::npos);
    // The table covers 0 to 12 in one subsection. There is no Prev to fall back on, so unchanged
    // objects need entries too.
    size_t x = tail.find("xref\n0 13\n0000000000 65535 f\r\n");
    ASSERT_NE(x, std::string::npos);
    // The 10 is the length of "xref\n0 13\n", followed by 13 entries.
    EXPECT_EQ(tail.find("trailer\n"), x + 10 + 13 * 20);  // one 20-byte line per object
    FileDoc back(e, dir / "b.pdf");
    EXPECT_EQ(back->repairFlag, 0);
    for (int32_t n = 1; n <= 12; ++n) EXPECT_NE(back->loadObject(n, 0).type(), kNull) << n;
    EXPECT_EQ(nOf(back.get(), 7), 70);
    EXPECT_EQ(nOf(back.get(), 8), 8);
    // The save emptied the list of changed objects, and without a new change the next one would
    // return 1 and write nothing.
    setN(doc.get(), 7, 70);  // changed again for the second form
  }
}

TEST(Writer, SetTrailerPrev) {
  Engine e;
  struct Case {
    const char* entries;
    int code;
  } cases[] = {{"/N 6", -1}, {"/Prev 17", -1}, {"/Prev 99999999999", -1}, {"/Prev /Name", 2}};
  for (const Case& c : cases) {
    PdfBuilder b = sample();
    // Index 5 is object 6, since objects are numbered from 1.
    b.objects[5] = std::string("<< ") + c.entries + " >>";
    storetest::OpenDoc doc(e, b.build());
    ObjectHandle d = doc->loadObject(6, 0);
    EXPECT_EQ(errorCode([&] { setTrailerPrev(d, 1234); }), c.code) << c.entries;
    if (c.code != -1) continue;
    ObjectHandle prev = Dictionary::getRaw(d, "Prev");
    // The entry ends up with this type whether Prev was absent, a plain integer or one too large
    // for 32 bits. A Prev that is not a number is refused with 2.
    ASSERT_EQ(prev.type(), kClampedInteger);
    EXPECT_EQ(*prev.value->clamped, 1234);
    EXPECT_EQ(doc->changedObjectCount(), 1u);
    // Keys and values are counted separately: /N 6 plus a new Prev makes 4, while an existing Prev
    // is replaced and stays at 2.
    EXPECT_EQ(d.value->container->elements.size(), std::string(c.entries) == "/N 6" ? 4u : 2u);
  }
}

}  // namespace
