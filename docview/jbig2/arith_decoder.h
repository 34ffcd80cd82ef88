// The MQ arithmetic decoder (T.88 Annex E), in the form that keeps C
// uninverted. Reads from a borrowed ByteReader; past the end of the data or
// at a marker it feeds 1-bits forever, so running out is never an error.
// Contexts are pairs of byte cells (state index, MPS); a ContextStore holds
// them for the generic and refinement procedures.
#pragma once

#include <cstdint>

#include "engine/runtime/shared/mq_states.h"
#include "jbig2/byte_reader.h"

namespace jbig2 {

struct ContextStore {
  uint8_t* state = nullptr;
  uint8_t* mps = nullptr;
  uint8_t bits = 0;
};

using QeEntry = lumora::MQState;
constexpr const QeEntry* kQeTable = lumora::kMQStates;

class ArithDecoder {
 public:
  ArithDecoder() = default;
  virtual ~ArithDecoder() = default;

  uint32_t c = 0;
  uint32_t a = 0;
  uint8_t b = 0;
  int32_t ct = 0;
  ByteReader* reader = nullptr;
  ContextStore* contexts = nullptr;

  // INITDEC on the reader's current byte; no byte left raises code 1.
  void start();
  // Allocates a store of 2^bits contexts, all state 0 / MPS 0. 0 or 3.
  int allocateContexts(uint32_t bits);
  // Releases the store made by allocateContexts.
  void releaseContexts();
  // DECODE on the given cells; a null cell or a state above 46 raises code 2.
  int decodeBit(uint8_t* state, uint8_t* mps) {
    if (!state || !mps || *state > 46) throwDataError(1);
    return decodeFast(state, mps);
  }
  // DECODE for cells known to be valid.
  inline int decodeFast(uint8_t* state, uint8_t* mps) {
    const QeEntry& e = kQeTable[*state];
    uint32_t qe = e.qe;
    a -= qe;
    int d;
    if ((c >> 16) < qe) {
      if (a < qe) {
        d = *mps;
        *state = e.nmps;
      } else {
        d = 1 - *mps;
        if (e.switchFlag) *mps = uint8_t(1 - *mps);
        *state = e.nlps;
      }
      a = qe;
    } else {
      c -= qe << 16;
      if (a & 0x8000) return *mps;
      if (a < qe) {
        d = 1 - *mps;
        if (e.switchFlag) *mps = uint8_t(1 - *mps);
        *state = e.nlps;
      } else {
        d = *mps;
        *state = e.nmps;
      }
    }
    do {
      if (ct == 0) byteIn();
      a <<= 1;
      c <<= 1;
      --ct;
    } while ((a & 0x8000) == 0);
    return d;
  }
  // Decodes with the decoder's own context store at index cx.
  int decodeContext(uint32_t cx) { return decodeFast(contexts->state + cx, contexts->mps + cx); }

  void byteIn() {
    ByteReader& r = *reader;
    if (r.cursor >= r.end) {
      c += 0xFF00;
      ct = 8;
      return;
    }
    if (b == 0xFF) {
      uint8_t b1 = *r.cursor;
      if (b1 > 0x8F) {
        c += 0xFF00;
        ct = 8;
      } else {
        ++r.cursor;
        r.lastByte = b1;
        b = b1;
        c += uint32_t(b1) << 9;
        ct = 7;
      }
    } else {
      b = *r.cursor++;
      r.lastByte = b;
      c += uint32_t(b) << 8;
      ct = 8;
    }
  }
};

}  // namespace jbig2
