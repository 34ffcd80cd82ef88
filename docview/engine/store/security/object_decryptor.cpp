#include "engine/store/security/object_decryptor.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/decrypting_source.h"
#include "engine/store/pdf/access.h"
#include "engine/store/security/aes_cipher.h"
#include "engine/store/security/md5.h"
#include "engine/store/security/rc4.h"

namespace lumora {
namespace pdf {
namespace {

ObjectKeyMasks gMasks;

bool isAes(int32_t method) { return method == kCryptAesV2 || method == kCryptAesV3; }

int32_t methodOfCfm(const Optional<NameHandle>& cfm) {
  if (!cfm.engaged()) return kCryptDefault;
  if (cfm->nameEquals("V2")) return kCryptV2;
  if (cfm->nameEquals("AESV2")) return kCryptAesV2;
  if (cfm->nameEquals("AESV3")) return kCryptAesV3;
  return kCryptDefault;
}

// CF[name] when present (null handle when CF or the entry is absent).
ObjectHandle cryptFilter(const ObjectHandle& encrypt, const ObjectHandle& name) {
  Optional<DictionaryHandle> cf = Dictionary::getOptionalDictionary(encrypt, "CF");
  if (!cf.engaged()) return ObjectHandle();
  const ByteRecord* r = name.value->bytes;
  return Dictionary::get(*cf, reinterpret_cast<const char*>(r->bytes));
}

}  // namespace

void setObjectKeyMasks(const ObjectKeyMasks& masks) { gMasks = masks; }
ObjectKeyMasks objectKeyMasks() { return gMasks; }

int32_t computeObjectKey(const uint8_t* fileKey, int32_t fileKeyLength, int32_t version,
                         int32_t method, int32_t number, int32_t generation, uint8_t out[32]) {
  if (fileKeyLength < 0 || fileKeyLength > 32) throwRuntimeError(kErrUnsupported);
  if (version == 5 || method == kCryptAesV3) {
    std::memcpy(out, fileKey, static_cast<size_t>(fileKeyLength));
    return fileKeyLength;
  }
  uint32_t n = static_cast<uint32_t>(number), g = static_cast<uint32_t>(generation);
  uint8_t extra[5];
  if (version == 3) {
    n ^= gMasks.number & 0xFFFFFFu;
    g ^= gMasks.generation & 0xFFFFu;
    extra[0] = static_cast<uint8_t>(n);
    extra[1] = static_cast<uint8_t>(g);
    extra[2] = static_cast<uint8_t>(n >> 8);
    extra[3] = static_cast<uint8_t>(g >> 8);
    extra[4] = static_cast<uint8_t>(n >> 16);
  } else {
    extra[0] = static_cast<uint8_t>(n);
    extra[1] = static_cast<uint8_t>(n >> 8);
    extra[2] = static_cast<uint8_t>(n >> 16);
    extra[3] = static_cast<uint8_t>(g);
    extra[4] = static_cast<uint8_t>(g >> 8);
  }
  crypto::Md5 md5;
  md5.init();
  md5.update(fileKey, static_cast<size_t>(fileKeyLength));
  md5.update(extra, sizeof extra);
  if (version == 3 || method == kCryptAesV2) {
    static const uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
    md5.update(kSalt, sizeof kSalt);
  }
  md5.final();
  int32_t length = fileKeyLength + 5 < 16 ? fileKeyLength + 5 : 16;
  std::memcpy(out, md5.digest, static_cast<size_t>(length));
  md5.clear();
  return length;
}

int32_t decryptStringBytes(int32_t method, const uint8_t* key, int32_t keyLength, uint8_t* bytes,
                           int32_t length) {
  if (length <= 0) return 0;
  if (!isAes(method)) {
    crypto::Rc4 rc4(key, static_cast<size_t>(keyLength));
    rc4.process(bytes, bytes, static_cast<size_t>(length));
    return length;
  }
  const int32_t kBlock = crypto::AesCipher::kBlock;
  if (length < 2 * kBlock) return 0;
  crypto::CipherHolder cipher(key, keyLength, bytes, kBlock, crypto::CipherHolder::kDecrypt);
  // Output runs one block behind the input it comes from, so decrypting in
  // place never overwrites unread ciphertext.
  int32_t n = cipher.process(bytes + kBlock, length - kBlock, bytes, length,
                             crypto::CipherHolder::kCbcDecrypt);
  n += cipher.finish(bytes + n, length - n);
  return n;
}

StandardDecryptor::StandardDecryptor(const Setup& setup, int32_t number, int32_t generation)
    : number_(number),
      generation_(generation),
      version_(setup.version),
      cryptFilters_(setup.revision >= 4),
      decryptsMetadata_(setup.version < 4 || setup.encryptMetadata),
      encrypt_(setup.encrypt) {
  if (setup.fileKeyLength < 0 || setup.fileKeyLength > 32) throwRuntimeError(kErrUnsupported);
  fileKeyLength_ = setup.fileKeyLength;
  std::memcpy(fileKey_, setup.fileKey, static_cast<size_t>(fileKeyLength_));
  if (version_ >= 4) {
    Optional<NameHandle> stmf = Dictionary::getOptionalName(encrypt_, "StmF");
    Optional<NameHandle> strf = Dictionary::getOptionalName(encrypt_, "StrF");
    streamMethod_ = stmf.engaged() ? methodOfName(*stmf) : kCryptIdentity;
    stringMethod_ = strf.engaged() ? methodOfName(*strf) : kCryptV2;
  }
  objectKeyLength_ = computeObjectKey(fileKey_, fileKeyLength_, version_, streamMethod_, number_,
                                      generation_, objectKey_);
}

StandardDecryptor::~StandardDecryptor() {
  OPENSSL_cleanse(objectKey_, sizeof objectKey_);
  OPENSSL_cleanse(fileKey_, sizeof fileKey_);
}

int32_t StandardDecryptor::methodOfName(const ObjectHandle& name) const {
  if (name.nameEquals("Identity")) return kCryptIdentity;
  ObjectHandle filter = cryptFilter(encrypt_, name);
  if (filter.type() != kDictionary) return kCryptDefault;
  return methodOfCfm(Dictionary::getOptionalName(filter, "CFM"));
}

const uint8_t* StandardDecryptor::selectKey(const ObjectHandle& name, int32_t method,
                                            uint8_t out[32], int32_t* length) const {
  if (name.nameEquals("Identity")) return nullptr;
  if (Dictionary::get(encrypt_, "CF").type() != kDictionary) throwRuntimeError(kErrBadData);
  ObjectHandle filter = cryptFilter(encrypt_, name);
  if (filter.type() != kDictionary) throwRuntimeError(kErrBadData);
  if (methodOfCfm(Dictionary::getOptionalName(filter, "CFM")) == kCryptDefault)
    throwRuntimeError(kErrUnsupported);
  if (method == streamMethod_) {
    *length = objectKeyLength_;
    return objectKey_;
  }
  // Another method than the default stream one (its salt may differ).
  *length = computeObjectKey(fileKey_, fileKeyLength_, version_, method, number_, generation_, out);
  return out;
}

const uint8_t* StandardDecryptor::defaultKey(const char* entry, int32_t method, uint8_t out[32],
                                             int32_t* length) const {
  if (!cryptFilters_) {
    if (method == streamMethod_) {
      *length = objectKeyLength_;
      return objectKey_;
    }
    *length =
        computeObjectKey(fileKey_, fileKeyLength_, version_, method, number_, generation_, out);
    return out;
  }
  Optional<NameHandle> name = Dictionary::getOptionalName(encrypt_, entry);
  if (!name.engaged()) return nullptr;
  return selectKey(*name, method, out, length);
}

int32_t StandardDecryptor::decryptString(uint8_t* bytes, int32_t length) {
  uint8_t scratch[32];
  int32_t keyLength = 0;
  const uint8_t* key = defaultKey("StrF", stringMethod_, scratch, &keyLength);
  int32_t n = key == nullptr ? length : decryptStringBytes(stringMethod_, key, keyLength, bytes, length);
  OPENSSL_cleanse(scratch, sizeof scratch);
  return n;
}

void StandardDecryptor::openDecryptedStream(dataio::BlockSourceRef* head) {
  uint8_t scratch[32];
  int32_t keyLength = 0;
  const uint8_t* key = defaultKey("StmF", streamMethod_, scratch, &keyLength);
  dataio::openDecryptingSource(head, streamMethod_, key, keyLength);
  OPENSSL_cleanse(scratch, sizeof scratch);
}

void StandardDecryptor::openCryptFilterStream(dataio::BlockSourceRef* head,
                                              const ObjectHandle& parms) {
  if (!cryptFilters_) throwRuntimeError(kErrEnvironment);
  if (parms.isNull()) return;
  if (parms.type() != kDictionary) throwRuntimeError(kErrBadData);
  Optional<NameHandle> name = Dictionary::getOptionalName(parms, "Name");
  if (!name.engaged() || name->nameEquals("Identity")) return;
  int32_t method = methodOfName(*name);
  uint8_t scratch[32];
  int32_t keyLength = 0;
  const uint8_t* key = selectKey(*name, method, scratch, &keyLength);
  dataio::openDecryptingSource(head, method, key, keyLength);
  OPENSSL_cleanse(scratch, sizeof scratch);
}

uint32_t StandardDecryptor::memoryUsed() const {
  return static_cast<uint32_t>(objectKeyLength_ + fileKeyLength_);
}

}  // namespace pdf
}  // namespace lumora
