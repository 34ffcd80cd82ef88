// Object keys against libcrypto's MD5, string decryption, and decryptors
// of a document whose handler holds a known file key: default and named
// crypt filters, their place in the Filter list, and their errors.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "docview/engine/store/security/hex.h"
#include "docview/engine/store/store_fixture.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/security/object_decryptor.h"
#include "engine/store/security/rc4.h"

using namespace lumora;
namespace Dictionary = lumora::pdf::Dictionary;
using pdf::computeObjectKey;
using storetest::Engine;
using storetest::errorCode;
using storetest::OpenDoc;

namespace {

std::string md5(const std::string& data) {
  uint8_t out[16];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), 16);
}

std::string bytes(const uint8_t* p, int32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string objectKey(const std::string& fileKey, int32_t version, int32_t method, int32_t number,
                      int32_t generation) {
  uint8_t out[32];
  int32_t n = computeObjectKey(u8(fileKey), static_cast<int32_t>(fileKey.size()), version, method,
                               number, generation, out);
  return bytes(out, n);
}

std::string rc4(const std::string& key, const std::string& data) {
  std::string out = data;
  crypto::Rc4 r(u8(key), key.size());
  r.process(u8(data), reinterpret_cast<uint8_t*>(&out[0]), out.size());
  return out;
}

std::string aes(const std::string& key, const std::string& plain) {
  const std::string iv = "fedcba9876543210";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr,
                     u8(key), u8(iv));
  std::string out(plain.size() + 16, 0);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&out[0]), &n, u8(plain),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(&out[n]), &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return iv + out;
}

std::string decryptString(int32_t method, const std::string& key, std::string data) {
  int32_t n = pdf::decryptStringBytes(method, u8(key), static_cast<int32_t>(key.size()),
                                      reinterpret_cast<uint8_t*>(&data[0]),
                                      static_cast<int32_t>(data.size()));
  return data.substr(0, static_cast<size_t>(n));
}

}  // namespace

TEST(ObjectKey, AgreesWithMd5OverKeyNumberAndGeneration) {
  const std::string key5 = "\x01\x02\x03\x04\x05", key16 = std::string(16, '\x5a');
  const std::string key32 = std::string(32, '\x33');
  // Object 12, generation 0, 5-byte key: 10 bytes of MD5(key 0C 00 00 00 00).
  EXPECT_EQ(objectKey(key5, 2, pdf::kCryptDefault, 12, 0),
            md5(key5 + std::string("\x0c\x00\x00\x00\x00", 5)).substr(0, 10));
  // Three number bytes and two generation bytes, least significant first.
  EXPECT_EQ(objectKey(key5, 2, pdf::kCryptV2, 0x123456, 0x0789),
            md5(key5 + "\x56\x34\x12\x89\x07").substr(0, 10));
  // AESV2: 16 bytes (min(21, 16)) with the salt.
  EXPECT_EQ(objectKey(key16, 4, pdf::kCryptAesV2, 7, 1),
            md5(key16 + std::string("\x07\x00\x00\x01\x00", 5) + "sAlT"));
  // Version 5 and AESV3 use the file key unchanged.
  EXPECT_EQ(objectKey(key32, 5, pdf::kCryptAesV3, 7, 1), key32);
  EXPECT_EQ(objectKey(key32, 5, pdf::kCryptV2, 7, 1), key32);
  // Version 3: masked number and generation interleaved, then the salt.
  pdf::ObjectKeyMasks masks;
  masks.number = 0xA1B2C3;
  masks.generation = 0xD4E5;
  pdf::setObjectKeyMasks(masks);
  uint32_t n = 12 ^ 0xA1B2C3, g = 0 ^ 0xD4E5;
  std::string mixed = {char(n), char(g), char(n >> 8), char(g >> 8), char(n >> 16)};
  EXPECT_EQ(objectKey(key5, 3, pdf::kCryptDefault, 12, 0),
            md5(key5 + mixed + "sAlT").substr(0, 10));
  pdf::setObjectKeyMasks(pdf::ObjectKeyMasks());
}

TEST(StringDecryption, Rc4AndAesIncludingShortAndDamagedStrings) {
  const std::string key(16, 'k');
  EXPECT_EQ(decryptString(pdf::kCryptV2, key, rc4(key, "a string (with) bytes")),
            "a string (with) bytes");
  EXPECT_EQ(decryptString(pdf::kCryptAesV2, key, aes(key, "hello")), "hello");
  std::string key32(32, 'K'), long_(100, 'x');
  EXPECT_EQ(decryptString(pdf::kCryptAesV3, key32, aes(key32, long_)), long_);
  // The vector alone, or less than one block after it: empty.
  std::string iv = "fedcba9876543210";
  EXPECT_EQ(decryptString(pdf::kCryptAesV2, key, iv), "");
  EXPECT_EQ(decryptString(pdf::kCryptAesV2, key, iv + "0123456789"), "");
  EXPECT_EQ(decryptString(pdf::kCryptAesV2, key, "short"), "");
  // A last block that ends in no valid padding length is dropped whole.
  std::string twoBlocks = aes(key, std::string(32, 'p'));  // 3 blocks: the third is padding
  EXPECT_EQ(decryptString(pdf::kCryptAesV2, key, twoBlocks.substr(0, 48)), std::string(16, 'p'));
  // A key of another length than 16 or 32 bytes is refused.
  EXPECT_EQ(errorCode([&] { decryptString(pdf::kCryptAesV2, std::string(24, 'k'), twoBlocks); }),
            kErrUnsupported);
}

namespace {

// A handler with a known 16-byte file key, revision 4, over the
// document's object 3 as Encrypt dictionary.
class KnownKeyHandler final : public pdf::SecurityHandler {
 public:
  KnownKeyHandler(pdf::Document* doc, int32_t revision, int32_t version)
      : encrypt_(doc->loadObject(3, 0)), revision_(revision), version_(version) {}
  bool isAuthenticated() const override { return true; }
  uint32_t permissions() const override { return 0xFFFFFFFCu; }
  pdf::StreamDecryptor* makeDecryptor(int32_t number, int32_t generation,
                                      MemoryContext* arena) override {
    pdf::StandardDecryptor::Setup setup{u8(fileKey()), 16, revision_, version_, true, encrypt_};
    return arena->create<pdf::StandardDecryptor>(setup, number, generation);
  }
  static const std::string& fileKey() {
    static const std::string key = "0123456789ABCDEF";
    return key;
  }

 private:
  pdf::ObjectHandle encrypt_;
  int32_t revision_, version_;
};

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string readStream(pdf::Document* doc, int32_t number) {
  dataio::BlockSourceRef chain = pdf::Stream::openDecoded(doc->loadObject(number, 0), false, nullptr);
  std::string out;
  for (;;) {
    dataio::BlockRef b = chain->getNextBlock();
    if (b->length == 0) break;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  return out;
}

std::string stringEntry(pdf::Document* doc, int32_t number, const char* key) {
  pdf::ObjectHandle s = Dictionary::get(doc->loadObject(number, 0), key);
  return s.type() == pdf::kString ? bytes(s.value->bytes->bytes, s.value->bytes->length) : "?";
}

std::string keyFor(int32_t method, int32_t number) {
  return objectKey(KnownKeyHandler::fileKey(), 4, method, number, 0);
}

}  // namespace

TEST(StreamDecryptor, CryptFiltersOfADocument) {
  const std::string cf =
      "/CF << /StdCF << /CFM /V2 >> /AesCF << /CFM /AESV2 >> /NoneCF << /CFM /None >> >>";
  storetest::PdfBuilder b;
  b.objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Filter /Standard /V 4 /R 4 " + cf + " /StmF /StdCF >>",
      // 4: the default stream method (RC4).
      streamObject("", rc4(keyFor(pdf::kCryptV2, 4), "plain four")),
      // 5: an Identity crypt filter in the list: not decrypted.
      streamObject("/Filter [/Crypt] /DecodeParms [<< /Name /Identity >>]", "plain five"),
      // 6: a named AES filter (its key has the salt of its own method).
      streamObject("/Filter /Crypt /DecodeParms << /Name /AesCF >>",
                   aes(keyFor(pdf::kCryptAesV2, 6), "plain six")),
      // 7: StrF absent: strings stay as read.
      "<< /S (as read) >>",
      // 8: the crypt filter first, then the hex decoding of its output.
      streamObject("/Filter [/Crypt /ASCIIHexDecode] /DecodeParms [<< /Name /StdCF >> null]",
                   rc4(keyFor(pdf::kCryptV2, 8), "706c61696e206569676874>")),
      // 9-11: unusable crypt filters.
      streamObject("/Filter /Crypt /DecodeParms << /Name /NoneCF >>", "x"),
      streamObject("/Filter /Crypt /DecodeParms << /Name /Missing >>", "x"),
      streamObject("/Filter /Crypt /DecodeParms [/Name]", "x"),
      // 12: a Crypt filter without DecodeParms is Identity.
      streamObject("/Filter /Crypt", "plain twelve"),
  };
  Engine engine;
  OpenDoc doc(engine, b.build());
  doc->securityHandler = engine.heap()->create<KnownKeyHandler>(doc.get(), 4, 4);
  EXPECT_EQ(readStream(doc.get(), 4), "plain four");
  EXPECT_EQ(readStream(doc.get(), 5), "plain five");
  EXPECT_EQ(readStream(doc.get(), 6), "plain six");
  EXPECT_EQ(stringEntry(doc.get(), 7, "S"), "as read");
  EXPECT_EQ(readStream(doc.get(), 8), "plain eight");
  EXPECT_EQ(errorCode([&] { readStream(doc.get(), 9); }), kErrUnsupported);
  EXPECT_EQ(errorCode([&] { readStream(doc.get(), 10); }), kErrBadData);
  EXPECT_EQ(errorCode([&] { readStream(doc.get(), 11); }), kErrBadData);
  EXPECT_EQ(readStream(doc.get(), 12), "plain twelve");
}

TEST(StreamDecryptor, DefaultMethodsAndTheirErrors) {
  struct {
    const char* name;
    int32_t revision, version;
    std::string encrypt;
    int expectedStream;  // -1: decrypts to the plain text
  } cases[] = {
      // StmF naming a crypt filter with CFM None: runtime error 5 at use.
      {"CFM None", 4, 4, "/CF << /N << /CFM /None >> >> /StmF /N /StrF /Identity", kErrUnsupported},
      // StmF absent: streams are not decrypted.
      {"no StmF", 4, 4, "/CF << /S << /CFM /V2 >> >> /StrF /S", -2},
      // Revision 3: RC4 with the object key, no crypt filters.
      {"revision 3", 3, 2, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::PdfBuilder b;
    std::string strKey = keyFor(pdf::kCryptV2, 4);
    b.objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Filter /Standard /V " + std::to_string(c.version) + " /R " +
            std::to_string(c.revision) + " " + c.encrypt + " >>",
        streamObject("", c.expectedStream == -2 ? "stored" : rc4(keyFor(pdf::kCryptV2, 4), "stored")),
        streamObject("/Filter /Crypt /DecodeParms << /Name /S >>", "x"),
    };
    Engine engine;
    OpenDoc doc(engine, b.build());
    doc->securityHandler = engine.heap()->create<KnownKeyHandler>(doc.get(), c.revision, c.version);
    if (c.expectedStream >= 0)
      EXPECT_EQ(errorCode([&] { readStream(doc.get(), 4); }), c.expectedStream);
    else
      EXPECT_EQ(readStream(doc.get(), 4), "stored");
    if (c.revision == 3) {
      // No crypt filters before revision 4: runtime error 1.
      EXPECT_EQ(errorCode([&] { readStream(doc.get(), 5); }), kErrEnvironment);
    }
  }
}
