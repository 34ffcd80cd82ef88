// Password text for the standard security handler: UTF-8 for revision 5
// and later handlers, PDFDocEncoding bytes for the older ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfhost {

constexpr size_t kPasswordBufferSize = 128;
constexpr size_t kLegacyPasswordLength = 32;
constexpr size_t kUnicodePasswordLength = 127;

// The PDFDocEncoding code of the UTF-8 character at text[*index] (the index
// moves past the bytes read), or -1 for a character the encoding lacks, a
// four-byte or broken sequence.
int nextPasswordByte(const char* text, size_t length, size_t* index);

// Fills buffer (kPasswordBufferSize bytes, NUL-terminated) for an Encrypt
// dictionary of version v: the UTF-8 bytes (at most 127) for v 5, else at
// most 32 PDFDocEncoding bytes. False on an illegal character. Returns the
// byte count in *length.
bool buildPasswordBuffer(const char* text, size_t length, int32_t v, char* buffer,
                         int32_t* outLength);

// Overwrites a buffer that held a password so the text does not linger.
void wipePassword(void* buffer, size_t size);

}  // namespace pdfhost
