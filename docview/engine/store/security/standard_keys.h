// Key and password algorithms of the standard security handler (ISO 32000
// Algorithms 2, 2.A, 2.B and 4 to 7), over the Encrypt dictionary's values
// once they have been read and type-checked. Malformed values (short O, U,
// OE or UE) are runtime error 2.
#pragma once

#include <cstdint>

namespace lumora {
namespace pdf {
namespace stdsec {

// A byte string of the Encrypt dictionary or trailer; null data with
// length 0 when the entry is absent.
struct Bytes {
  const uint8_t* data = nullptr;
  int32_t length = 0;
};

struct StandardParams {
  int32_t revision = 0;        // R, 2..6
  int32_t keyLength = 0;       // n in bytes: 5 for R 2, Length/8 (at most 16) for R 3-4, 32 after
  int32_t p = 0;               // P
  bool encryptMetadata = true;  // EncryptMetadata, absent counts as true
  Bytes o, u, oe, ue, perms;
  Bytes id0;                   // first element of the trailer's ID, or empty
};

constexpr int32_t kMaxKeyLength = 32;
constexpr int32_t kMaxLegacyPassword = 32;  // R 2-4
constexpr int32_t kMaxUnicodePassword = 127;  // R 5-6
constexpr uint32_t kOwnerPermissions = 0xFFFFFFFCu;

// The permission word for P under revision.
uint32_t permissionWord(int32_t revision, int32_t p);

// R 2-4: the file key for password into key (keyLength bytes).
void computeFileKey(const StandardParams& params, const uint8_t* password, int32_t length,
                    uint8_t* key);

// Checks password as user password; on success writes the file key
// (keyLength bytes) and the permission word and returns true. key is
// written even on failure and must then be discarded.
bool authenticateUser(const StandardParams& params, const uint8_t* password, int32_t length,
                      uint8_t* key, uint32_t* permissions);
// The same for the owner password; the permission word becomes
// kOwnerPermissions.
bool authenticateOwner(const StandardParams& params, const uint8_t* password, int32_t length,
                       uint8_t* key, uint32_t* permissions);

// R 6 hash (Algorithm 2.B): hash holds the 32-byte SHA-256 input and
// receives the result; withU adds U[0..48) to every round.
void hashRevision6(const StandardParams& params, uint8_t hash[32], const uint8_t* password,
                   int32_t length, bool withU);

// R 5-6: decrypts the 32-byte file key from UE (user) or OE (owner).
void decryptFileKeyAes256(const StandardParams& params, const uint8_t* password, int32_t length,
                          uint8_t key[32], bool owner);

}  // namespace stdsec
}  // namespace pdf
}  // namespace lumora
