// Typed getters and setters on parsed objects of a real document.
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

// Objects are numbered from 1 in list order, so the catalog's 2 0 R is the 42. The third object
// has a key without a value.
std::string sample() {
  PdfBuilder b;
  b.objects = {
      "<< /Type /Catalog /Len 2 0 R /Big 100000 /Huge 99999999999 /Nul null /R [10 20 0 5] "
      "/M [1 2 3 4 5 6 7] /Three [1 2 3] /S (old) /H <6869> /I 4 /Arr [1 2] >>",
      "42",
      "<< /A 1 /B >>",
  };
  return b.build();
}

TEST(Access, Getters) {
  // Declared before the document so that it is destroyed after it.
  Engine e;
  OpenDoc doc(e, sample());
  DictionaryHandle cat = doc->getCatalog();
  // The value is a reference, which the getter follows to the integer in object 2.
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Len", 0), 42);
  // Numbers come back as 16.16 fixed point. 100000 is too big for that format and is clamped to
  // 32767, which is 0x7FFF0000, while a number too big for 32 bits is an error.
  EXPECT_EQ(Dictionary::getNumber(cat, "Big", 0), 0x7FFF0000);
  EXPECT_EQ(errorCode([&] { Dictionary::getIntegerOr(cat, "Huge", 0); }), 2);
  EXPECT_EQ(errorCode([&] { Dictionary::getNumber(cat, "Huge", 0); }), 2);
  // An optional getter treats a stored null like a missing key and returns the default; a required
  // getter rejects it.
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Nul", 7), 7);
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Missing", 7), 7);
  EXPECT_EQ(errorCode([&] { Dictionary::getRequired(cat, "Nul"); }), 2);
  EXPECT_EQ(errorCode([&] { Dictionary::getRequiredName(cat, "Len"); }), 2);
  EXPECT_TRUE(Dictionary::getRequiredName(cat, "Type").nameEquals("Catalog"));
  EXPECT_FALSE(Dictionary::getOptionalArray(cat, "Missing").engaged());
  // A value of the wrong type is an error even for an optional getter, which forgives absence but
  // not a mismatch.
  EXPECT_EQ(errorCode([&] { Dictionary::getOptionalArray(cat, "S"); }), 2);
  // The array [10 20 0 5] gives its corners in reverse order, and toRect sorts them into x 0 to 10
  // and y 5 to 20.
  FixedRect r = Array::toRect(Dictionary::getRequiredArray(cat, "R"));
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.y0, 5 << 16);
  EXPECT_EQ(r.x1, 10 << 16);
  EXPECT_EQ(r.y1, 20 << 16);
  EXPECT_EQ(errorCode([&] { Array::toRect(Dictionary::getRequiredArray(cat, "Three")); }), 2);
  // The array has seven numbers; the first six fill the matrix and the extra one is accepted.
  Matrix m = Array::toMatrix(Dictionary::getRequiredArray(cat, "M"));
  EXPECT_EQ(m.f, 6 << 16);
  // Indexes run from 0 to count - 1, so 3 is out of range for three elements.
  EXPECT_EQ(errorCode([&] { Array::get(Dictionary::getRequiredArray(cat, "Three"), 3); }), 2);
  ReferenceRecord ref;
  // This getter reports the reference itself instead of following it to 42.
  ASSERT_TRUE(Dictionary::getOptionalReference(cat, "Len", &ref));
  EXPECT_EQ(ref.number, 2);
  // An unpaired key at the end: earlier keys read, any other lookup fails.
  ObjectHandle damaged = doc->loadObject(3, 0);
  EXPECT_EQ(Dictionary::getIntegerOr(damaged, "A", 0), 1);
  EXPECT_EQ(errorCode([&] { Dictionary::get(damaged, "B"); }), 2);
  EXPECT_EQ(errorCode([&] { Dictionary::get(damaged, "Z"); }), 2);
  // Object 2 is an integer, and a lookup in something that is no dictionary is an error, not a
  // missing key.
  EXPECT_EQ(errorCode([&] { Dictionary::get(doc->loadObject(2, 0), "A"); }), 2);
}

TEST(Access, SettersRecordChanges) {
  Engine e;
  OpenDoc doc(e, sample());
  DictionaryHandle cat = doc->getCatalog();
  EXPECT_EQ(doc->changedObjectCount(), 0u);
  Dictionary::setInteger(cat, "Count", 3);
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Count", 0), 3);
  // The second set overwrites the entry, and the catalog is still recorded as one changed object.
  Dictionary::setInteger(cat, "Count", 4);
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Count", 0), 4);
  EXPECT_EQ(doc->changedObjectCount(), 1u);
  // An integer may become a real, and 0x18000 is 1.5 in 16.16. Replacing a string with an integer,
  // tried further down, is refused.
  Dictionary::setReal(cat, "I", 0x18000);
  EXPECT_EQ(Dictionary::get(cat, "I").type(), kReal);
  EXPECT_EQ(Dictionary::getNumber(cat, "I", 0), 0x18000);
  Dictionary::setString(cat, "H", reinterpret_cast<const uint8_t*>("xyz"), 3);
  StringHandle h = Dictionary::getRequiredString(cat, "H");
  // The old value was written in hex form, and the new bytes keep that flag.
  EXPECT_EQ(h.bytes()->hexFlag, 1);
  EXPECT_EQ(h.bytes()->length, 3);
  EXPECT_EQ(errorCode([&] { Dictionary::setInteger(cat, "S", 1); }), 2);
  // A present null is replaced rather than shadowed by an appended key.
  Dictionary::setInteger(cat, "Nul", 9);
  EXPECT_EQ(Dictionary::getIntegerOr(cat, "Nul", 0), 9);
  // Through a reference: the referenced object is edited and recorded.
  Dictionary::setInteger(cat, "Len", 43);
  EXPECT_EQ(doc->loadObject(2, 0).value->i, 43);
  // The catalog and object 2, however many edits each has had.
  EXPECT_EQ(doc->changedObjectCount(), 2u);
  // Removing a key that does not exist is allowed and does nothing visible.
  Dictionary::remove(cat, "Absent");
  Dictionary::remove(cat, "Count");
  EXPECT_EQ(Dictionary::get(cat, "Count").type(), kNull);
  ArrayHandle arr = Dictionary::getRequiredArray(cat, "Arr");
  // An index equal to the count appends, so [1 2] becomes [1 2 3]; index 4 would leave a gap and
  // fails.
  Array::setInteger(arr, 2, 3);
  EXPECT_EQ(Array::count(arr), 3u);
  EXPECT_EQ(errorCode([&] { Array::setInteger(arr, 4, 3); }), 2);
  // Inserting at 0 moves the old elements up by one, and the returned handle refers to the new
  // empty array inside arr.
  ArrayHandle inner = Array::insertArray(arr, 0);
  EXPECT_EQ(Array::count(arr), 4u);
  EXPECT_EQ(Array::count(inner), 0u);
  EXPECT_EQ(Array::getInteger(arr, 1), 1);
  Array::removeAt(arr, 0);
  EXPECT_EQ(Array::getInteger(arr, 0), 1);
  DictionaryHandle sub = Dictionary::setDictionary(cat, "Sub");
  Dictionary::setName(sub, "N", "Value");
  EXPECT_TRUE(Dictionary::getRequiredName(Dictionary::getRequiredDictionary(cat, "Sub"), "N").nameEquals("Value"));
  ReferenceRecord fresh = doc->nextObjectNumber();
  // Objects 1 to 3 exist, so 4 is the first free number. Each call reserves another one.
  EXPECT_EQ(fresh.number, 4);
  EXPECT_EQ(doc->nextObjectNumber().number, 5);
  EXPECT_EQ(doc->loadObject(4, 0).type(), kDictionary);
  // Two edited objects plus the two new numbers. The array and the sub-dictionary live inside the
  // catalog and are not counted separately.
  EXPECT_EQ(doc->changedObjectCount(), 4u);
}

}  // namespace

namespace {

TEST(Access, InMemoryStreams) {
  Engine e;
  OpenDoc doc(e, sample());
  ReferenceRecord ref = doc->createStream();
  EXPECT_EQ(ref.number, 4);
  ObjectHandle s = doc->loadObject(ref.number, 0);
  ASSERT_EQ(s.type(), kDictionary);
  EXPECT_TRUE(s.value->container->isStream());
  EXPECT_EQ(s.value->container->identityTag, -1);
  EXPECT_EQ(Dictionary::getIntegerOr(s, "Length", -1), 0);
  auto* data = static_cast<dataio::StreamDataSource*>(s.value->container->inMemoryData);
  // Appending changes the data but not the Length entry, which is still 0 at this point.
  data->append(reinterpret_cast<const uint8_t*>("hello"), 5);
  // The Length must match the bytes held.
  EXPECT_EQ(errorCode([&] { Stream::openDecoded(s, false, nullptr); }), 2);
  Dictionary::setInteger(s, "Length", 5);
  dataio::BlockSourceRef src = Stream::openDecoded(s, false, nullptr);
  dataio::BlockRef b = src->getNextBlock();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), b->length), "hello");
  // A block of length zero marks the end of the data.
  EXPECT_EQ(src->getNextBlock()->length, 0u);
  EXPECT_EQ(errorCode([&] { Stream::openDecodedFromMemory(doc->getCatalog()); }), 2);
}

TEST(Access, ResourceLookups) {
  Engine e;
  PdfBuilder b;
  // F2 and XObject hold integers where dictionaries are expected, which separates a wrong type
  // from a missing entry.
  b.objects = {"<< /Type /Catalog /Resources 2 0 R >>",
               "<< /Font << /F1 << /Subtype /Type1 >> /F2 7 >> /XObject 3 >>"};
  OpenDoc doc(e, b.build());
  ObjectHandle res = Dictionary::get(doc->getCatalog(), "Resources");
  EXPECT_TRUE(ResourceLookup::getOptionalDictionary(&res, "Font", "F1").engaged());
  // Optional lookups give an empty handle when the name, the category or the whole resource
  // dictionary is absent. Wrong types on the way, as with F2 and XObject, are still errors.
  EXPECT_FALSE(ResourceLookup::getOptionalDictionary(&res, "Font", "F9").engaged());
  EXPECT_FALSE(ResourceLookup::getOptionalEntry(nullptr, "Font", "F1").engaged());
  EXPECT_FALSE(ResourceLookup::getOptionalEntry(&res, "Shading", "S").engaged());
  EXPECT_EQ(errorCode([&] { ResourceLookup::getOptionalDictionary(&res, "Font", "F2"); }), 2);
  EXPECT_EQ(errorCode([&] { ResourceLookup::getOptionalEntry(&res, "XObject", "X"); }), 2);
  // The nested getter has no empty answer: a missing entry or null resources is error 2.
  EXPECT_EQ(errorCode([&] { Dictionary::getNestedEntry(&res, "Font", "F9"); }), 2);
  EXPECT_EQ(errorCode([&] { Dictionary::getNestedEntry(nullptr, "Font", "F1"); }), 2);
  EXPECT_EQ(ResourceLookup::getRequiredDictionary(&res, "Font", "F1").type(), kDictionary);
  // Inline-image abbreviations only where allowed.
  PdfBuilder inl;
  inl.objects = {"<< /Type /Catalog /BPC 4 /F /Fl >>"};
  OpenDoc d2(e, inl.build());
  DictionaryHandle c = d2->getCatalog();
  // With abbreviations off, the short key BPC does not match and the result is null; with them on,
  // its value 4 is found.
  EXPECT_EQ(Dictionary::getWithAbbreviation(c, kAbbrevBitsPerComponent, false).type(), kNull);
  EXPECT_EQ(Dictionary::getWithAbbreviation(c, kAbbrevBitsPerComponent, true).value->i, 4);
  RawDictionary::Slot f = RawDictionary::findWithAbbreviation({c.value, c.store}, kAbbrevFilter, true);
  EXPECT_EQ(f.value->type, kName);
}

}  // namespace

namespace {

TEST(Access, HandleArrayCountsBodies) {
  Engine e;
  OpenDoc doc(e, sample());
  ObjectHandle two = doc->loadObject(2, 0);
  // Other holders may already count on this body, so the checks are relative to this value.
  int32_t before = two.body->refCount;
  {
    HandleArray a(e.heap());
    // Each push takes a count of its own, even for the same object, so 20 pushes add 20.
    for (int i = 0; i < 20; ++i) a.push(two);
    EXPECT_EQ(two.body->refCount, before + 20);
    a.releaseAll();
    EXPECT_EQ(two.body->refCount, before);
    // The array can be used again after releaseAll, and this last count is dropped by its
    // destructor at the end of the block.
    a.push(two);
  }
  EXPECT_EQ(two.body->refCount, before);
}

}  // namespace
