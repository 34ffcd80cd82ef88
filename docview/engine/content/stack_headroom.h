// The stack headroom the content replay keeps before it nests deeper (q
// levels, text objects, forms, clips): runtime error 4 when less is left.
// The figure is a setting: 4096 bytes on the 32-bit target, more where
// frames are larger (64-bit and sanitizer builds).
#pragma once

#include <cstddef>

namespace lumora {
class AppContext;
namespace content {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kDefaultStackHeadroom = 32768;
#else
constexpr size_t kDefaultStackHeadroom = sizeof(void*) == 4 ? 4096 : 16384;
#endif

// Bytes of stack that must remain; changeable (tests, embedders).
extern size_t contentStackHeadroom;

// Runtime error 4 unless more than contentStackHeadroom bytes of the
// current engine thread's stack remain.
void checkContentHeadroom(AppContext* context);

}  // namespace content
}  // namespace lumora
