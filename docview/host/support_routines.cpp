/*
 * Stateless helpers for thread start, PDF string escaping, bounding boxes and text joining; the
 * two box routines map a point through the matrix first and then widen each edge it passes.
 */
#include "host/support_routines.h"

#include <cstring>
#include <string>

#include "engine/runtime/heap.h"

namespace pdfhost {

void* runThreadStart(void* record) {
    ThreadStartRecord* r = static_cast<ThreadStartRecord*>(record);
    void (*fn)(void*) = r->fn;
    void* argument = r->argument;
    // Both fields are copied out first, so the record can be freed before fn, which may run long.
    delete r;
    fn(argument);
    return nullptr;
}

char* escapeLiteralString(lumora::Heap* heap, const char* text) {
    size_t n = 0;
    // Sized first, escaped in a second pass: "a(b)" counts 6, so 7 bytes are allocated with the
    // NUL.
    for (const char* p = text; *p != 0; ++p) n += (*p == '(' || *p == ')' || *p == '\\') ? 2 : 1;
    char* out = static_cast<char*>(heap->tryAllocate(n + 1));
    if (out == nullptr) return nullptr;
    char* o = out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '(' || *p == ')' || *p == '\\') *o++ = '\\';
        *o++ = *p;
    }
    *o = 0;
    return out;
}

namespace {

// The whole pixel at or above v (16.16); 32767 above 0x7FFF0000.
int32_t ceilingPixel(lumora::Fixed v) {
    if (v > 0x7FFF0000) return 32767;
    // Adding 0xFFFF carries a fraction up: 1.5 (0x18000) gives 2, while exactly 1.0 (0x10000)
    // stays 1.
    return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16);
}

}  // namespace

void growPixelBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, const lumora::Matrix& m,
                  lumora::Fixed x, lumora::Fixed y) {
    lumora::Matrix::transformInPlace(m, &x, &y);
    const int32_t floorX = x >> 16, floorY = y >> 16;
    // Minimum and maximum are tested separately because the first point of an inverted box has to
    // set both.
    if (floorX < *left) *left = floorX;
    if (floorY < *top) *top = floorY;
    if (ceilingPixel(x) > *right) *right = ceilingPixel(x);
    if (ceilingPixel(y) > *bottom) *bottom = ceilingPixel(y);
}

void growFixedBox(lumora::Fixed* left, lumora::Fixed* top, lumora::Fixed* right, lumora::Fixed* bottom,
                  const lumora::Matrix& m, lumora::Fixed x, lumora::Fixed y) {
    lumora::Matrix::transformInPlace(m, &x, &y);
    if (x < *left) *left = x;
    if (y < *top) *top = y;
    if (x > *right) *right = x;
    if (y > *bottom) *bottom = y;
}

qb::String prefixedString(const char* prefix, const qb::String& value) {
    std::string text(prefix != nullptr ? prefix : "");
    if (value.bytes() != nullptr) text.append(value.bytes(), value.length());
    return qb::String(text.data(), text.size());
}

}  // namespace pdfhost
