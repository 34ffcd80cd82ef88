#include "engine/runtime/error.h"

namespace lumora {

const char kRuntimeDomain[] = "lumora_runtime";
const char kDataIODomain[] = "lumora_dataio";

void throwRuntimeError(int32_t code) { throw error(kRuntimeDomain, code); }

void throwRuntimeErrorCopy(int32_t code) { throw error(kRuntimeDomain, code); }

void throwRuntimeErrorQuiet() { throw error(kRuntimeDomain, kErrUnsupported, 1); }

}  // namespace lumora
