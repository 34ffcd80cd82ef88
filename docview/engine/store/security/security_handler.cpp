#include "engine/store/security/security_handler.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document.h"
#include "engine/store/security/object_decryptor.h"

namespace lumora {
namespace pdf {
namespace {

// AuthEvent absent, DocOpen or EFOpen: the filter applies when opening.
bool appliesAtOpen(const ObjectHandle& filter) {
  Optional<NameHandle> event = Dictionary::getOptionalName(filter, "AuthEvent");
  return !event.engaged() || event->nameEquals("DocOpen") || event->nameEquals("EFOpen");
}

stdsec::Bytes bytesOf(const Optional<StringHandle>& s) {
  stdsec::Bytes b;
  if (s.engaged()) {
    b.data = s->bytes()->bytes;
    b.length = s->bytes()->length;
  }
  return b;
}

// Checks CF; false when a crypt filter used at open names a method the
// engine cannot use.
bool cryptFiltersUsable(const ObjectHandle& encrypt) {
  Optional<DictionaryHandle> cf = Dictionary::getOptionalDictionary(encrypt, "CF");
  if (!cf.engaged()) return true;
  ValueList& entries = cf->container()->elements;
  bool usable = true;
  for (uint32_t i = 0; i + 1 < entries.size(); i += 2) {
    if (entries.at(i)->type != kName) throwRuntimeError(kErrBadData);
    ObjectHandle filter = cf->fromRawValue(entries.at(i + 1), true);
    if (filter.type() != kDictionary) throwRuntimeError(kErrBadData);
    if (!appliesAtOpen(filter)) continue;
    Optional<NameHandle> cfm = Dictionary::getOptionalName(filter, "CFM");
    if (cfm.engaged() && !cfm->nameEquals("None") && !cfm->nameEquals("V2") &&
        !cfm->nameEquals("AESV2") && !cfm->nameEquals("AESV3"))
      usable = false;
  }
  return usable;
}

}  // namespace

StreamDecryptor* UnsupportedSecurityHandler::makeDecryptor(int32_t, int32_t, MemoryContext*) {
  throwRuntimeError(kErrEnvironment);
}

StandardSecurityHandler::StandardSecurityHandler(const ObjectHandle& encrypt,
                                                 const ObjectHandle& trailer,
                                                 const uint8_t* password, int32_t length)
    : encrypt_(encrypt), trailer_(trailer) {
  int32_t r = Dictionary::getIntegerOr(encrypt, "R", 0);
  if (r < 2 || r > 6) throwRuntimeError(kErrUnsupported);
  params_.revision = r;
  if (r == 2) {
    version_ = 2;
    params_.keyLength = 5;
  } else {
    int32_t bits = Dictionary::getIntegerOr(encrypt, "Length", 40);
    if (bits < 40 || bits > 256 || bits % 8 != 0) throwRuntimeError(kErrUnsupported);
    version_ = Dictionary::getIntegerOr(encrypt, "V", 2);
    // MD5 yields 16 key bytes; longer keys of the RC4/AES-128 revisions are
    // capped at 16 so that nothing is read past the digest.
    params_.keyLength = r >= 5 ? 32 : (bits / 8 > 16 ? 16 : bits / 8);
  }
  // The permissions are a signed 32-bit word; some writers give it as the
  // unsigned number of the same bits.
  ObjectHandle p = Dictionary::get(encrypt, "P");
  if (p.type() == kClampedInteger)
    params_.p = p.value->clamped[1];
  else
    params_.p = Dictionary::getRequiredInteger(encrypt, "P");
  params_.encryptMetadata = Dictionary::getBoolean(encrypt, "EncryptMetadata", 1) != 0;
  Optional<StringHandle> o = Dictionary::getOptionalString(encrypt, "O");
  Optional<StringHandle> u = Dictionary::getOptionalString(encrypt, "U");
  Optional<StringHandle> oe = Dictionary::getOptionalString(encrypt, "OE");
  Optional<StringHandle> ue = Dictionary::getOptionalString(encrypt, "UE");
  Optional<StringHandle> perms = Dictionary::getOptionalString(encrypt, "Perms");
  params_.o = bytesOf(o);
  params_.u = bytesOf(u);
  params_.oe = bytesOf(oe);
  params_.ue = bytesOf(ue);
  params_.perms = bytesOf(perms);
  Optional<ArrayHandle> id = Dictionary::getOptionalArray(trailer, "ID");
  Optional<StringHandle> id0;
  if (id.engaged() && Array::count(*id) > 0) {
    id0.assign(Array::getString(*id, 0));
    params_.id0 = bytesOf(id0);
  }

  // The strings live in the Encrypt dictionary's and trailer's bodies, which
  // the handles above keep alive; the handler keeps both handles too.
  uint32_t word = 0;
  bool ok = false;
  try {
    if (password == nullptr || length <= 0) {
      ok = checkUser(nullptr, 0, &word);
    } else if (length <= (r >= 5 ? stdsec::kMaxUnicodePassword : stdsec::kMaxLegacyPassword)) {
      ok = stdsec::authenticateOwner(params_, password, length, fileKey_, &word) ||
           checkUser(password, length, &word);
    }
  } catch (...) {
    OPENSSL_cleanse(fileKey_, sizeof fileKey_);
    throw;
  }
  authenticated_ = ok;
  permissions_ = ok ? word : 0;
  if (!ok) OPENSSL_cleanse(fileKey_, sizeof fileKey_);
}

StandardSecurityHandler::~StandardSecurityHandler() { OPENSSL_cleanse(fileKey_, sizeof fileKey_); }

bool StandardSecurityHandler::checkUser(const uint8_t* password, int32_t length,
                                        uint32_t* word) {
  if (params_.revision >= 4 && identityShortcut()) {
    *word = stdsec::permissionWord(params_.revision, params_.p);
    return true;
  }
  return stdsec::authenticateUser(params_, password, length, fileKey_, word);
}

bool StandardSecurityHandler::identityShortcut() const {
  Optional<DictionaryHandle> cf = Dictionary::getOptionalDictionary(encrypt_, "CF");
  if (cf.engaged()) {
    ValueList& entries = cf->container()->elements;
    for (uint32_t i = 0; i + 1 < entries.size(); i += 2) {
      ObjectHandle filter = cf->fromRawValue(entries.at(i + 1), true);
      if (filter.type() == kDictionary && appliesAtOpen(filter)) return false;
    }
  }
  for (const char* key : {"StrF", "StmF"}) {
    Optional<NameHandle> n = Dictionary::getOptionalName(encrypt_, key);
    if (n.engaged() && !n->nameEquals("Identity")) return false;
  }
  return true;
}

StreamDecryptor* StandardSecurityHandler::makeDecryptor(int32_t number, int32_t generation,
                                                        MemoryContext* arena) {
  // Without the file key nothing can be decrypted.
  if (!authenticated_) throwRuntimeError(kErrEnvironment);
  // The Encrypt dictionary's own strings are stored in the clear.
  if (encrypt_.isObjectRoot() && encrypt_.body->number == number) return nullptr;
  StandardDecryptor::Setup setup{fileKey_, params_.keyLength, params_.revision, version_,
                                 params_.encryptMetadata, encrypt_};
  return arena->create<StandardDecryptor>(setup, number, generation);
}

DocumentSecurityHandler* createSecurityHandler(Document* document, const char* handlerName,
                                               const uint8_t* password, int32_t length) {
  Heap* heap = document->heap();
  ObjectHandle trailer = document->getTrailer();
  ObjectHandle encrypt = Dictionary::get(trailer, "Encrypt");
  if (encrypt.isNull()) {
    document->securityEstablished = 1;
    return heap->create<NoSecurityHandler>();
  }
  if (encrypt.type() != kDictionary) throwRuntimeError(kErrBadData);
  NameHandle filter = Dictionary::getRequiredName(encrypt, "Filter");
  document->securityFilter.assign(filter);
  if (!filter.nameEquals("Standard") || handlerName == nullptr ||
      std::strcmp(handlerName, "Standard") != 0)
    return heap->create<UnsupportedSecurityHandler>();
  int32_t v = Dictionary::getIntegerOr(encrypt, "V", 0);
  if ((v == 4 || v == 5) && !cryptFiltersUsable(encrypt))
    return heap->create<UnsupportedSecurityHandler>();
  document->securityEstablished = 1;
  return heap->create<StandardSecurityHandler>(encrypt, trailer, password, length);
}

}  // namespace pdf
}  // namespace lumora
