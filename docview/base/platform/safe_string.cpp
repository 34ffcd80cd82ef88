// qb: bounded length and copy.
#include "base/platform/safe_string.h"

namespace qb {

size_t safeStrLen(const char* text, size_t maximum) {
    if (!text) return 0;
    size_t n = 0;
    while (n < maximum && text[n]) ++n;
    return n;
}

int safeStrCopy(char* destination, size_t size, const char* source) {
    if (!destination) return -1;
    if (!source || size == 0) {
        if (size) destination[0] = '\0';
        return -1;
    }
    for (size_t i = 0; i < size; ++i) {
        destination[i] = source[i];
        if (source[i] == '\0') return 0;
    }
    destination[size - 1] = '\0';
    return -2;
}

}  // namespace qb
