#include "engine/store/security/crypto_error.h"

#include "engine/runtime/error.h"

namespace lumora {
namespace crypto {

void throwJavaCryptoError() { throwRuntimeError(kErrEnvironment); }

}  // namespace crypto
}  // namespace lumora
