// The points where an installed security handler takes part in reading:
// per-object decryptors for strings and stream data. No handler is
// installed by the store itself; a document without one reads as plain.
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
  virtual int32_t decryptString(uint8_t* bytes, int32_t length) = 0;
  // Replaces *head by a decrypting source over it.
  virtual void openDecryptedStream(dataio::BlockSourceRef* head) = 0;
  virtual void openCryptFilterStream(dataio::BlockSourceRef* head, const ObjectHandle& parms) = 0;
  virtual uint32_t memoryUsed() const = 0;
};

class SecurityHandler {
 public:
  virtual ~SecurityHandler() = default;
  virtual int isReady() const = 0;
  // Decryptor of object {number, generation} allocated in arena, or null.
  virtual StreamDecryptor* makeDecryptor(int32_t number, int32_t generation,
                                         MemoryContext* arena) = 0;
};

}  // namespace pdf
}  // namespace lumora
