// Built on the platform's atomic read-modify-write operations, which give the
// stated effects without the lost-update window of a load/store loop.
#include "runtime/exchange_embedded.h"

extern "C" {

void exchangeEmbedded(int32_t* p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }

void incrementEmbedded(int32_t* p) {
  __atomic_fetch_add(reinterpret_cast<uint32_t*>(p), 1u, __ATOMIC_SEQ_CST);
}

void decrementEmbedded(int32_t* p) {
  __atomic_fetch_sub(reinterpret_cast<uint32_t*>(p), 1u, __ATOMIC_SEQ_CST);
}

void exchangeAddEmbedded(int32_t* p, int32_t d) {
  __atomic_fetch_add(reinterpret_cast<uint32_t*>(p), static_cast<uint32_t>(d), __ATOMIC_SEQ_CST);
}
}
