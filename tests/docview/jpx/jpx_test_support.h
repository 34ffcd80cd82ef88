// Test support for the JPEG 2000 decoder: a plain-heap memory table (with an
// optional allocation limit), in-memory client streams, and a one-call
// decode of every tile into interleaved rows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpx/JP2KGeometry.h"
#include "jpx/JP2KLib.h"

namespace jpxtest {

// The payload is a separate block, so a handle takes two allocations and two frees.
struct HeapHandle {
  uint8_t tag[16];  // first byte belongs to the library
  void* data;
};

// Returns a reference to a static inside an inline function, so each source file that includes the
// header shares one limit, and LimitGuard can set it.
inline size_t& AllocLimit() {
  static size_t limit = 0;  // 0: none
  return limit;
}

// The limit applies to each request, not to a running total. Refusal looks the same as a failed
// malloc.
inline void* HAlloc(uint32_t n) {
  if (AllocLimit() && n > AllocLimit()) return nullptr;
  return std::malloc(n);
}
inline void HFree(void* p) { std::free(p); }
// memmove also copes with overlapping ranges.
inline void HCopy(void* d, const void* s, uint32_t n) { std::memmove(d, s, n); }
inline void HSet(void* p, int v, uint32_t n) { std::memset(p, v, n); }
// Makes the zeroed handle first and then its payload. If the payload fails, the handle is freed
// again, so the caller gets either both or null.
inline void* HNewHandle(uint32_t n, uintptr_t) {
  if (AllocLimit() && n > AllocLimit()) return nullptr;
  HeapHandle* h = static_cast<HeapHandle*>(std::calloc(1, sizeof(HeapHandle)));
  if (!h) return nullptr;
  h->data = std::malloc(n);
  if (!h->data) {
    std::free(h);
    return nullptr;
  }
  return h;
}
// Payloads never move, so locking just returns the pointer and unlocking has nothing to undo.
inline void* HLock(void* h, uintptr_t, JP2KMemObjEx*) { return static_cast<HeapHandle*>(h)->data; }
inline void HUnlock(void*, uintptr_t, JP2KMemObjEx*) {}
inline void HDispose(void* h, uintptr_t, JP2KMemObjEx*) {
  // The payload goes first, since its address is stored in the handle.
  std::free(static_cast<HeapHandle*>(h)->data);
  std::free(h);
}

// Entries are positional and must keep the order of the JP2KMemObjEx fields. The table is static
// because the library is given a pointer to it.
inline JP2KMemObjEx* HeapTable() {
  static JP2KMemObjEx t = {HNewHandle, HLock, HUnlock, HDispose, HAlloc, HFree, HCopy, HSet};
  return &t;
}

inline void InstallHeap() { JP2KLibInitEx(HeapTable()); }

// A byte vector read through the client stream procedures.
struct MemStream {
  std::vector<uint8_t> bytes;
  bool seekable = true;
  // May lie beyond the end after a seek; MRead then returns 0.
  int64_t pos = 0;
  int opens = 0;
};

// The handle is the MemStream itself, so there is one position per stream and opening it again
// rewinds it.
inline void* MOpen(void* base, int32_t) {
  MemStream* s = static_cast<MemStream*>(base);
  s->pos = 0;
  ++s->opens;
  return s;
}
// Nothing to release, as the test that made the MemStream owns it.
inline int32_t MClose(void*) { return 0; }
// Gives at most what is left: with 10 bytes remaining a request for 16 returns 10, and the next
// returns 0.
inline int32_t MRead(void* h, uint8_t* d, int32_t n) {
  MemStream* s = static_cast<MemStream*>(h);
  // Signed 64-bit, so a position past the end makes this negative instead of wrapping to a huge
  // count.
  int64_t left = static_cast<int64_t>(s->bytes.size()) - s->pos;
  if (left <= 0 || n <= 0) return 0;
  int32_t k = static_cast<int32_t>(left < n ? left : n);
  std::memcpy(d, s->bytes.data() + s->pos, static_cast<size_t>(k));
  s->pos += k;
  return k;
}
inline int32_t MWrite(void*, const uint8_t*, int32_t) { return -1; }
// Origin 0 counts from the current position, 1 from the start and other values from the end,
// unlike the numbering of fseek. For 100 bytes, origin 2 with offset -4 goes to 96. A target
// before the start returns -1 and leaves the position alone.
inline int64_t MSeek(void* h, int32_t origin, int32_t off) {
  MemStream* s = static_cast<MemStream*>(h);
  int64_t base = origin == 0 ? s->pos : origin == 1 ? 0 : static_cast<int64_t>(s->bytes.size());
  int64_t t = base + off;
  if (t < 0) return -1;
  s->pos = t;
  return t;
}
inline int64_t MTell(void* h) { return static_cast<MemStream*>(h)->pos; }
// Clearing the flag makes the library treat the stream as forward-only, which is how tests reach
// its other reading path.
inline int32_t MSeekable(void* b) { return static_cast<MemStream*>(b)->seekable ? 1 : 0; }
inline int32_t MReadable(void*) { return 1; }
inline int32_t MWritable(void*) { return 0; }

// Positional as well: the order must match the fields of JP2KStreamProcsEx.
inline JP2KStreamProcsEx* MemProcs() {
  static JP2KStreamProcsEx p = {MOpen, MClose, MRead, MWrite, MSeek, MTell, MSeekable, MReadable, MWritable};
  return &p;
}

// samples holds width * height * channels * bytesPerSample bytes once a tile has been pasted. It
// stays empty when set-up fails, and if a later tile fails the earlier ones remain in it, so check
// code first.
struct Decoded {
  int32_t code = 0;
  int32_t width = 0, height = 0, channels = 0, bytesPerSample = 1;
  std::vector<uint8_t> samples;  // interleaved rows of the whole image
};

// Opens the bytes and decodes every tile at `reduce` levels below full
// resolution into one interleaved image of `depth` (8 or 16) bits.
inline Decoded DecodeAll(const std::vector<uint8_t>& bytes, int32_t reduce = 0, int32_t depth = 8,
                  bool seekable = true);


// A file that cannot be opened gives an empty vector, which callers use to skip a test.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Decoded DecodeAll(const std::vector<uint8_t>& bytes, int32_t reduce, int32_t depth, bool seekable) {
  // Installs the plain heap only if no memory table is set yet, so a table chosen by the test
  // stays in place.
  if (!JP2KGetMemObjEx()) InstallHeap();
  Decoded out;
  MemStream stream;
  stream.bytes = bytes;
  stream.seekable = seekable;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  out.code = JP2KImageInitDecoderEx(image, &stream, MemProcs(), opt, nullptr);
  if (out.code == 0) {
    JP2KImageGeometry* g = JP2KImageGetGeometryParams(image);
    const int32_t levels = JP2KImageGetMaxRes(image);
    const int32_t res = levels - reduce;
    JP2KRect full{g->XOsiz, g->YOsiz, g->Xsiz, g->Ysiz};
    // A negative reduce counts as 0 for the rectangles but is still passed on in res, so a
    // resolution that is too high reaches the decoder and is judged there.
    JP2KRect img = JP2KReduceRect(full, reduce > 0 ? reduce : 0);
    out.width = img.Width();
    out.height = img.Height();
    out.bytesPerSample = depth / 8;
    JP2KImageData* data = JP2KImageDataCreate();
    for (int32_t t = 0; t < JP2KImageGetNumTiles(image) && out.code == 0; ++t) {
      out.code = JP2KImageDecodeTileInterleaved(image, t, res, depth, depth == 8 ? 255 : 65535, 0, data);
      if (out.code) break;
      int32_t col = t % g->tilesAcross, row = t / g->tilesAcross;
      JP2KRect tr = JP2KReduceRect(g->TileRect(col, row), reduce > 0 ? reduce : 0);
      if (tr.Empty()) continue;
      int32_t w = JP2KImageDataGetWidth(data), h = JP2KImageDataGetHeight(data);
      const uint8_t* buf = static_cast<const uint8_t*>(JP2KImageDataGetImageBuffer(data));
      int32_t ch = w > 0 ? 0 : 0;
      // Sized at the first tile that has samples. The channel count is the smaller of components
      // and colour channels, and it stays fixed for the tiles that follow.
      if (out.channels == 0) {
        out.channels = std::min(JP2KImageGetNumComponents(image), JP2KImageGetNumColorChannels(image));
        out.samples.assign(static_cast<size_t>(out.width) * out.height * out.channels * out.bytesPerSample, 0);
      }
      ch = out.channels;
      const size_t px = static_cast<size_t>(ch) * out.bytesPerSample;
      // Rows and columns are limited both by what the decoder returned and by the tile's
      // rectangle, so a size mismatch cannot write outside the tile's area.
      for (int32_t y = 0; y < h && y < tr.Height(); ++y) {
        std::memcpy(out.samples.data() + ((static_cast<size_t>(tr.y0 - img.y0 + y) * out.width) + (tr.x0 - img.x0)) * px,
                    buf + static_cast<size_t>(y) * w * px, static_cast<size_t>(std::min(w, tr.Width())) * px);
      }
      JP2KImageDataFreeImageBuffer(data);
    }
    JP2KImageDataDestroy(data);
  }
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
  return out;
}


}  // namespace jpxtest
