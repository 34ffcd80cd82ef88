// Opening documents built in memory: header search, tables, streams,
// hybrid files, object streams, repair, and hostile structure.
#include <zlib.h>

#include <string>

#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "store_fixture.h"

using namespace lumora;
using namespace lumora::pdf;
using storetest::Engine;
using storetest::errorCode;
using storetest::OpenDoc;
using storetest::PdfBuilder;

namespace {

// Builds whole PDF files as strings, opens them, and checks what object numbers resolve to or
// which error code a damaged file gives. The helpers note offsets while they append objects,
// because the cross-reference data and startxref written afterwards must name them. OpenDoc opens
// the bytes, loadObject and getXRefEntry then look numbers up, and errorCode gives -1 when nothing
// was raised. A repairFlag of 1 tells that the object table came from scanning the file rather
// than from its own cross-reference data.
std::string deflate(const std::string& in) {
  // n goes in as the capacity, the largest size the result can need, and comes back as the real
  // length, to which the string is then cut.
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
  out.resize(n);
  return out;
}

// Loads object n and reads its stream through the filters, block by block, until an empty block
// marks the end. Errors raised on opening or while reading pass through to the caller, where
// errorCode turns them into a number.
std::string decoded(Document* doc, int32_t n) {
  ObjectHandle h = doc->loadObject(n, 0);
  dataio::BlockSourceRef src = Stream::openDecoded(h, false, nullptr);
  std::string out;
  for (;;) {
    dataio::BlockRef b = src->getNextBlock();
    if (b->length == 0) return out;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
}

// Object n is the string at index n - 1, with the catalog as object 1. Several tests cut the built
// bytes at xref, trailer or startxref and append a tail of their own.
PdfBuilder basic() {
  PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>",
               "(three)"};
  return b;
}

TEST(Document, OpensClassicFileAndLoadsObjects) {
  Engine e;
  OpenDoc doc(e, basic().build());
  EXPECT_EQ(doc->highestObjectNumber, 3);
  EXPECT_EQ(doc->repairFlag, 0);
  ObjectHandle three = doc->loadObject(3, 0);
  ASSERT_EQ(three.type(), kString);
  EXPECT_TRUE(three.isObjectRoot());
  EXPECT_EQ(doc->loadObject(3, 1).type(), kNull);  // generation mismatch reads as null
  // The lookup with generation 1 must leave nothing behind that hides the real object.
  EXPECT_EQ(doc->loadObject(3, 0).type(), kString);
  EXPECT_EQ(doc->loadObject(0, 0).type(), kNull);
  EXPECT_EQ(doc->loadObject(1000, 0).type(), kNull);
  EXPECT_EQ(doc->loadObject(-5, 0).type(), kNull);
}

TEST(Document, HeaderSearchWindow) {
  Engine e;
  // With 1020 bytes in front, a four-byte %PDF ends exactly at 1024 and is still found; one byte
  // more gives error 7.
  for (size_t garbage : {37u, 1020u, 1021u}) {
    PdfBuilder b = basic();
    b.prefix = std::string(garbage, 'g');
    std::string bytes = b.build();
    int code = errorCode([&] {
      OpenDoc doc(e, bytes);
      EXPECT_EQ(doc->headerOffset, static_cast<int32_t>(garbage));
      EXPECT_EQ(doc->loadObject(3, 0).type(), kString);
    });
    EXPECT_EQ(code, garbage == 1021 ? 7 : -1) << garbage;
  }
  EXPECT_EQ(errorCode([&] { OpenDoc doc(e, "this is not a PDF file at all"); }), 7);
  EXPECT_EQ(errorCode([&] { OpenDoc doc(e, ""); }), 7);
}

TEST(Document, NineteenByteEntriesAndFreeEntries) {
  Engine e;
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offs;
  for (int i = 1; i <= 200; ++i) {
    offs.push_back(body.size());
    // Objects from 2 up hold three times their number, so a loaded value tells which object was
    // reached: 130 gives 390.
    body += std::to_string(i) + " 0 obj\n" + (i == 1 ? "<< /Type /Catalog >>" : std::to_string(i * 3)) + "\nendobj\n";
  }
  size_t x = body.size();
  body += "xref\n0 201\n0000000000 65535 f\n";
  for (int i = 1; i <= 200; ++i) {
    char line[32];
    // No space follows the type letter, so an entry is 10 + 1 + 5 + 1 + 1 + 1 = 19 bytes. A reader
    // stepping 20 bytes would be off by 130 at entry 130. Entry 150 is marked free although its
    // body exists and its offset is right, so the table decides, not the body.
    snprintf(line, sizeof line, "%010zu %05d %c\n", offs[i - 1], 0, i == 150 ? 'f' : 'n');
    body += line;
  }
  body += "trailer\n<< /Size 201 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF";
  OpenDoc doc(e, body);
  EXPECT_EQ(doc->loadObject(130, 0).value->i, 390);
  EXPECT_EQ(doc->loadObject(200, 0).value->i, 600);
  EXPECT_EQ(doc->loadObject(150, 0).type(), kNull);
  EXPECT_EQ(doc->getXRefEntry(150).type, kFree);
}

// An update section appended after a classic file.
std::string withUpdate(const std::string& base, const std::string& objects, const std::string& table,
                       const std::string& trailer) {
  // Adding only at the end keeps the offsets stored in base valid. The table starts after the new
  // objects, and startxref names that place.
  std::string out = base + objects;
  size_t x = out.size();
  out += table + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

TEST(Document, UpdatesPrevChainsAndCycles) {
  Engine e;
  std::string base = basic().build();
  // The first match is the table itself; the xref inside startxref comes after it.
  size_t baseXref = base.find("xref");
  size_t objAt = base.size();
  std::string obj = "3 0 obj\n(new)\nendobj\n";
  char entry[64];
  // The section lists number 3 alone, at the offset where the new object is appended. Numbers 1
  // and 2 can be found only by following Prev.
  snprintf(entry, sizeof entry, "xref\n3 1\n%010zu 00000 n \n", objAt);
  std::string updated = withUpdate(base, obj, entry,
                                   "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(baseXref) + " >>");
  {
    OpenDoc doc(e, updated);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(doc->loadObject(3, 0).value->bytes->bytes), 3), "new");
    EXPECT_EQ(doc->loadObject(2, 0).type(), kDictionary);  // from the older section
  }
  // A section whose Prev names itself: lookups of numbers it lacks end.
  size_t selfAt = base.size();
  // With no new object in between, this section starts right at the old end of the file, the
  // offset its own Prev names.
  std::string cyclic = base + "xref\n3 1\n";
  snprintf(entry, sizeof entry, "%010zu 00000 n \n", baseXref);  // nonsense but parseable
  cyclic += std::string(entry) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(selfAt) +
            " >>\nstartxref\n" + std::to_string(selfAt) + "\n%%EOF\n";
  int code = errorCode([&] {
    OpenDoc doc(e, cyclic);
    EXPECT_EQ(doc->getXRefEntry(2).type, kAbsent);
  });
  EXPECT_EQ(code, 2);  // the catalog (object 1) is in no section of the cycle
  // Free in the newest section, in use in the older one: free.
  std::string freed = withUpdate(base, "", "xref\n3 1\n0000000000 00001 f \n",
                                 "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(baseXref) + " >>");
  OpenDoc doc(e, freed);
  EXPECT_EQ(doc->loadObject(3, 0).type(), kNull);
  // Prev as a reference is damage: the file opens through the repair scan.
  std::string refPrev = withUpdate(base, "", "xref\n3 1\n0000000000 00001 f \n",
                                   "<< /Size 4 /Root 1 0 R /Prev 1 0 R >>");
  EXPECT_EQ(errorCode([&] {
              OpenDoc d(e, refPrev);
              EXPECT_EQ(d->repairFlag, 1);
            }),
            -1);
}

// A file whose only cross-reference data is a stream with the given
// widths, Index and entry bytes (objects 1..3 as in basic()).
std::string xrefStreamFile(const std::string& w, const std::string& index, int fields[][3], int n,
                           const int* widths, bool predictor) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offs;
  const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>", "(three)"};
  for (int i = 0; i < 3; ++i) {
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // The rows are laid out by widths, while the W text is passed separately, so a case can put a W
  // in the dictionary that disagrees with the data.
  int rowLength = widths[0] + widths[1] + widths[2];
  std::string data;
  // The row above the first counts as zeros, so the first row is stored unchanged.
  std::string above(rowLength, '\0');
  for (int i = 0; i < n; ++i) {
    std::string row;
    for (int k = 0; k < 3; ++k) {
      int v = fields[i][k];
      // In an in-use row the second column is an object number from 1 to 3, replaced here by that
      // object's offset: {1, 2, 0} becomes type 1, the offset of object 2, generation 0. Other
      // rows keep their numbers.
      if (k == 1 && (fields[i][0] == 1 || widths[0] == 0) && v >= 1 && v <= 3) v = static_cast<int>(offs[v - 1]);
      // Fields are written high byte first, and a width of 0 writes nothing. The value 300 in two
      // bytes gives 1, then 44.
      for (int b = widths[k] - 1; b >= 0; --b) row.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    if (predictor) {
      // Up predictor: each row is the difference from the row above.
      data.push_back('\x02');
      for (int k = 0; k < rowLength; ++k) data.push_back(static_cast<char>(row[k] - above[k]));
      above = row;
    } else {
      data += row;
    }
  }
  std::string parms;
  // Columns counts the row without its leading predictor byte: 1 + 2 + 1 = 4 for the files built
  // below.
  if (predictor) parms = " /DecodeParms << /Predictor 12 /Columns " + std::to_string(rowLength) + " >>";
  std::string z = deflate(data);
  size_t x = out.size();
  // Object 9 carries the table and is found through startxref, so it gets no row of its own. Size
  // is the number of rows.
  out += "9 0 obj\n<< /Type /XRef /Size " + std::to_string(n) + " /Root 1 0 R /W " + w + index + " /Filter /FlateDecode" + parms +
         " /Length " + std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream\nendobj\n";
  out += "startxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

TEST(Document, CrossReferenceStreams) {
  Engine e;
  int fields[][3] = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}};
  const int w121[3] = {1, 2, 1};
  for (bool predictor : {false, true}) {
    // With no Index the rows number the objects from 0, so four rows cover 0 to 3.
    OpenDoc doc(e, xrefStreamFile("[1 2 1]", "", fields, 4, w121, predictor));
    EXPECT_EQ(doc->loadObject(3, 0).type(), kString) << predictor;
    EXPECT_EQ(doc->getXRefEntry(0).type, kFree);
  }
  // W [0 2 1]: the type field is absent and every entry is in use.
  int inUse[][3] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}};
  const int w021[3] = {0, 2, 1};
  OpenDoc noType(e, xrefStreamFile("[0 2 1]", " /Index [1 3]", inUse, 3, w021, false));
  EXPECT_EQ(noType->loadObject(2, 0).type(), kDictionary);
  // Number 0 lies outside Index [1 3] and is absent, whereas the row given for it above made it
  // free.
  EXPECT_EQ(noType->getXRefEntry(0).type, kAbsent);
  // Index [0 1 2 2]: numbers 0 and 2-3 only; 1 falls into no subsection.
  int sparse[][3] = {{0, 0, 0}, {1, 2, 0}, {1, 3, 0}};
  // Rows are handed to the subsections in turn: the first goes to number 0, the next two to 2 and
  // 3.
  std::string f = xrefStreamFile("[1 2 1]", " /Index [0 1 2 2]", sparse, 3, w121, false);
  EXPECT_EQ(errorCode([&] { OpenDoc d(e, f); }), 2);  // the catalog is absent
  // Hostile W and Index values are damage.
  for (const char* bad : {"[1 -2 1]", "[1 2]x", "[2147483647 2147483647 1]"}) {
    std::string w = bad;
    std::string index = "";
    // "[1 2]x" is a marker and not a W to be written: this case keeps a good W and gives Index a
    // negative count instead.
    if (w == "[1 2]x") {
      w = "[1 2 1]";
      index = " /Index [0 -4]";
    }
    std::string file = xrefStreamFile(w, index, fields, 4, w121, false);
    int code = errorCode([&] { OpenDoc d(e, file); });
    EXPECT_TRUE(code == 2 || code == 6) << bad << " " << code;
  }
  // The last Index number, 9, starts a subsection but has no count with it.
  std::string odd = xrefStreamFile("[1 2 1]", " /Index [0 4 9]", fields, 4, w121, false);
  EXPECT_EQ(errorCode([&] { OpenDoc d(e, odd); }), 2);
}

TEST(Document, HybridFile) {
  Engine e;
  // Object 4 lives only in the XRefStm stream.
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offs;
  const char* bodies[] = {"<< /Type /Catalog >>", "2", "3", "(four)"};
  for (int i = 0; i < 4; ++i) {
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // One row in the 1, 2, 1 layout: type, offset high byte first, generation. The closing zero is
  // added as a char, because a string literal of it would append nothing.
  std::string data;
  data += '\x01';
  data += static_cast<char>(offs[3] >> 8);
  data += static_cast<char>(offs[3] & 0xFF);
  data += '\x00';
  size_t stm = out.size();
  out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Index [4 1] /Length 4 >>\nstream\n" + data +
         "\nendstream\nendobj\n";
  size_t x = out.size();
  // The classic table stops at number 3, so number 4 can be resolved only through the stream that
  // XRefStm names.
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offs[i]);
    out += line;
  }
  std::string tail = "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(stm) +
                     " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  {
    OpenDoc doc(e, out + tail);
    EXPECT_EQ(doc->loadObject(4, 0).type(), kString);
    EXPECT_EQ(doc->loadObject(2, 0).value->i, 2);
  }
  // An XRefStm that points at garbage is ignored.
  std::string garbage = "trailer\n<< /Size 6 /Root 1 0 R /XRefStm 3 >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  OpenDoc doc(e, out + garbage);
  // A bad XRefStm costs only the numbers listed there: the file still opens and 4 reads as null.
  EXPECT_EQ(doc->loadObject(4, 0).type(), kNull);
}

TEST(Document, StreamsAndLengths) {
  Engine e;
  // The closing CR LF shows whether a line end before endstream is kept as data or stripped.
  std::string payload = "some content bytes\r\n";
  PdfBuilder b;
  b.objects = {
      "<< /Type /Catalog >>",
      "<< /Length " + std::to_string(deflate(payload).size()) + " /Filter /FlateDecode >>\nstream\n" +
          deflate(payload) + "\nendstream",
      "<< >>\nstream\n" + payload + "endstream",
      "<< /Length 6 >>\nstream\n" + payload + "endstream",
      "<< /Length 100000 >>\nstream\n" + payload + "endstream",
      "<< /Length 3 /Filter /Fl >>\nstream\nabc\nendstream",
      "<< /Length 3 /Filter [/FlateDecode] /DecodeParms << /Predictor 12 >> >>\nstream\nabc\nendstream",
      "<< /Length 3 /Filter /DCTDecode >>\nstream\nabc\nendstream",
      "<< /Length 7 0 R >>\nstream\nabc\nendstream",
  };
  OpenDoc doc(e, b.build());
  EXPECT_EQ(decoded(doc.get(), 2), payload);
  EXPECT_EQ(decoded(doc.get(), 3), payload);  // no Length: up to endstream, CR LF kept
  // A Length shorter than the data is obeyed and cuts the result to 6 bytes.
  EXPECT_EQ(decoded(doc.get(), 4), "some c");
  // The oversized Length also takes in what follows the stream in the file, so only the first 20
  // bytes are compared.
  EXPECT_EQ(decoded(doc.get(), 5).substr(0, payload.size()), payload);  // runs to the file's end
  // Fl is the short filter name used in inline images; on a stream object it is refused with 5,
  // while known filters fed bad data give 2.
  EXPECT_EQ(errorCode([&] { decoded(doc.get(), 6); }), 5);
  EXPECT_EQ(errorCode([&] { decoded(doc.get(), 7); }), 2);
  EXPECT_EQ(errorCode([&] { decoded(doc.get(), 8); }), 2);  // abc is no JPEG
  // Length refers to object 7, which is a stream and so cannot serve as an integer.
  EXPECT_EQ(errorCode([&] { decoded(doc.get(), 9); }), 2);  // Length is this dictionary
}

std::string objectStreamFile(const std::string& pairs, const std::string& members, const std::string& extra) {
  std::string data = pairs + members;
  // Member offsets count from First, which is the length of the pair text in front of them.
  size_t first = pairs.size();
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offs;
  std::string z = deflate(data);
  offs.push_back(out.size());
  out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  offs.push_back(out.size());
  // extra goes in ahead of the built-in N and First, so a key repeated in it is met first when the
  // dictionary is parsed. The cases passing N 0 and First 1.5 depend on that.
  out += "2 0 obj\n<< /Type /ObjStm" + extra + " /N 3 /First " + std::to_string(first) +
         " /Filter /FlateDecode /Length " + std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream\nendobj\n";
  std::string rows;
  auto row = [&](int t, int a, int b) {
    rows += static_cast<char>(t);
    rows += static_cast<char>(a >> 8);
    rows += static_cast<char>(a & 0xFF);
    rows += static_cast<char>(b);
  };
  // Row 0 is free, rows 1 and 2 are plain objects, and rows 3 to 6 name object stream 2 with index
  // 0 to 3. Index 3, for number 6, lies beyond the three pairs.
  row(0, 0, 0);
  row(1, static_cast<int>(offs[0]), 0);
  row(1, static_cast<int>(offs[1]), 0);
  for (int i = 0; i < 4; ++i) row(2, 2, i);
  size_t x = out.size();
  out += "9 0 obj\n<< /Type /XRef /Size 10 /Root 1 0 R /W [1 2 1] /Index [0 7] /Length " +
         std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  out += "startxref\n" + std::to_string(x) + "\n%%EOF\n";
  return out;
}

TEST(Document, ObjectStreams) {
  Engine e;
  {
    // The pairs place 3 at offset 0 (11), 4 at 3 (22) and 3 again at 6 (33). The table sends
    // number 5 to index 2, but that pair names 3, so 5 reads as null.
    OpenDoc doc(e, objectStreamFile("3 0 4 3 3 6 ", "11 22 33", ""));
    EXPECT_EQ(doc->loadObject(3, 0).value->i, 11);  // the first pair naming 3 wins
    EXPECT_EQ(doc->loadObject(4, 0).value->i, 22);
    EXPECT_EQ(doc->loadObject(5, 0).type(), kNull);  // in no pair
    EXPECT_EQ(doc->loadObject(6, 3).type(), kNull);
    EXPECT_EQ(doc->getXRefEntry(4).type, kCompressed);
    ObjectHandle h = doc->loadObject(3, 0);
    EXPECT_EQ(h.body->number, 3);
  }
  {
    // The member takes the generation it is asked for.
    OpenDoc doc(e, objectStreamFile("3 0 4 3 5 6 ", "11 22 [33]", ""));
    EXPECT_EQ(doc->loadObject(5, 3).type(), kArray);
    EXPECT_EQ(doc->loadObject(5, 3).value->container->identityTag, 2);
  }
  {
    OpenDoc doc(e, objectStreamFile("", "", " /N 0"));
    EXPECT_EQ(doc->loadObject(3, 0).type(), kNull);
  }
  OpenDoc real(e, objectStreamFile("3 0 4 2 5 4 ", "11 22 33", " /First 1.5"));
  // Opening succeeded; a First that is not an integer fails only when a member is loaded.
  EXPECT_EQ(errorCode([&] { real->loadObject(3, 0); }), 2);
  // The pairs need not be in offset order: 3 points at 6, which is 33, and 4 at 0, which is 11.
  OpenDoc backwards(e, objectStreamFile("3 6 4 0 5 3 ", "11 22 33", ""));
  EXPECT_EQ(backwards->loadObject(3, 0).value->i, 33);
  EXPECT_EQ(backwards->loadObject(4, 0).value->i, 11);
}

// A source over bytes that counts the reads starting at one offset.
class CountingSource final : public dataio::RandomAccessSource {
 public:
  CountingSource(Heap* heap, const std::string& bytes, int32_t watched)
      : RandomAccessSource(heap), inner_(heap, reinterpret_cast<const uint8_t*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size())),
        watched_(watched) {}
  dataio::BlockRef getBlockAt(int32_t offset) override {
    if (offset == watched_) ++reads;
    return inner_.getBlockAt(offset);
  }
  int32_t length() override { return inner_.length(); }
  uint32_t memoryUsed() const override { return inner_.memoryUsed(); }
  int reads = 0;

 private:
  dataio::MemorySource inner_;
  int32_t watched_;
};

TEST(Document, ObjectStreamIsDecodedOnceForAllItsMembers) {
  // Objects 3..n+2 in object stream 2, each << /K i >>.
  const int n = 300;
  std::string pairs, members;
  for (int i = 0; i < n; ++i) {
    // The offset is taken before the member is appended, so it names the member's first byte.
    pairs += std::to_string(i + 3) + " " + std::to_string(members.size()) + " ";
    members += "<< /K " + std::to_string(i) + " >> ";
  }
  std::string z = deflate(pairs + members);
  std::string out = "%PDF-1.5\n";
  size_t catalog = out.size();
  out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  size_t objstm = out.size();
  out += "2 0 obj\n<< /Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(pairs.size()) +
         " /Filter /FlateDecode /Length " + std::to_string(z.size()) + " >>\nstream\n";
  // Offset of the first compressed byte, right behind the line end after the stream keyword. A
  // read starting here serves as the sign that decoding began afresh.
  int32_t data = static_cast<int32_t>(out.size());
  out += z + "\nendstream\nendobj\n";
  std::string rows;
  // Rows are 1 + 3 + 2 bytes wide: the index needs two bytes because 300 members run up to index
  // 299, past what one byte holds.
  auto row = [&](int t, size_t a, int b) {
    rows += static_cast<char>(t);
    rows += static_cast<char>(a >> 16);
    rows += static_cast<char>((a >> 8) & 0xFF);
    rows += static_cast<char>(a & 0xFF);
    rows += static_cast<char>(b >> 8);
    rows += static_cast<char>(b & 0xFF);
  };
  row(0, 0, 0);
  row(1, catalog, 0);
  row(1, objstm, 0);
  for (int i = 0; i < n; ++i) row(2, 2, i);
  size_t x = out.size();
  out += std::to_string(n + 3) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(n + 4) +
         " /Root 1 0 R /W [1 3 2] /Index [0 " + std::to_string(n + 3) + "] /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";

  Engine e;
  // The plain pointer is kept to read the counter after the reference has gone to the document
  // set. It is last used before the set is destroyed.
  CountingSource* source = e.heap()->create<CountingSource>(e.heap(), out, data);
  pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(dataio::RandomAccessSourceRef(source, e.heap()));
  pdf::Document* doc = set->document;
  // Loads run from the last member to the first, so one decode has to serve requests that go
  // backwards through the stream.
  for (int i = n - 1; i >= 0; --i) {
    ObjectHandle h = doc->loadObject(i + 3, 0);
    ASSERT_EQ(Dictionary::getIntegerOr(h, "K", -1), i);
  }
  EXPECT_EQ(source->reads, 1);
  // Released under memory pressure like the other cache entries, then
  // decoded again when needed.
  e.context.purgeCaches(0, false);
  // Object 7 is member 7 - 3 = 4. Its load starts one more read of the compressed data, which
  // shows that the purge had dropped the decoded stream.
  EXPECT_EQ(Dictionary::getIntegerOr(doc->loadObject(7, 0), "K", -1), 4);
  EXPECT_EQ(source->reads, 2);
  pdf::DocumentCacheSet::destroy(e.heap(), set);
}

TEST(Document, RepairScan) {
  Engine e;
  PdfBuilder b = basic();
  b.tail = false;
  {
    OpenDoc doc(e, b.build());
    EXPECT_EQ(doc->repairFlag, 1);
    EXPECT_EQ(doc->loadObject(3, 0).type(), kString);
    EXPECT_EQ(doc->getXRefEntry(2).type, kInUse);
  }
  // A later definition and a later trailer win; a stream with a lying
  // Length is skipped to its endstream; damaged headers cost one error each.
  std::string file = b.build();
  // The scan has to go on past both unusable numbers to reach object 7 and the last trailer.
  file += "3 0 obj\n(later)\nendobj\n-4 0 obj 1 endobj\n2147483000 0 obj 1 endobj\n";
  // The text inside the stream looks like a newer object 3. If the scan resumed after the 2 bytes
  // of Length it would take it, and 3 would read as "inside" instead of "later".
  file += "7 0 obj\n<< /Length 2 >>\nstream\n3 0 obj (inside) endobj\nendstream\nendobj\n";
  file += "trailer\n<< /Size 8 /Root 1 0 R /Extra 1 >>\n";
  {
    OpenDoc doc(e, file);
    ObjectHandle three = doc->loadObject(3, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(three.value->bytes->bytes), three.value->bytes->length), "later");
    EXPECT_EQ(Dictionary::getIntegerOr(doc->getTrailer(), "Extra", 0), 1);
    EXPECT_EQ(doc->getXRefEntry(7).type, kInUse);
    EXPECT_EQ(doc->getXRefEntry(2147483000).type, kAbsent);
  }
  // No trailer keyword anywhere: the repair fails.
  std::string noTrailer = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
  EXPECT_EQ(errorCode([&] { OpenDoc d(e, noTrailer); }), 2);
  // More than 1000 damaged items exhaust the budget; 100 do not.
  for (int entries : {100, 2000}) {
    // No startxref is given, so the scan itself runs into the table lines, and the entries count
    // as damage.
    std::string f = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nxref\n0 " + std::to_string(entries) + "\n";
    for (int i = 0; i < entries; ++i) f += "0000000010 00000 n \n";
    f += "trailer << /Size 2 /Root 1 0 R >>\n";
    int code = errorCode([&] { OpenDoc d(e, f); });
    EXPECT_EQ(code, entries == 100 ? -1 : 2) << entries;
  }
}

TEST(Document, HostileStructure) {
  Engine e;
  std::string base = basic().build();
  // Cases that replace the table write the new one at this same offset, so startxref stays right
  // and only the table is damaged.
  size_t x = base.find("xref");
  // Damaged cross-reference data behind intact end markers opens through the
  // repair scan (code -1, repaired); damage the scan cannot mend still fails.
  struct Case {
    const char* what;
    std::string file;
    int code;
  } cases[] = {
      {"startxref past the end", base.substr(0, base.find("startxref")) + "startxref\n999999\n%%EOF\n", -1},
      {"startxref not a number", base.substr(0, base.find("startxref")) + "startxref\nabc\n%%EOF\n", -1},
      {"huge startxref", base.substr(0, base.find("startxref")) + "startxref\n99999999999\n%%EOF\n", -1},
      {"negative subsection", base.substr(0, x) + "xref\n0 -4\ntrailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF", -1},
      {"huge subsection", base.substr(0, x) + "xref\n0 2147483647\ntrailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF", -1},
      {"bad entry type", base.substr(0, x) + "xref\n0 2\n0000000000 65535 f \n0000000009 00000 x \ntrailer << /Size 2 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF", -1},
      {"no Size", base.substr(0, base.find("trailer")) + "trailer << /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF", 2},
      {"real Size", base.substr(0, base.find("trailer")) + "trailer << /Size 4.0 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF", 2},
      {"truncated", base.substr(0, base.size() / 2), 2},
  };
  for (const Case& c : cases) {
    // The two checks inside run only if the open succeeds, so cases expecting 2 do not reach them.
    int code = errorCode([&] {
      OpenDoc d(e, c.file);
      EXPECT_EQ(d->repairFlag, 1) << c.what;
      // In the "bad entry type" case the table covers only numbers 0 and 1, so an entry for 2 can
      // come only from the scan.
      EXPECT_EQ(d->getXRefEntry(2).type, kInUse) << c.what;
    });
    EXPECT_EQ(code, c.code) << c.what;
  }
  // A wrong offset in the table fails the load and caches nothing.
  std::string shifted = base;
  // Number 0 is free with generation 65535, so the first match belongs to object 1 and the next
  // two to 2 and 3. The ten offset digits stand right before each match.
  size_t first = shifted.find(" 00000 n", shifted.find("xref"));
  size_t second = shifted.find(" 00000 n", first + 1);
  size_t third = shifted.find(" 00000 n", second + 1);
  // The replacement is as long as what it replaces, so the other offsets stay right.
  shifted.replace(third - 10, 10, shifted.substr(second - 10, 10));  // object 3 -> object 2's header
  OpenDoc doc(e, shifted);
  EXPECT_EQ(errorCode([&] { doc->loadObject(3, 0); }), 2);
  // Loaded twice because a failure kept in the cache could show only on the second try.
  EXPECT_EQ(errorCode([&] { doc->loadObject(3, 0); }), 2);
  EXPECT_EQ(doc->loadObject(2, 0).type(), kDictionary);
}

}  // namespace
