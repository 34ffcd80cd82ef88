// Small routines the host shares with its neighbours: the start routine of
// worker threads, the escaping of text for PDF literal strings, the growth
// of bounding boxes by points mapped through a matrix, and prefixed texts.
#pragma once

#include <cstdint>

#include "base/platform/ref.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class Heap;
}

namespace pdfhost {

// What a started thread runs: fn(argument). The record is allocated with
// new; runThreadStart frees it before calling fn.
struct ThreadStartRecord {
    void (*fn)(void* argument);
    void* argument;
};
// The start routine handed to the platform's thread creation; answers 0.
void* runThreadStart(void* record);

// A NUL-terminated copy of text from heap with a backslash before every
// "(", ")" and backslash; null when the heap gives no memory.
char* escapeLiteralString(lumora::Heap* heap, const char* text);

// Grow the box left, top, right, bottom by the 16.16 point (x, y) mapped
// through m: in whole pixels (minima rounded down, maxima up, 32767 at
// most) or in 16.16. Callers start from an inverted box.
void growPixelBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, const lumora::Matrix& m,
                  lumora::Fixed x, lumora::Fixed y);
void growFixedBox(lumora::Fixed* left, lumora::Fixed* top, lumora::Fixed* right, lumora::Fixed* bottom,
                  const lumora::Matrix& m, lumora::Fixed x, lumora::Fixed y);

// A new text: prefix (up to its NUL) followed by value's bytes.
qb::String prefixedString(const char* prefix, const qb::String& value);

}  // namespace pdfhost
