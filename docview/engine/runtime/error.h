// Engine exceptions: every failure inside the PDF engine is thrown as one
// lumora::error by value; nothing else crosses the engine's boundary.
#pragma once

#include <cstdint>

namespace lumora {

// Domain texts of the engine core. Static; never copied or freed.
extern const char kRuntimeDomain[];  // "lumora_runtime"
extern const char kDataIODomain[];   // "lumora_dataio"
// Bytes of a stream that have not arrived yet (code 0): the reader may try
// again later from where it stood.
extern const char kDataWaitDomain[];  // "lumora_internal_dataio"

// Codes of the runtime domain. The engine throws no other code in it.
enum RuntimeErrorCode : int32_t {
  kErrOutOfMemory = 0,     // heap hard limit, failed retries, arena chunk
  kErrEnvironment = 1,     // pthread, Java, file output, empty operand stack
  kErrBadData = 2,         // malformed or unexpected data, short read
  kErrStackExhausted = 4,  // fewer than 4096 bytes of stack left
  kErrUnsupported = 5,     // feature or value the engine does not implement
  kErrOverflow = 6,        // checked arithmetic left 32 bits
  kErrNotPDF = 7,          // no "%PDF" header in the first 1024 bytes
};

// The engine's exception, thrown and caught by value. A layer passing a
// caught error on copies all four fields unchanged.
struct error {
  const char* domain;      // static NUL-terminated layer name
  int32_t code;            // code within the domain
  uint8_t quiet;           // 1: unwind but do not show to the user
  const char* detail;      // optional static text appended to reports

  error(const char* d, int32_t c, uint8_t q = 0, const char* det = nullptr)
      : domain(d), code(c), quiet(q), detail(det) {}
};

// True for the runtime-domain codes the host reports as document errors
// (1, 2, 5 and 6); every other error counts as internal.
bool isDocumentError(const error& e);
// Writes "domain code" (for example "lumora_runtime 2") into buffer of size
// bytes; returns the length written (cut to fit, always NUL-terminated).
int formatErrorId(const error& e, char* buffer, unsigned size);

// Thrown inside engine code when its thread has been told to stop; the
// engine thread runner catches it. Carries no data.
struct ThreadTerminationException {};

// Throws error {"lumora_runtime", code, quiet 0, detail null}.
[[noreturn]] void throwRuntimeError(int32_t code);
// Identical second entry, used by the allocation routines.
[[noreturn]] void throwRuntimeErrorCopy(int32_t code);
// Throws code 5 with the quiet flag set (unsupported but not worth showing).
[[noreturn]] void throwRuntimeErrorQuiet();

// Returns context when result is 0, otherwise throws runtime error 1.
// Every pthread call of the engine passes its result through here.
template <typename T>
inline T throwIfPthreadError(T context, int result) {
  if (result != 0) throwRuntimeError(kErrEnvironment);
  return context;
}
inline void throwIfPthreadError(int result) {
  if (result != 0) throwRuntimeError(kErrEnvironment);
}

}  // namespace lumora
