// The engine context's JPEG 2000 memory services, handed to the decoder in
// the form of its own client memory table.
#include "engine/runtime/app_context.h"
#include "jpx/JP2KLib.h"

namespace {

// Kept as a pointer and used by each function below, so the services must outlive the decoder's
// use of the table.
const lumora::JP2KMemory* g_services = nullptr;

void* newHandle(uint32_t size, uintptr_t) { return g_services->allocateHandle(size); }
void* lockHandle(void* h, uintptr_t, JP2KMemObjEx*) { return g_services->lockHandle(h); }
void unlockHandle(void* h, uintptr_t, JP2KMemObjEx*) { g_services->unlockHandle(h); }
void disposeHandle(void* h, uintptr_t, JP2KMemObjEx*) { g_services->freeHandle(h); }
void* allocate(uint32_t size) { return g_services->allocate(size); }
void release(void* block) { g_services->free(block); }
void copy(void* dst, const void* src, uint32_t n) { g_services->copy(dst, src, n); }
void fill(void* block, int value, uint32_t n) { g_services->fill(block, value, n); }

// Filled by position; the order has to match the members of JP2KMemObjEx.
JP2KMemObjEx g_table = {newHandle, lockHandle, unlockHandle, disposeHandle,
                        allocate,  release,    copy,         fill};

}  // namespace

int JP2KLibInitEx(const lumora::JP2KMemory* services) {
  if (services == nullptr) return 15;
  // Set before the table is handed over, because the decoder may allocate during its own
  // initialisation.
  g_services = services;
  // Not a recursion: the argument type selects the decoder library's overload.
  return JP2KLibInitEx(&g_table);
}
