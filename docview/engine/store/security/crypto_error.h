// Failure reporting shared by the ciphers and digests.
#pragma once

namespace lumora {
namespace crypto {

// A cipher or digest could not be prepared or run: runtime error 1.
[[noreturn]] void throwJavaCryptoError();

}  // namespace crypto
}  // namespace lumora
