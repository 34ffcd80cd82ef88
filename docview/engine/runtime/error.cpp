/*
 * Throws the engine's runtime errors, tells document errors from others by domain and code, and
 * formats an error as text.
 */
#include "engine/runtime/error.h"

#include <cstdio>
#include <cstring>

namespace lumora {

const char kRuntimeDomain[] = "lumora_runtime";
const char kDataIODomain[] = "lumora_dataio";
const char kDataWaitDomain[] = "lumora_internal_dataio";

void throwRuntimeError(int32_t code) { throw error(kRuntimeDomain, code); }

void throwRuntimeErrorCopy(int32_t code) { throw error(kRuntimeDomain, code); }

void throwRuntimeErrorQuiet() { throw error(kRuntimeDomain, kErrUnsupported, 1); }

bool isDocumentError(const error& e) {
  // The limit of 19 exceeds the 14-character domain, so the terminator is compared too and only an
  // exact match passes.
  if (e.domain == nullptr || std::strncmp(e.domain, kRuntimeDomain, 19) != 0) return false;
  return e.code == 1 || e.code == 2 || e.code == 5 || e.code == 6;
}

int formatErrorId(const error& e, char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return 0;
  int n = std::snprintf(buffer, size, "%s %d", e.domain != nullptr ? e.domain : "",
                        static_cast<int>(e.code));
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf returns the untruncated length: with 16 characters for 8 bytes, 7 are stored and 7 is
  // returned.
  return static_cast<unsigned>(n) < size ? n : static_cast<int>(size - 1);
}

}  // namespace lumora
