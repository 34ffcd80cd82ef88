// Encrypted documents made by qpdf read like qpdf's decrypted copies:
// strings, streams through the decode chain, object streams, clear-text
// metadata, password retries and the pdfdump tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "docview/engine/store/security/qpdf_files.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/security/security_handler.h"

using namespace lumora;
namespace Dictionary = lumora::pdf::Dictionary;
using storetest::Engine;
using storetest::OpenDoc;

namespace {

// Copies by length, so zero bytes inside a string survive. A value of another type yields a marker
// text, which makes the comparison fail with something readable instead of reading a wrong union
// or pointer.
std::string stringOf(const pdf::ObjectHandle& h) {
  if (h.type() != pdf::kString) return "<not a string>";
  return std::string(reinterpret_cast<const char*>(h.value->bytes->bytes), h.value->bytes->length);
}

// Pulls blocks through the decode chain, decryption included, and joins them. A block of length 0
// is the end of the stream, so a stage that returned an empty block midway would cut the result
// short.
std::string readStream(const pdf::ObjectHandle& stream) {
  dataio::BlockSourceRef chain = pdf::Stream::openDecoded(stream, false, nullptr);
  std::string out;
  for (;;) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) break;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  return out;
}

// Takes the first entry of Kids as the page itself, so it suits a page tree with no intermediate
// nodes, like the one in the fixture.
pdf::ObjectHandle pageContents(pdf::Document* doc) {
  pdf::ObjectHandle pages = Dictionary::get(doc->getCatalog(), "Pages");
  pdf::ObjectHandle page = pdf::Array::get(Dictionary::get(pages, "Kids"), 0);
  return Dictionary::get(page, "Contents");
}

// What a reader sees of the fixture.
struct View {
  // Every member is an owning string, so a View stays valid after the document it was read from is
  // closed.
  std::string lang, title, author, content, metadata;
  bool operator==(const View& o) const {
    return lang == o.lang && title == o.title && author == o.author && content == o.content &&
           metadata == o.metadata;
  }
};

// Covers strings from two different dictionaries, the catalog and Info, and two streams, page
// content and metadata. A wrong key for any of these objects therefore shows up in the comparison.
View readView(pdf::Document* doc) {
  View v;
  pdf::DictionaryHandle catalog = doc->getCatalog();
  v.lang = stringOf(Dictionary::get(catalog, "Lang"));
  pdf::ObjectHandle info = Dictionary::get(doc->getTrailer(), "Info");
  v.title = stringOf(Dictionary::get(info, "Title"));
  v.author = stringOf(Dictionary::get(info, "Author"));
  v.content = readStream(pageContents(doc));
  v.metadata = readStream(Dictionary::get(catalog, "Metadata"));
  return v;
}

View plainView() {
  View v;
  v.lang = "en-GB";
  // Holds parentheses and a backslash, characters that PDF literal strings have to escape, so
  // unescaping is tested together with decryption.
  v.title = "Quarterly (draft) \\ report";
  // UTF-16BE text: the mark FE FF, then 00 41 and 00 42 for "AB". The explicit length 6 is needed,
  // since a plain C string would stop at the first zero byte, after two bytes.
  v.author = std::string("\xfe\xff\x00\x41\x00\x42", 6);
  v.content = sectest::fixtureContent();
  v.metadata = sectest::fixtureMetadata();
  return v;
}

// Returns 1 when the password opens the document and 0 when it does not. The length comes from
// strlen, so an empty password is passed as a valid pointer with length 0.
int install(OpenDoc& doc, const char* password) {
  return doc->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(password),
                                  static_cast<int32_t>(std::strlen(password)));
}

}  // namespace

TEST(EncryptedDocument, QpdfFilesReadLikeTheirDecryptedCopies) {
  struct {
    const char* name;
    // The first option string holds the arguments of the encryption itself, the second the general
    // qpdf options, such as whether objects are packed into object streams.
    const char* options;
    const char* general;
  } cases[] = {
      {"RC4 40-bit, revision 2", "40", ""},
      {"RC4 128-bit, revision 3", "128 --use-aes=n", ""},
      {"RC4 crypt filters, revision 4", "128 --use-aes=n --force-V4", ""},
      {"AESV2, revision 4", "128 --use-aes=y", ""},
      {"AESV3, revision 5", "256 --force-R5", ""},
      {"AESV3, revision 6", "256", ""},
      {"RC4 128-bit, unfiltered streams", "128 --use-aes=n", "--compress-streams=n"},
      {"AESV3, unfiltered streams", "256", "--compress-streams=n"},
      {"AESV3, object and cross-reference streams", "256", "--object-streams=generate"},
      {"RC4 128-bit, object and cross-reference streams", "128 --use-aes=n",
       "--object-streams=generate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(c.options, c.general);
    ASSERT_FALSE(file.encrypted.empty());
    ASSERT_FALSE(file.decrypted.empty());
    Engine engine;
    View expected;
    {
      OpenDoc plain(engine, file.decrypted);
      EXPECT_FALSE(plain->isEncrypted());
      // The strings are copied out here, so expected outlives the decrypted document, which closes
      // at the end of this block.
      expected = readView(plain.get());
    }
    // Pins the reference to the known fixture values. Without it, a reading error common to both
    // copies would pass the comparisons below.
    EXPECT_TRUE(expected == plainView());
    // Both passwords must lead to the same content. Each one gets a newly opened document, because
    // a handler that is ready would be kept and the second password would prove nothing.
    for (const char* password : {"user", "owner"}) {
      SCOPED_TRACE(password);
      OpenDoc doc(engine, file.encrypted);
      EXPECT_TRUE(doc->isEncrypted());
      ASSERT_EQ(install(doc, password), 1);
      ASSERT_TRUE(doc->securityFilter.engaged());
      EXPECT_TRUE(doc->securityFilter->nameEquals("Standard"));
      View got = readView(doc.get());
      EXPECT_EQ(got.lang, expected.lang);
      EXPECT_EQ(got.title, expected.title);
      EXPECT_EQ(got.author, expected.author);
      EXPECT_TRUE(got.content == expected.content);
      EXPECT_EQ(got.metadata, expected.metadata);
    }
    OpenDoc wrong(engine, file.encrypted);
    // A wrong password is an ordinary result, not an error. The handler is still installed
    // afterwards, but it grants no permission bits.
    EXPECT_EQ(install(wrong, "wrong"), 0);
    EXPECT_EQ(wrong->installedSecurityHandler()->permissions(), 0u);
  }
}

TEST(EncryptedDocument, ClearTextMetadataIsReadAsStored) {
  for (const char* options : {"128 --use-aes=y --cleartext-metadata", "256 --cleartext-metadata",
                              "128 --use-aes=n --force-V4 --cleartext-metadata"}) {
    SCOPED_TRACE(options);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(options);
    // qpdf stores the metadata stream in the clear.
    ASSERT_NE(file.encrypted.find(sectest::fixtureMetadata()), std::string::npos);
    Engine engine;
    OpenDoc doc(engine, file.encrypted);
    ASSERT_EQ(install(doc, "user"), 1);
    // The whole view is compared: strings and page content must still be decrypted while the
    // metadata is passed through. Decrypting the clear metadata as well would turn it into noise.
    EXPECT_TRUE(readView(doc.get()) == plainView());
  }
}

TEST(EncryptedDocument, PasswordRetryRereadsWhatWasLoadedBefore) {
  sectest::QpdfPair file = sectest::qpdfEncryptFixture("128 --use-aes=y");
  Engine engine;
  OpenDoc doc(engine, file.encrypted);
  // The fixture has a user password, so the empty one fails and leaves a handler that is installed
  // but not ready.
  ASSERT_EQ(install(doc, ""), 0);
  // Read under the handler that is not ready: the string as stored.
  EXPECT_NE(stringOf(Dictionary::get(doc->getCatalog(), "Lang")), "en-GB");
  // The catalog was loaded by the lookup above with its strings still encrypted. The successful
  // retry has to make such objects be read again, or Lang would keep its stored bytes in the view
  // below.
  ASSERT_EQ(install(doc, "user"), 1);
  EXPECT_TRUE(readView(doc.get()) == plainView());
  // A ready handler is kept: another password changes nothing.
  pdf::SecurityHandler* installed = doc->installedSecurityHandler();
  // The result is 1 as for a fresh success, so the unchanged handler pointer is what shows that
  // nothing was replaced.
  EXPECT_EQ(install(doc, "owner"), 1);
  EXPECT_EQ(doc->installedSecurityHandler(), installed);
}

TEST(EncryptedDocument, DecryptorsOutliveTheirHandler) {
  for (const char* options : {"128 --use-aes=n", "256"}) {
    SCOPED_TRACE(options);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(options);
    Engine engine;
    OpenDoc doc(engine, file.encrypted);
    ASSERT_EQ(install(doc, "user"), 1);
    // The stream handle must be fetched after the password is accepted and before the handler is
    // deleted, so that it already carries a working decryptor.
    pdf::ObjectHandle contents = pageContents(doc.get());
    // The handler goes (as when a new one replaces it) while the body and
    // its decryptor are still held.
    engine.heap()->deleteObject(doc->securityHandler);
    // Clears the document's pointer so that it does not go on naming the freed handler.
    doc->securityHandler = nullptr;
    // The data is decrypted only now, after the deletion, so the decryptor cannot rely on the
    // handler for its key.
    EXPECT_EQ(readStream(contents), sectest::fixtureContent());
  }
}

TEST(EncryptedDocument, PermissionsAgreeWithQpdf) {
  // qpdf's wording of each permission and the P bit that grants it.
  struct {
    const char* text;
    uint32_t bit;
  } kBits[] = {
      {"extract for accessibility: ", 1u << 9},  {"extract for any purpose: ", 1u << 4},
      {"print low resolution: ", 1u << 2},       {"print high resolution: ", 1u << 11},
      {"modify document assembly: ", 1u << 10},  {"modify forms: ", 1u << 8},
      {"modify annotations: ", 1u << 5},         {"modify other: ", 1u << 3},
  };
  for (const char* options :
       {"40 --print=n --modify=n", "128 --use-aes=n --print=low --extract=n --annotate=n",
        "128 --use-aes=y --assemble=n --form=n", "256 --print=none --modify=none --extract=n",
        "256 --accessibility=n --modify-other=n"}) {
    SCOPED_TRACE(options);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(options);
    Engine engine;
    OpenDoc doc(engine, file.encrypted);
    ASSERT_EQ(install(doc, "user"), 1);
    // Opened with the user password, the document reports the restrictions from the file, unlike
    // the owner case at the end of the loop.
    uint32_t word = doc->installedSecurityHandler()->permissions();
    int checked = 0;
    for (const auto& b : kBits) {
      size_t at = file.shown.find(b.text);
      if (at == std::string::npos) continue;
      // Compares the seven characters after the label. For "not allowed" these are "not all", so
      // the refused wording does not match by accident.
      bool allowed = file.shown.compare(at + std::strlen(b.text), 7, "allowed") == 0;
      EXPECT_EQ((word & b.bit) != 0, allowed) << b.text;
      ++checked;
    }
    // Labels that are not found are skipped above; this count turns a change in qpdf's wording
    // into a failure instead of a test that checks less.
    EXPECT_EQ(checked, 8) << file.shown;
    OpenDoc owner(engine, file.encrypted);
    ASSERT_EQ(install(owner, "owner"), 1);
    // The owner password lifts every restriction: all bits are set but the lowest two, whatever
    // options the file was made with.
    EXPECT_EQ(owner->installedSecurityHandler()->permissions(), 0xFFFFFFFCu);
  }
}

// Writes /P as the unsigned number of its bits, moving the offsets of the
// cross-reference table (and startxref) that lie behind it.
std::string unsignedPermissions(std::string f) {
  size_t at = f.find("/P -");
  // The empty result makes the caller's search for the new number fail, so a file without a
  // negative /P cannot pass unnoticed.
  if (at == std::string::npos) return "";
  size_t end = f.find_first_not_of("0123456789", at + 4);
  // Subtracting from 0u gives the two's complement word: "/P -1028" becomes "/P 4294966268".
  uint32_t bits = 0u - static_cast<uint32_t>(std::stoul(f.substr(at + 4, end - at - 4)));
  std::string text = "/P " + std::to_string(bits);
  // Both lengths are made signed before the subtraction, so a shorter text would give a negative
  // shift. In the example 13 - 8 = 5 bytes.
  long delta = static_cast<long>(text.size()) - static_cast<long>(end - at);
  f.replace(at, end - at, text);
  // The leading newline keeps the search from matching the end of "startxref".
  size_t xref = f.rfind("\nxref\n");
  size_t line = f.find('\n', f.find('\n', xref + 6) + 1) + 1;
  for (; f.compare(line + 17, 2, " n") == 0 || f.compare(line + 17, 2, " f") == 0; line += 20) {
    long offset = std::stol(f.substr(line, 10));
    if (f[line + 18] == 'n' && offset > static_cast<long>(at)) {
      char ten[11];
      std::snprintf(ten, sizeof ten, "%010ld", offset + delta);
      f.replace(line, 10, ten);
    }
  }
  // The keyword and its newline are 10 characters, so sx is at the first digit. The table lies
  // behind /P and has moved by the full delta. The number itself may change length, as no offset
  // points behind it.
  size_t sx = f.rfind("startxref\n") + 10;
  size_t sxEnd = f.find('\n', sx);
  f.replace(sx, sxEnd - sx, std::to_string(std::stol(f.substr(sx, sxEnd - sx)) + delta));
  return f;
}

TEST(EncryptedDocument, UnsignedPermissionsReadAsTheirSignedWord) {
  for (const char* options : {"128 --use-aes=y --print=low", "256 --modify=none"}) {
    SCOPED_TRACE(options);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(options);
    std::string widened = unsignedPermissions(file.encrypted);
    // A small negative value lands just below 4294967296, hence the leading digits 42949.
    ASSERT_NE(widened.find("/P 42949"), std::string::npos);
    Engine engine;
    OpenDoc signedDoc(engine, file.encrypted);
    ASSERT_EQ(install(signedDoc, "user"), 1);
    OpenDoc doc(engine, widened);
    EXPECT_EQ(doc->repairFlag, 0);
    ASSERT_EQ(install(doc, "user"), 1);
    // In the 128-bit file the permission word goes into the key, so the content comes out right
    // only if both spellings give the same 32 bits.
    EXPECT_TRUE(readView(doc.get()) == plainView());
    EXPECT_EQ(doc->installedSecurityHandler()->permissions(),
              signedDoc->installedSecurityHandler()->permissions());
  }
}

// Every object and stream of files qpdf encrypts with object and
// cross-reference streams reads as qpdf reads it, the cross-reference stream
// and the Encrypt dictionary (never encrypted) included.
TEST(EncryptedDocument, EveryObjectReadsAsQpdfReadsIt) {
  const std::string streamPrefix = "Object is stream.  Dictionary:\n";
  for (const char* options : {"40", "128 --use-aes=n", "128 --use-aes=y", "256 --force-R5", "256"}) {
    SCOPED_TRACE(options);
    sectest::QpdfPair file = sectest::qpdfEncryptFixture(options, "--object-streams=generate");
    sectest::TempFolder dir;
    std::string enc = dir.file("enc.pdf");
    storetest::writeFile(enc, file.encrypted);
    std::string tool = std::string(HN_BIN_DIR) + "/pdfdump --password user ";
    std::string qpdf = "qpdf --password=user ";
    std::istringstream xref(sectest::runCommand(qpdf + "--show-xref " + enc));
    std::string line;
    int objects = 0, crossReference = 0, encrypt = 0;
    while (std::getline(xref, line)) {
      int n, g;
      // Keeps the lines that start with an object and generation number, such as "7/0:", and
      // passes over other output.
      if (std::sscanf(line.c_str(), "%d/%d:", &n, &g) != 2) continue;
      std::string number = std::to_string(n);
      std::string theirs = sectest::runCommand(qpdf + "--show-object=" + number + " " + enc + " 2>/dev/null");
      bool stream = theirs.compare(0, streamPrefix.size(), streamPrefix) == 0;
      // qpdf puts this heading before a stream's dictionary; it is removed so that the rest can be
      // compared as an object.
      if (stream) theirs.erase(0, streamPrefix.size());
      int status = 0;
      std::string ours = sectest::runCommand(tool + "object " + enc + " " + number, &status);
      EXPECT_EQ(status, 0) << number;
      // Compares the strings found in both printouts, not the printouts themselves, so differences
      // in layout do not count.
      EXPECT_EQ(sectest::hexStrings(ours), sectest::hexStrings(theirs)) << number << "\n" << ours << theirs;
      crossReference += theirs.find("/Type /XRef") != std::string::npos;
      encrypt += theirs.find("/Filter /Standard") != std::string::npos;
      ++objects;
      if (!stream) continue;
      std::string data = sectest::runCommand(qpdf + "--show-object=" + number + " --filtered-stream-data " + enc);
      std::string decoded = sectest::runCommand(tool + "stream " + enc + " " + number, &status);
      EXPECT_EQ(status, 0) << number;
      EXPECT_EQ(decoded, data) << number;
    }
    EXPECT_GE(objects, 8);
    // The comparison adds 0 or 1 per object. Exactly one cross-reference stream and one Encrypt
    // dictionary prove that these two unencrypted objects were among those compared.
    EXPECT_EQ(crossReference, 1);
    EXPECT_EQ(encrypt, 1);
  }
}

TEST(EncryptedDocument, PdfdumpTakesThePassword) {
  sectest::QpdfPair file = sectest::qpdfEncryptFixture("256");
  sectest::TempFolder dir;
  std::string enc = dir.file("enc.pdf"), dec = dir.file("dec.pdf");
  storetest::writeFile(enc, file.encrypted);
  storetest::writeFile(dec, file.decrypted);
  std::string tool = std::string(HN_BIN_DIR) + "/pdfdump";
  int status = 0;
  // qpdf keeps the object numbers when it decrypts.
  std::string listing = sectest::runCommand(tool + " xref " + dec, &status);
  ASSERT_EQ(status, 0);
  int compared = 0;
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find('\n', at);
    std::string number = listing.substr(at, listing.find(' ', at) - at);
    // Moves to the next line before the commands run; a last line without a newline ends the loop.
    at = end == std::string::npos ? listing.size() : end + 1;
    // Objects print (strings are compared through the library above).
    sectest::runCommand(tool + " --password user object " + enc + " " + number, &status);
    EXPECT_EQ(status, 0) << number;
    std::string plainStream = sectest::runCommand(tool + " stream " + dec + " " + number + " 2>/dev/null");
    // Here the password option follows the arguments and names the owner, while the call above
    // puts it first with the user password; the tool has to take both orders.
    std::string stream = sectest::runCommand(
        tool + " stream " + enc + " " + number + " --password owner 2>/dev/null", &status);
    // The listing also has objects that are not streams, so equal output is the test here and the
    // exit status is not looked at.
    EXPECT_EQ(stream, plainStream) << number;
    ++compared;
  }
  EXPECT_GE(compared, 6);
  std::string refused =
      sectest::runCommand(tool + " --password nope object " + enc + " 1 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("incorrect password"), std::string::npos) << refused;
  // A security handler other than the standard one.
  std::string other = file.encrypted;
  size_t at = other.find("/Filter /Standard");
  ASSERT_NE(at, std::string::npos);
  // Both names take 17 characters, so the offsets in the file stay right and the refusal comes
  // from the handler name, not from a damaged file.
  other.replace(at, 17, "/Filter /Foreign1");
  storetest::writeFile(enc, other);
  refused = sectest::runCommand(tool + " --password user object " + enc + " 1 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("E_PDF_UNKNOWN_SECURITY_HANDLER"), std::string::npos) << refused;
  // The option comes last with no value after it, which must end in the usage text, not in an
  // attempt to open the file.
  std::string usage = sectest::runCommand(tool + " object " + enc + " 1 --password 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(usage.find("usage"), std::string::npos);
}
