#include "codec/encoder/border_extend.h"

#include <cstring>

namespace TLXVC {

namespace {

// v repeated over p[0 .. N - 1] (N 8, 12 or 16) by 8- and 4-byte stores of
// the byte spread over a word.
template <int N>
inline void Repeat(uint8_t* p, uint8_t v) {
  const uint64_t word = v * 0x0101010101010101ull;
  memcpy(p, &word, 8);
  if constexpr (N == 12) memcpy(p + 8, &word, 4);
  if constexpr (N == 16) memcpy(p + 8, &word, 8);
}

// Each row's first and last sample repeated over the N columns beside it,
// two rows a pass: the left and the right edge each have one pointer, and
// the second row is a stride from the first.
template <int N>
void PadSides(uint8_t* plane, int32_t width, int32_t height, int32_t stride) {
  const intptr_t s = stride;
  uint8_t* left = plane;
  uint8_t* right = plane + width;
  int32_t y = 0;
  for (; y + 2 <= height; y += 2, left += 2 * s, right += 2 * s) {
    Repeat<N>(left - N, left[0]);
    Repeat<N>(right, right[-1]);
    Repeat<N>(left + s - N, left[s]);
    Repeat<N>(right + s, right[s - 1]);
  }
  if (y < height) {
    Repeat<N>(left - N, left[0]);
    Repeat<N>(right, right[-1]);
  }
}

// P 16-byte pieces of the row at src repeated over count rows from dst:
// the pieces are loaded once, and each row is P stores at fixed offsets
// from one pointer.
template <int P>
void RepeatPieces(const uint8_t* src, uint8_t* dst, int32_t count, intptr_t stride) {
  uint8_t piece[P][16];
  memcpy(piece, src, sizeof(piece));
  for (int32_t y = 0; y < count; ++y, dst += stride) memcpy(dst, piece, sizeof(piece));
}

// The row at src (bytes long) repeated over the count rows from dst, eight
// pieces a pass and then four, two and one; a remainder of less than a
// piece goes as the row's last 16 bytes, which overlap the piece before.
void RepeatRow(const uint8_t* src, uint8_t* dst, int32_t bytes, int32_t count, intptr_t stride) {
  if (bytes < 16) {
    for (int32_t y = 0; y < count; ++y, dst += stride) memcpy(dst, src, static_cast<size_t>(bytes));
    return;
  }
  int32_t x = 0;
  for (; x + 128 <= bytes; x += 128) RepeatPieces<8>(src + x, dst + x, count, stride);
  if (x + 64 <= bytes) RepeatPieces<4>(src + x, dst + x, count, stride), x += 64;
  if (x + 32 <= bytes) RepeatPieces<2>(src + x, dst + x, count, stride), x += 32;
  if (x + 16 <= bytes) RepeatPieces<1>(src + x, dst + x, count, stride), x += 16;
  if (x < bytes) RepeatPieces<1>(src + bytes - 16, dst + bytes - 16, count, stride);
}

}  // namespace

void PadPlane(uint8_t* plane, int32_t width, int32_t height, int32_t padX, int32_t padY, int32_t stride) {
  if (!plane || width <= 0 || height <= 0) return;
  const bool sides = padX == 8 || padX == 12 || padX == 16;
  if (padX == 8) PadSides<8>(plane, width, height, stride);
  if (padX == 12) PadSides<12>(plane, width, height, stride);
  if (padX == 16) PadSides<16>(plane, width, height, stride);
  const int32_t side = sides ? padX : 0;
  const int32_t rowBytes = width + 2 * side;
  const intptr_t s = stride;
  uint8_t* first = plane - side;
  uint8_t* last = plane + (height - 1) * s - side;
  if (padY <= 0) return;
  // The first and last rows (with their sides) repeated padY rows out.
  RepeatRow(first, first - padY * s, rowBytes, padY, s);
  RepeatRow(last, last + s, rowBytes, padY, s);
}

}  // namespace TLXVC
