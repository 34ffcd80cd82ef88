// The points where an installed security handler takes part in reading:
// per-object decryptors for strings and stream data. A document without a
// handler (or whose handler is not ready) reads its objects as stored.
#pragma once

#include <cstdint>

#include "engine/store/dataio/source.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace pdf {

class ObjectHandle;

// Decrypts the strings and streams of one object.
class StreamDecryptor {
 public:
  virtual ~StreamDecryptor() = default;
  // Decrypts length bytes in place; returns the new length (<= length).
  // Every call starts a new key stream (one string each).
  virtual int32_t decryptString(uint8_t* bytes, int32_t length) = 0;
  // Replaces *head by a decrypting source over it (the document's default
  // stream method); leaves it when streams are not encrypted.
  virtual void openDecryptedStream(dataio::BlockSourceRef* head) = 0;
  // The same for a Crypt filter of the stream's Filter list with its
  // DecodeParms (may be null).
  virtual void openCryptFilterStream(dataio::BlockSourceRef* head, const ObjectHandle& parms) = 0;
  // False when metadata streams are stored in the clear (EncryptMetadata
  // false): the default stream method then leaves them as they are.
  virtual bool decryptsMetadata() const { return true; }
  virtual uint32_t memoryUsed() const = 0;
};

// A document's security handler; owned by the document (engine heap).
class SecurityHandler {
 public:
  virtual ~SecurityHandler() = default;
  // Whether the document may be read with the credentials given.
  virtual bool isAuthenticated() const = 0;
  // The permission word (PDF P bits).
  virtual uint32_t permissions() const = 0;
  virtual uint32_t flags() const { return 0; }
  // Non-zero when the handler is usable.
  int isReady() const { return isAuthenticated() ? 1 : 0; }
  // Decryptor of object {number, generation} allocated in arena, or null.
  virtual StreamDecryptor* makeDecryptor(int32_t number, int32_t generation,
                                         MemoryContext* arena) = 0;
};

}  // namespace pdf
}  // namespace lumora
