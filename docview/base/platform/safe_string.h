// qb: bounded text utilities. Destination sizes count the terminating NUL.
// Results: 0 done, -1 bad argument (null pointer or size 0), -2 truncated.
#pragma once

#include <cstddef>

namespace qb {

// Bytes before the first NUL, at most `maximum`; 0 for a null text.
size_t safeStrLen(const char* text, size_t maximum);
// Copies source with its NUL into destination; a source that does not fit
// leaves its first size - 1 bytes and a NUL and returns -2. A failure with -1
// empties a destination that has room.
int safeStrCopy(char* destination, size_t size, const char* source);

}  // namespace qb
