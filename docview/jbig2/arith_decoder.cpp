/*
 * Sets up the MQ decoder's registers and manages the context cells that decodeContext indexes.
 */
#include "jbig2/arith_decoder.h"

#include "jbig2/memory.h"

namespace jbig2 {

void ArithDecoder::start() {
  b = reader->readByte();
  c = uint32_t(b) << 16;
  byteIn();
  c <<= 7;
  // byteIn leaves ct at 8 or 7, so it becomes 1 or 0 after the shift.
  ct -= 7;
  a = 0x8000;
}

int ArithDecoder::allocateContexts(uint32_t bits) {
  auto* store = newRecord<ContextStore>();
  if (!store) return 3;
  // Linked before the cells are allocated, so releaseContexts can still reach a partly built
  // store.
  contexts = store;
  uint32_t n = bits >= 32 ? 0 : (uint32_t(1) << bits);
  store->bits = uint8_t(bits);
  store->state = static_cast<uint8_t*>(allocateZeroed(n ? n : 1, 1));
  store->mps = static_cast<uint8_t*>(allocateZeroed(n ? n : 1, 1));
  if (!store->state || !store->mps) return 3;
  return 0;
}

void ArithDecoder::releaseContexts() {
  if (!contexts) return;
  release(contexts->state);
  release(contexts->mps);
  release(contexts);
  contexts = nullptr;
}

}  // namespace jbig2
