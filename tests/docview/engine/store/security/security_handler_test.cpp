/*
 * Opens documents through createSecurityHandler and checks whether a password is accepted, which
 * permissions and file key result, and which errors malformed dictionaries give. The documents
 * come from two sources: files that qpdf encrypts at run time, whose reported key serves as the
 * reference, and small PDFs built in memory around a handwritten Encrypt dictionary. A small
 * owning struct creates each handler and deletes it through the document's heap, so it is declared
 * after the document and destroyed before it. The tests on encrypted files need qpdf on the
 * command path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "docview/engine/store/store_fixture.h"
#include "engine/runtime/error.h"
#include "engine/store/security/security_handler.h"
#include "tests/docview/engine/store/io_support.h"

using lumora::pdf::DocumentSecurityHandler;
using lumora::pdf::StandardSecurityHandler;
using storetest::Engine;
using storetest::errorCode;
using storetest::OpenDoc;

namespace {

using storetest::readFile;

std::string run(const std::string& command) { return storetest::commandOutput(command); }

// A fresh temporary folder for one qpdf run; removed with its files after.
std::string tempDir() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal. On failure it returns null, which becomes an empty string here.
  char pattern[] = "/tmp/sectestXXXXXX";
  const char* d = mkdtemp(pattern);
  return std::string(d ? d : "");
}

// A file encrypted by qpdf with options, and the file key qpdf reports.
struct QpdfEncrypted {
  std::string bytes;
  std::string fileKey;
};

// The owner password is fixed as "owner", which the tests rely on. The result holds the file's
// bytes in memory, so nothing on disk is needed after the return.
QpdfEncrypted qpdfEncrypt(const std::string& name, const std::string& user,
                          const std::string& options) {
  std::string dir = tempDir();
  EXPECT_FALSE(dir.empty());
  std::string plain = dir + "/plain.pdf", out = dir + "/" + name + ".pdf";
  run("qpdf --empty " + plain);
  run("qpdf --allow-weak-crypto --object-streams=disable --encrypt '" + user + "' owner " +
      options + " -- " + plain + " " + out + " 2>/dev/null");
  std::string shown = run("qpdf --show-encryption --show-encryption-key --password=owner " + out);
  QpdfEncrypted e;
  e.bytes = readFile(out);
  std::remove(plain.c_str());
  std::remove(out.c_str());
  // rmdir removes only an empty folder, so both files have to be deleted first.
  rmdir(dir.c_str());
  size_t at = shown.find("Encryption key = ");
  if (at != std::string::npos) {
    // 17 is the length of "Encryption key = "; the key runs from there to the end of the line.
    // Without that label fileKey stays empty, which callers can test for.
    at += 17;
    e.fileKey = shown.substr(at, shown.find('\n', at) - at);
  }
  return e;
}

// Lowercase digits, to compare with the key text qpdf prints. The handler must not be null, so
// standard() has to have found a standard handler.
std::string hexKey(const StandardSecurityHandler* h) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; i < h->keyLength(); ++i) {
    out += kDigits[h->fileKey()[i] >> 4];
    out += kDigits[h->fileKey()[i] & 15];
  }
  return out;
}

// Owns a handler made for doc.
struct Made {
  lumora::Heap* heap;
  DocumentSecurityHandler* handler;
  // A null password is passed on with length 0, as is "", but only the latter has a non-null
  // pointer. Errors in the Encrypt dictionary surface in this constructor, which is why tests
  // build a Made inside errorCode.
  Made(OpenDoc& doc, const char* password, const char* name = "Standard")
      : heap(doc->heap()),
        handler(lumora::pdf::createSecurityHandler(
            doc.get(), name, reinterpret_cast<const uint8_t*>(password),
            password ? static_cast<int32_t>(std::strlen(password)) : 0)) {}
  ~Made() { heap->deleteObject(handler); }
  // Null when the factory returned some other kind of handler; tests use this to tell a refused
  // filter from a standard handler with a wrong password.
  StandardSecurityHandler* standard() const {
    return dynamic_cast<StandardSecurityHandler*>(handler);
  }
};

// A document whose trailer names an Encrypt dictionary of the given body.
std::string withEncrypt(const std::string& encrypt) {
  storetest::PdfBuilder b;
  // The Encrypt body has to stay third in the list, because the trailer refers to it as 3 0 R.
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
               encrypt};
  b.trailerExtra = " /Encrypt 3 0 R /ID [<0123456789abcdef0123456789abcdef> <00>]";
  return b.build();
}

// O and U entries of the full 32 bytes, so that a test can spoil one other entry and know which
// one caused the result.
const char kO32[] = "<0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>";
const char kU32[] = "<9a7dcd4fc7d8a378ff4730d18c5e661d0122456a91bae5134273a6db134c87c4>";

}  // namespace

TEST(SecurityHandler, QpdfFilesOfEveryRevision) {
  struct {
    const char* name;
    const char* options;
    int32_t revision;
  } cases[] = {
      {"r2", "40", 2},
      {"r3", "128 --use-aes=n", 3},
      {"r4", "128 --use-aes=y", 4},
      {"r5", "256 --force-R5", 5},
      {"r6", "256", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QpdfEncrypted file = qpdfEncrypt(c.name, "user", c.options);
    // An empty file or key ends the whole test here, before the comparisons below could run on
    // empty values.
    ASSERT_FALSE(file.bytes.empty());
    ASSERT_FALSE(file.fileKey.empty());
    Engine engine;
    OpenDoc doc(engine, file.bytes);
    {
      Made user(doc, "user");
      ASSERT_NE(user.standard(), nullptr);
      EXPECT_TRUE(user.handler->isAuthenticated());
      EXPECT_EQ(user.standard()->revision(), c.revision);
      // Matching qpdf's key shows more than an accepted password: the derived bytes are the ones
      // that decrypt the file. The owner password below must lead to the same key.
      EXPECT_EQ(hexKey(user.standard()), file.fileKey);
      EXPECT_EQ(user.handler->permissions(), 0xFFFFFFFCu);
    }
    {
      Made owner(doc, "owner");
      EXPECT_TRUE(owner.handler->isAuthenticated());
      EXPECT_EQ(hexKey(owner.standard()), file.fileKey);
    }
    // "userx" begins with the right password, so a check that compared only a prefix would accept
    // it.
    for (const char* wrong : {"", "wrong", "userx"}) {
      Made bad(doc, wrong);
      EXPECT_FALSE(bad.handler->isAuthenticated()) << wrong;
      EXPECT_EQ(bad.handler->permissions(), 0u);
    }
  }
}

TEST(SecurityHandler, RestrictedPermissionsAndEmptyUserPassword) {
  QpdfEncrypted file = qpdfEncrypt("r4p", "", "128 --use-aes=y --print=none --modify=none");
  Engine engine;
  OpenDoc doc(engine, file.bytes);
  // The null password stands for the empty user password the file was made with.
  Made open(doc, nullptr);
  ASSERT_TRUE(open.handler->isAuthenticated());
  EXPECT_EQ(open.handler->permissions() & 4u, 0u);      // print
  EXPECT_EQ(open.handler->permissions() & 0x800u, 0u);  // high-quality print
  EXPECT_EQ(hexKey(open.standard()), file.fileKey);
  Made owner(doc, "owner");
  // The same file gives its owner the full permission value, whatever is withheld from the user.
  EXPECT_EQ(owner.handler->permissions(), 0xFFFFFFFCu);
}

TEST(SecurityHandler, DocumentsWithoutEncryptionOrWithAnotherFilter) {
  Engine engine;
  storetest::PdfBuilder plain;
  plain.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  OpenDoc doc(engine, plain.build());
  Made none(doc, nullptr);
  EXPECT_TRUE(none.handler->isAuthenticated());
  EXPECT_EQ(none.handler->permissions(), 0xFFFFFFFCu);
  // A null decryptor means there is nothing to decrypt.
  EXPECT_EQ(none.handler->makeDecryptor(1, 0, nullptr), nullptr);

  // An unknown Filter and an unknown CFM both yield a handler that refuses everything; the error
  // comes only when a decryptor is requested, not on opening.
  const std::string unsupported[] = {
      withEncrypt("<< /Filter /Other /V 1 /R 2 /P -4 >>"),
      withEncrypt("<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /X << /CFM /Foo >> >> "
                  "/StmF /X /StrF /X >>"),
  };
  for (const std::string& bytes : unsupported) {
    OpenDoc other(engine, bytes);
    Made h(other, "pw");
    EXPECT_EQ(h.standard(), nullptr);
    EXPECT_FALSE(h.handler->isAuthenticated());
    EXPECT_EQ(h.handler->permissions(), 0u);
    EXPECT_EQ(errorCode([&] { h.handler->makeDecryptor(1, 0, nullptr); }),
              lumora::kErrEnvironment);
  }
  // The host asking for another handler gets the unsupported one too.
  OpenDoc standard(engine, withEncrypt(std::string("<< /Filter /Standard /V 2 /R 3 /P -4 /O ") +
                                       kO32 + " /U " + kU32 + " >>"));
  // Here the document itself is a Standard one and only the requested name differs.
  Made other(standard, "", "Other");
  EXPECT_EQ(other.standard(), nullptr);
}

TEST(SecurityHandler, MalformedEncryptDictionaries) {
  const std::string ou = std::string(" /O ") + kO32 + " /U " + kU32;
  struct {
    std::string encrypt;
    // Values outside the supported set, a missing R among them, expect kErrUnsupported; entries of
    // the wrong type or size expect kErrBadData. A Length of 36 bits is no whole number of bytes,
    // and 264 is 33 bytes, one more than the 256 bits accepted in the key length test.
    int code;
  } cases[] = {
      {"<< /Filter /Standard /V 2 /R 7 /P -4" + ou + " >>", lumora::kErrUnsupported},
      {"<< /Filter /Standard /V 2 /P -4" + ou + " >>", lumora::kErrUnsupported},
      {"<< /Filter /Standard /V 2 /R 3 /Length 36 /P -4" + ou + " >>", lumora::kErrUnsupported},
      {"<< /Filter /Standard /V 2 /R 3 /Length 264 /P -4" + ou + " >>", lumora::kErrUnsupported},
      {"<< /Filter /Standard /V 2 /R /Three /P -4" + ou + " >>", lumora::kErrBadData},
      {"<< /Filter /Standard /V (2) /R 3 /P -4" + ou + " >>", lumora::kErrBadData},
      {"<< /Filter /Standard /V 2 /R 3 /P (x)" + ou + " >>", lumora::kErrBadData},
      {"<< /Filter /Standard /V 2 /R 3 /P -4 /O 5 /U " + std::string(kU32) + " >>",
       lumora::kErrBadData},
      {"<< /Filter /Standard /V 2 /R 3 /P -4 /O <00> /U " + std::string(kU32) + " >>",
       lumora::kErrBadData},  // O must be 32 bytes for the owner check
      {"<< /Filter /Standard /V 5 /R 6 /Length 256 /P -4 /O <00> /U <00> >>", lumora::kErrBadData},
      {"<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /X 5 >>" + ou + " >>", lumora::kErrBadData},
      {"<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /X << /CFM /V2 >> >> /StmF /X "
       "/EncryptMetadata 1" + ou + " >>",
       lumora::kErrBadData},
  };
  Engine engine;
  for (const auto& c : cases) {
    OpenDoc doc(engine, withEncrypt(c.encrypt));
    EXPECT_EQ(errorCode([&] { Made h(doc, "pw"); }), c.code) << c.encrypt;
  }
  // A trailer Encrypt entry that is not a dictionary.
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  // A plain integer, not a reference to object 5.
  b.trailerExtra = " /Encrypt 5";
  OpenDoc doc(engine, b.build());
  EXPECT_EQ(errorCode([&] { Made h(doc, "pw"); }), lumora::kErrBadData);
}

TEST(SecurityHandler, KeyLengthsAndPasswordLimits) {
  Engine engine;
  const std::string ou = std::string(" /O ") + kO32 + " /U " + kU32;
  {
    // R 2 always uses a 5-byte key.
    OpenDoc doc(engine, withEncrypt("<< /Filter /Standard /V 2 /R 2 /Length 128 /P -4" + ou + " >>"));
    Made h(doc, nullptr);
    // The Length of 128 would mean 16 bytes, so a result of 5 shows that the entry is ignored for
    // this revision.
    EXPECT_EQ(h.standard()->keyLength(), 5);
  }
  {
    // A 256-bit Length on an MD5 revision is capped at 16 key bytes.
    OpenDoc doc(engine, withEncrypt("<< /Filter /Standard /V 2 /R 3 /Length 256 /P -4" + ou + " >>"));
    Made h(doc, nullptr);
    EXPECT_EQ(h.standard()->keyLength(), 16);
  }
  {
    // The qpdf R 4 file: 33 characters are refused before any check, even
    // when the first 32 are the owner password followed by padding.
    QpdfEncrypted file = qpdfEncrypt("r4long", "user", "128 --use-aes=y");
    OpenDoc doc(engine, file.bytes);
    Made h(doc, "ownerownerownerownerownerownerxyz");
    EXPECT_FALSE(h.handler->isAuthenticated());
  }
  {
    // R 6 takes passwords up to 127 bytes.
    std::string longPassword(127, 'p');
    QpdfEncrypted file = qpdfEncrypt("r6long", longPassword, "256");
    OpenDoc doc(engine, file.bytes);
    Made h(doc, longPassword.c_str());
    EXPECT_TRUE(h.handler->isAuthenticated());
    // The first 127 of these 128 bytes are the correct password, so cutting the input instead of
    // refusing it would authenticate.
    Made tooLong(doc, (longPassword + "p").c_str());
    EXPECT_FALSE(tooLong.handler->isAuthenticated());
  }
}

TEST(SecurityHandler, IdentityCryptFiltersOpenWithoutPassword) {
  Engine engine;
  // With O and U of one byte no password check could succeed, so authentication here shows that
  // the check was skipped. Both default filters are Identity, and the only named filter has an
  // AuthEvent other than opening the document.
  OpenDoc doc(engine, withEncrypt("<< /Filter /Standard /V 4 /R 4 /P -44 /O <00> /U <00> "
                                  "/CF << /X << /CFM /V2 /AuthEvent /Other >> >> "
                                  "/StmF /Identity /StrF /Identity >>"));
  Made h(doc, nullptr);
  EXPECT_TRUE(h.handler->isAuthenticated());
  // This is P itself as an unsigned value: 2^32 - 44 = 0xFFFFFFD4. The shortcut does not grant the
  // full permissions.
  EXPECT_EQ(h.handler->permissions(), 0xFFFFFFD4u);
  // A crypt filter that applies at open takes the shortcut away.
  OpenDoc used(engine, withEncrypt("<< /Filter /Standard /V 4 /R 4 /P -4 /O " + std::string(kO32) +
                                   " /U " + kU32 + " /CF << /X << /CFM /None >> >> "
                                   "/StmF /Identity /StrF /Identity >>"));
  Made check(used, nullptr);
  EXPECT_FALSE(check.handler->isAuthenticated());
}
