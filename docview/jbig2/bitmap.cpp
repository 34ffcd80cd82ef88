/*
 * Stores one-bit images packed most significant bit first and merges rectangles of them with a
 * logical operator. allocate lays out one block of guard rows and pixel rows, where block is the
 * pointer to release, base the aligned start and data the first pixel row. combine, combinePixels
 * and extract all end in combineRow. Failed creation is reported by status codes, while a missing
 * source or a rectangle outside the bitmap throws.
 */
#include "jbig2/bitmap.h"

#include <cstring>

#include "jbig2/memory.h"

namespace jbig2 {

int Bitmap::allocate(uint32_t w, uint32_t h, uint8_t f) {
  width = w;
  height = h;
  fill = f;
  if (int32_t(w) < 0) return 3;
  bytesPerRow = checkedAdd(w, 7) / 8;
  // Rows span at least 8 bytes and a multiple of 4: width 20 gives 3 pixel bytes, margin 5, stride
  // 8; width 100 gives 13, margin 4, padding 3, stride 20.
  rightMargin = bytesPerRow > 4 ? 4 : 8 - bytesPerRow;
  uint32_t used = checkedAdd(bytesPerRow, rightMargin);
  alignmentBytes = (4 - used % 4) % 4;
  stride = checkedAdd(used, alignmentBytes);
  guardRows = 2;
  // The 3 spare bytes let base move up to a 4-byte boundary.
  uint32_t size = checkedAdd(checkedMul(checkedAdd(h, 2), stride), 3);
  // Every created pixel is decoded or combined at least once.
  if (!fitsScope(size) || !spendWork(uint64_t(w) * h + 1)) return 3;
  block = static_cast<uint8_t*>(jbig2::allocate(size));
  blockSize = size;
  uintptr_t a = reinterpret_cast<uintptr_t>(block);
  base = block + ((4 - a % 4) % 4);
  data = base + size_t(guardRows) * stride;
  std::memset(base, 0, size_t(guardRows) * stride);
  for (uint32_t y = 0; y < h; ++y) std::memset(row(y) + bytesPerRow, 0, rightMargin);
  return 0;
}

int Bitmap::create(uint32_t w, uint32_t h, uint8_t f) {
  // Old pointers are dropped, not released, so a bitmap with a live block needs releasePixels
  // first, as reset does.
  block = base = data = nullptr;
  if (int32_t(w) < 0 || int32_t(h) < 0) return 13;
  if (allocate(w, h, f) != 0) {
    block = nullptr;
    return 3;
  }
  // The block stays allocated on this failure; newBitmap frees it through releaseBitmap.
  if (f == 1 && w == 0) return 15;
  setAll(f);
  return 0;
}

void Bitmap::setAll(uint8_t value) {
  if (!data) return;
  if (value == 1) {
    // bytesPerRow is 0 here, and bytesPerRow - 1 below would wrap.
    if (width == 0) return;
    uint32_t rem = width % 8;
    // Width 13 leaves 5 pixels in the last byte, so it becomes 0xF8 and the unused bits stay 0.
    uint8_t last = rem ? uint8_t(0xFF << (8 - rem)) : 0xFF;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* r = row(y);
      std::memset(r, 0xFF, bytesPerRow - 1);
      r[bytesPerRow - 1] = last;
    }
  } else {
    for (uint32_t y = 0; y < height; ++y) std::memset(row(y), 0, bytesPerRow);
  }
}

namespace {

// Except for replace, just the source value that can change the destination is acted on: 1 for or
// and xor, 0 for and and xnor.
inline void applyPixel(uint8_t* b, uint8_t mask, int s, int op) {
  switch (op) {
    case kOr:
      if (s) *b |= mask;
      break;
    case kAnd:
      if (!s) *b &= uint8_t(~mask);
      break;
    case kXor:
      if (s) *b ^= mask;
      break;
    case kXnor:
      if (!s) *b ^= mask;
      break;
    case kReplace:
      *b = s ? uint8_t(*b | mask) : uint8_t(*b & ~mask);
      break;
    default:
      break;
  }
}

// Combines the bits of one source row into a destination row starting at
// destination pixel dx, for count pixels starting at source pixel sx.
void combineRow(uint8_t* d, uint32_t dx, const uint8_t* s, uint32_t sx, uint32_t count, int op) {
  // Byte-aligned start in both: whole bytes where possible.
  uint32_t i = 0;
  if ((dx & 7) == 0 && (sx & 7) == 0) {
    uint8_t* dp = d + dx / 8;
    const uint8_t* sp = s + sx / 8;
    uint32_t whole = count / 8;
    switch (op) {
      case kOr:
        for (uint32_t k = 0; k < whole; ++k) dp[k] |= sp[k];
        break;
      case kAnd:
        for (uint32_t k = 0; k < whole; ++k) dp[k] &= sp[k];
        break;
      case kXor:
        for (uint32_t k = 0; k < whole; ++k) dp[k] ^= sp[k];
        break;
      case kXnor:
        for (uint32_t k = 0; k < whole; ++k) dp[k] = uint8_t(~(dp[k] ^ sp[k]));
        break;
      case kReplace:
        std::memcpy(dp, sp, whole);
        break;
      default:
        return;
    }
    i = whole * 8;
  } else if (op <= kReplace) {
    // Shifted: assemble source bytes aligned to the destination.
    uint32_t dbit = dx & 7;
    // Leading partial destination byte.
    while (i < count && ((dx + i) & 7) != 0) {
      uint32_t sp = sx + i, dp = dx + i;
      applyPixel(d + dp / 8, uint8_t(0x80 >> (dp & 7)), (s[sp / 8] >> (7 - (sp & 7))) & 1, op);
      ++i;
    }
    (void)dbit;
    while (count - i >= 8) {
      uint32_t sp = sx + i;
      uint32_t sh = sp & 7;
      // With sh 3, the low five bits of one byte join the top three of the next; with sh 0 the
      // next byte, perhaps past the row, is not read.
      uint8_t v = sh ? uint8_t((s[sp / 8] << sh) | (s[sp / 8 + 1] >> (8 - sh))) : s[sp / 8];
      uint8_t* dp = d + (dx + i) / 8;
      switch (op) {
        case kOr: *dp |= v; break;
        case kAnd: *dp &= v; break;
        case kXor: *dp ^= v; break;
        case kXnor: *dp = uint8_t(~(*dp ^ v)); break;
        default: *dp = v; break;
      }
      i += 8;
    }
  }
  // The remaining pixels go one by one, so destination bits past count keep their values.
  for (; i < count; ++i) {
    uint32_t sp = sx + i, dp = dx + i;
    applyPixel(d + dp / 8, uint8_t(0x80 >> (dp & 7)), (s[sp / 8] >> (7 - (sp & 7))) & 1, op);
  }
}

}  // namespace

void Bitmap::combinePixels(const Bitmap* src, uint32_t x, uint32_t y, int op) {
  if (!src || !src->data) throwCorruptData();
  if (op > kReplace || !data) return;
  // Clip in signed 64-bit space; coordinates are two's complement.
  int64_t sx0 = int32_t(x), sy0 = int32_t(y);
  int64_t x0 = sx0 < 0 ? 0 : sx0, y0 = sy0 < 0 ? 0 : sy0;
  // An x of -3 with a source 10 wide gives x0 0 and x1 7 in a wide enough destination: seven
  // pixels, starting at source pixel 3.
  int64_t x1 = sx0 + src->width, y1 = sy0 + src->height;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t count = uint32_t(x1 - x0);
  for (int64_t yy = y0; yy < y1; ++yy) {
    combineRow(row(uint32_t(yy)), uint32_t(x0), src->row(uint32_t(yy - sy0)), uint32_t(x0 - sx0), count, op);
  }
}

void Bitmap::combine(const Bitmap* src, uint32_t x, uint32_t y, int op) {
  if (!src || !src->data) throwCorruptData();
  uint32_t xe = checkedAdd(x, src->width);
  uint32_t ye = checkedAdd(y, src->height);
  (void)xe;
  (void)ye;
  combinePixels(src, x, y, op);
}

// Throws when the rectangle leaves the bitmap and returns null when creation fails; the caller
// releases the result with releaseBitmap.
Bitmap* Bitmap::extract(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  if (checkedAdd(x, w) > width || checkedAdd(y, h) > height) throwCorruptData();
  int status = 0;
  Bitmap* out = newBitmap(w, h, 0, &status);
  if (!out) return nullptr;
  for (uint32_t r = 0; r < h; ++r) combineRow(out->row(r), 0, row(y + r), x, w, kReplace);
  return out;
}

void Bitmap::invert() {
  if (!block) return;
  size_t n = size_t(stride) * (2 + height);
  for (size_t i = 0; i < n; ++i) base[i] = uint8_t(~base[i]);
}

int Bitmap::compact() {
  uint32_t size;
  if (!safeMul32(height, bytesPerRow, &size)) return 3;
  auto* out = static_cast<uint8_t*>(jbig2::allocate(size ? size : 1));
  // Rows are copied before the old block goes and the layout fields change; width 100 shrinks from
  // stride 20 to 13.
  for (uint32_t y = 0; y < height; ++y) std::memcpy(out + size_t(y) * bytesPerRow, row(y), bytesPerRow);
  jbig2::release(block);
  stride = bytesPerRow;
  block = base = data = out;
  blockSize = size;
  guardRows = 0;
  rightMargin = 0;
  alignmentBytes = 0;
  return 0;
}

void Bitmap::releasePixels() {
  jbig2::release(block);
  block = base = data = nullptr;
}

void Bitmap::reset() {
  releasePixels();
  create(1, 1, 1);
}

Bitmap* newBitmap(uint32_t w, uint32_t h, uint8_t fill, int* status) {
  Bitmap* b = newRecord<Bitmap>();
  if (!b) {
    *status = 3;
    return nullptr;
  }
  int s = b->create(w, h, fill);
  if (s != 0) {
    releaseBitmap(b);
    *status = s;
    return nullptr;
  }
  *status = 0;
  return b;
}

void releaseBitmap(Bitmap* b) {
  if (!b) return;
  // Pixels go before the record that holds their pointer; block is passed, since base may have
  // been moved up from it.
  jbig2::release(b->block);
  jbig2::release(b);
}

}  // namespace jbig2
