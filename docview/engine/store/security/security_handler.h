// Security handlers built from a document's Encrypt dictionary: none, an
// unsupported filter, and the standard password handler of revisions 2
// to 6. Handlers live on the engine heap (release with Heap::deleteObject).
#pragma once

#include <cstdint>

#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/security_hook.h"
#include "engine/store/security/standard_keys.h"

namespace lumora {
namespace pdf {

class Document;

// Base of the handlers that createSecurityHandler builds.
class DocumentSecurityHandler : public SecurityHandler {};

// No Encrypt dictionary: everything is allowed and nothing is decrypted.
class NoSecurityHandler final : public DocumentSecurityHandler {
 public:
  bool isAuthenticated() const override { return true; }
  uint32_t permissions() const override { return 0xFFFFFFFCu; }
  StreamDecryptor* makeDecryptor(int32_t, int32_t, MemoryContext*) override { return nullptr; }
};

// A Filter or crypt filter method the engine cannot use: nothing that needs
// decryption can be read (runtime error 1 for a decryptor).
class UnsupportedSecurityHandler final : public DocumentSecurityHandler {
 public:
  bool isAuthenticated() const override { return false; }
  uint32_t permissions() const override { return 0; }
  StreamDecryptor* makeDecryptor(int32_t, int32_t, MemoryContext*) override;
};

class StandardSecurityHandler final : public DocumentSecurityHandler {
 public:
  // Reads and checks the Encrypt dictionary (runtime error 2 for wrong
  // types and short strings, 5 for an unsupported revision or key length)
  // and tries password (length bytes; may be null) as owner, then user.
  StandardSecurityHandler(const ObjectHandle& encrypt, const ObjectHandle& trailer,
                          const uint8_t* password, int32_t length);
  ~StandardSecurityHandler() override;

  bool isAuthenticated() const override { return authenticated_; }
  uint32_t permissions() const override { return permissions_; }
  StreamDecryptor* makeDecryptor(int32_t number, int32_t generation,
                                 MemoryContext* arena) override;

  int32_t revision() const { return params_.revision; }
  int32_t version() const { return version_; }
  int32_t keyLength() const { return params_.keyLength; }
  // The file key (keyLength bytes); valid only when authenticated.
  const uint8_t* fileKey() const { return fileKey_; }
  const ObjectHandle& encryptDictionary() const { return encrypt_; }

 private:
  bool identityShortcut() const;
  bool checkUser(const uint8_t* password, int32_t length, uint32_t* word);

  int32_t version_ = 0;
  bool authenticated_ = false;
  uint32_t permissions_ = 0;
  ObjectHandle encrypt_;
  ObjectHandle trailer_;
  stdsec::StandardParams params_;
  uint8_t fileKey_[stdsec::kMaxKeyLength] = {};
};

// Builds the handler for document under the handler name the host asks for
// ("Standard"), with the user's password (length bytes, may be null).
// Never null; release with Heap::deleteObject.
DocumentSecurityHandler* createSecurityHandler(Document* document, const char* handlerName,
                                               const uint8_t* password, int32_t length);

}  // namespace pdf
}  // namespace lumora
