#include "codec/encoder/bit_writer.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

void BitWriter::Release(void* context) {
  if (start) {
    void* mem = start;
    PlainFree(context, &mem);
  }
  start = end = cur = nullptr;
  acc = 0;
  freeBits = 32;
  overflow = 0;
}

int32_t BitWriter::Allocate(int32_t size, void* context) {
  Release(context);
  if (size < 0) return kErrNoMemory;
  void* mem = nullptr;
  if (PlainAlloc(context, &mem, size) != kOk) return kErrNoMemory;
  start = static_cast<uint8_t*>(mem);
  end = start + size;
  Reset();
  return kOk;
}

void BitWriter::StoreTail(uint32_t w) {
  const int32_t bytes = (32 - freeBits) / 8;
  if (!start || end - cur < 4) {
    overflow = 1;
  } else {
    cur[0] = static_cast<uint8_t>(w >> 24);
    cur[1] = static_cast<uint8_t>(w >> 16);
    cur[2] = static_cast<uint8_t>(w >> 8);
    cur[3] = static_cast<uint8_t>(w);
    cur += bytes;
  }
  freeBits = 32;
}

void BitWriter::PutTrailingBits() {
  freeBits -= 1;
  if (freeBits >= 0) {
    acc |= 1u << freeBits;
  } else {
    StoreWord(acc);
    freeBits = 31;
    acc = 1u << 31;
  }
  while ((freeBits & 7) != 0) {
    freeBits -= 1;
    if (freeBits < 0) {
      StoreWord(acc);
      acc = 0;
      freeBits += 32;
    }
  }
  StoreTail(acc);
}

void BitWriter::AlignAndFlush(uint32_t fill) {
  while ((freeBits & 7) != 0) PutBits(1, fill & 1);
  if (freeBits == 0) {
    StoreWord(acc);
    freeBits = 32;
  } else if (freeBits < 32) {
    StoreTail(acc);
  }
  acc = 0;
}

void NalWriter::Begin(const uint8_t* rawStart, BitWriter* output, NalRecord* rec) {
  record = rec;
  out = output;
  src = rawStart;
  zeroRun = 0;
  rec->data = output->cur;
  rec->length = 0;
  if (!output->HasRoom(4)) {
    output->overflow = 1;
    return;
  }
  uint8_t* p = output->cur;
  p[0] = 0;
  p[1] = 0;
  p[2] = 0;
  p[3] = 1;
  output->cur += 4;
  rec->length = 4;
}

void NalWriter::Escape(const uint8_t* upTo) {
  if (!out || upTo <= src) return;
  uint8_t* p = out->cur;
  uint8_t* const limit = out->end;
  const uint8_t* s = src;
  // Kept here: the byte stores could change the member.
  int32_t zeros = zeroRun;
  while (s < upTo) {
    // After no pending zero, bytes up to the next zero need no escape: eight
    // without a zero are copied at once, and of eight with one those before
    // it, the zero going to the byte loop. Words are taken while each leaves
    // room for what the byte loop checks (limit - p >= 10 before it).
    if (zeros == 0) {
      const ptrdiff_t room = limit - p - 2, left = upTo - s;
      ptrdiff_t n = left < room ? left : room;
#if defined(__SSE2__)
      // Sixteen at a time first; the words take the rest. A lone zero needs
      // no escape either, so a block stops only at its first zero followed
      // by a zero, or at a zero in its last byte (whose follower is unseen):
      // the byte before the stop is never zero.
      bool zeroFound = false;
      for (ptrdiff_t blocks = n / 16; blocks > 0; --blocks) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        const uint32_t z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        const uint32_t stops = z & ((z >> 1) | 0x8000u);
        if (stops == 0) {
          p += 16;
          s += 16;
          continue;
        }
        const int32_t before = __builtin_ctz(stops);
        p += before;
        s += before;
        zeroFound = true;
        break;
      }
      n = zeroFound ? 0 : n % 16;
#endif
      for (ptrdiff_t words = n / 8; words > 0; --words) {
        uint64_t v;
        memcpy(&v, s, 8);
        const uint64_t flags = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
        memcpy(p, &v, 8);
        if (flags == 0) {
          p += 8;
          s += 8;
          continue;
        }
        // The first byte flagged is the first zero (flags above a zero can
        // be false).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        const int32_t before = __builtin_clzll(flags) >> 3;
#else
        const int32_t before = __builtin_ctzll(flags) >> 3;
#endif
        p += before;
        s += before;
        break;
      }
      if (s == upTo) break;
    }
    const uint8_t b = *s;
    if (limit - p < 2) {
      out->overflow = 1;
      break;
    }
    if (zeros == 2 && b <= 3) {
      *p++ = 3;
      zeros = 0;
    }
    *p++ = b;
    zeros = b == 0 ? zeros + 1 : 0;
    ++s;
  }
  zeroRun = zeros;
  out->cur = p;
  src = s;
  if (record) record->length = static_cast<int32_t>(p - record->data);
}

}  // namespace TLXVC
