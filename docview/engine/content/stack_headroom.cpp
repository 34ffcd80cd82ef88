/*
 * Stops content replay from nesting deeper once the current frame lies too near the thread's stack
 * limit.
 */
#include "engine/content/stack_headroom.h"

#include <cstdint>

#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace content {

size_t contentStackHeadroom = kDefaultStackHeadroom;

void checkContentHeadroom(AppContext* context) {
  context->checkStackHeadroom();
  ThreadRecord* r = context->currentThread;
  if (r == nullptr) return;
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Addresses fall as the stack deepens; exactly the headroom left already counts as too little.
  if (here <= r->stackLimit + contentStackHeadroom) throwRuntimeError(kErrStackExhausted);
}

}  // namespace content
}  // namespace lumora
