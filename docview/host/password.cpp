/*
 * Turns UTF-8 password text into the zero-padded byte buffer a handler version expects, either
 * copied as it is or recoded one character at a time, and wipes such buffers.
 */
#include "host/password.h"

#include <cstring>

#include "host/text_encoding.h"

namespace pdfhost {


// The caller must ensure *index < length, because the lead byte is read unchecked.
int nextPasswordByte(const char* text, size_t length, size_t* index) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char lead = s[(*index)++];
    if (lead < 0x80) return pdfDocCodeOf(lead);
    int more;
    uint32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        cp = lead & 0x0F;
    } else {
        return -1;
    }
    for (int i = 0; i < more; ++i) {
        // The length is tested first, so a sequence cut off at the end is never read past. For C3
        // A9, cp goes from 3 to (3 << 6) | 0x29 = 0xE9.
        if (*index >= length || (s[*index] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (s[(*index)++] & 0x3F);
    }
    return pdfDocCodeOf(cp);
}

bool buildPasswordBuffer(const char* text, size_t length, int32_t v, char* buffer,
                         int32_t* outLength) {
    std::memset(buffer, 0, kPasswordBufferSize);
    size_t n = 0;
    if (v == 5) {
        n = length < kUnicodePasswordLength ? length : kUnicodePasswordLength;
        std::memcpy(buffer, text, n);
    } else {
        size_t index = 0;
        while (index < length && n < kLegacyPasswordLength) {
            int code = nextPasswordByte(text, length, &index);
            if (code < 0) {
                // Clears the characters converted before the illegal one.
                wipePassword(buffer, kPasswordBufferSize);
                *outLength = 0;
                return false;
            }
            buffer[n++] = static_cast<char>(code);
        }
    }
    *outLength = static_cast<int32_t>(n);
    return true;
}

void wipePassword(void* buffer, size_t size) {
    // Volatile keeps the stores from being optimised away when the buffer is not read again.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace pdfhost
