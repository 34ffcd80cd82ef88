/*
 * Decodes a one-page JBIG2 stream, with optional global segments, into a packed bitmap.
 * decodeImage drives a Decoder: parse reads the segment headers, links references, counts which
 * segments are needed and moves the stream's segments into a page record; decodeSegments then
 * decodes the needed globals and after them the page in stream order. Inner steps return nonzero
 * codes or raise data errors, and DecoderGuard cleans up either way. The file walkers at the end
 * use none of this state: they step over headers to find byte ranges.
 */
#include "jbig2/decoder.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "jbig2/huffman.h"
#include "jbig2/jbig2.h"
#include "jbig2/memory.h"

namespace jbig2 {

namespace {

const uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
const char kEndText[] = "\r\nendstream\r";
constexpr uint32_t kEndTextLength = 12;

// Segment numbers sorted with their list index, so that the first segment of
// a number is found without scanning the list.
struct NumberIndex {
  // Number in the high 32 bits, list index in the low 32: number 5 at index 2 is
  // 0x0000000500000002. Sorting therefore orders by number and, among duplicates, by index.
  uint64_t* keys = nullptr;
  uint32_t count = 0;

  int build(Segment* const* segs, uint32_t n) {
    count = n;
    keys = static_cast<uint64_t*>(allocateZeroed(n ? n : 1, 8));
    if (!keys) return 3;
    for (uint32_t i = 0; i < n; ++i) keys[i] = (uint64_t(segs[i]->number) << 32) | i;
    std::sort(keys, keys + n);
    return 0;
  }
  // The smallest list index of a segment with that number, or -1.
  int64_t first(uint32_t number) const {
    // The probe carries index 0, so the search lands on the lowest index of a repeated number.
    const uint64_t* p = std::lower_bound(keys, keys + count, uint64_t(number) << 32);
    if (p == keys + count || uint32_t(*p >> 32) != number) return -1;
    return int64_t(*p & 0xFFFFFFFFu);
  }
  void release() { jbig2::release(keys); }
};

bool needsMarking(uint32_t type) { return isRegionType(type) || type == 62; }

}  // namespace

// On failure the list is unchanged and the caller still owns the segment. With the default step
// the capacity runs 10, 20, 30, 45.
int SegmentList::append(Segment* s) {
  if (count >= capacity) {
    // Grows by at least the step and by half, so long lists stay linear.
    uint32_t grow = std::max(step, capacity / 2);
    if (capacity > 0x3FFFFFFF - grow) return 3;
    auto* items2 = static_cast<Segment**>(allocateZeroed(capacity + grow, sizeof(Segment*)));
    if (!items2) return 3;
    if (count) std::memcpy(items2, items, sizeof(Segment*) * count);
    release(items);
    items = items2;
    capacity += grow;
  }
  items[count++] = s;
  return 0;
}

void Decoder::init(const uint8_t* g, uint32_t gl, const uint8_t* d, uint32_t dl, uint8_t r, Segment** reused,
                   uint32_t reusedCount) {
  StandardTables::acquire();
  pages = nullptr;
  reuse = r == 1;
  globals = reuse ? reused : nullptr;
  globalCount = reuse ? reusedCount : 0;
  globalsData = g;
  globalsLength = gl;
  data = d;
  dataLength = dl;
}

// On an error the segments already appended stay in the list; the one in work is released when a
// code is returned.
int Decoder::parseSegments(ByteReader& r, SegmentList& list, bool endText) {
  for (;;) {
    uint32_t left = r.left();
    if (left == 0) return 0;
    if (endText) {
      // The full marker ends the list, whatever follows it. A shorter rest that matches the
      // marker's beginning counts as cut off and raises a data error.
      if (left >= kEndTextLength && std::memcmp(r.cursor, kEndText, kEndTextLength) == 0) return 0;
      if (left < kEndTextLength && std::memcmp(r.cursor, kEndText, left) == 0) throwDataError(-1);
    }
    if (left < 5) throwDataError(-1);
    // The type is the low six bits of the fifth header byte, after the 4-byte number. It is peeked
    // because the record must exist before readHeader consumes the header.
    Segment* s = createSegment(r.peekByte(4) & 0x3F);
    if (!s) return 3;
    s->reader = &r;
    int result = s->readHeader();
    if (result != 0) {
      releaseSegment(s);
      return result;
    }
    s->dataStart = r.cursor;
    if (s->type == 38 && s->dataLength == 0xFFFFFFFFu) {
      result = s->scanUnknownLength();
      if (result != 0) {
        releaseSegment(s);
        return result;
      }
    } else {
      if (s->dataLength > r.left()) {
        releaseSegment(s);
        return 10;
      }
      r.cursor += s->dataLength;
    }
    if (list.append(s) != 0) {
      releaseSegment(s);
      return 3;
    }
  }
}

// Turns referred segment numbers into pointers and counts the stream's segments in pages[0].fill,
// so pages must be allocated first. Returns 5 when a reference has no target. Reused globals keep
// the links they already have.
int Decoder::resolve() {
  // Global segments refer only to earlier global segments.
  NumberIndex gi;
  if (gi.build(globals, globalCount) != 0) return 3;
  if (!reuse) {
    for (uint32_t i = 0; i < globalCount; ++i) {
      Segment* s = globals[i];
      if (s->pageAssociation != 0) return 15;
      s->resolvedCount = 0;
      for (uint32_t k = 0; k < s->referredCount; ++k) {
        int64_t j = gi.first(s->referredNumbers[k]);
        // A target must come earlier in the list. That rules out self-references and cycles, and
        // lets decodeSegments work in list order.
        if (j < 0 || uint32_t(j) >= i) return 5;
        if (s->resolvedCount < s->referredCount) s->resolved[s->resolvedCount++] = globals[j];
      }
    }
  }
  NumberIndex si;
  if (si.build(stream.items, stream.count) != 0) return 3;
  for (uint32_t i = 0; i < stream.count; ++i) {
    Segment* s = stream.items[i];
    if (s->pageAssociation == 0) return 15;
    ++pages[0].fill;
    s->resolvedCount = 0;
    for (uint32_t k = 0; k < s->referredCount; ++k) {
      uint32_t number = s->referredNumbers[k];
      int64_t j = si.first(number);
      Segment* found = nullptr;
      // An earlier stream segment wins over a global with the same number. A number first seen at
      // index 5, named by the segment at index 3, is looked up in the globals instead.
      if (j >= 0 && uint32_t(j) < i) {
        found = stream.items[j];
      } else {
        int64_t g = gi.first(number);
        if (g < 0) return 5;
        found = globals[g];
      }
      if (s->resolvedCount < s->referredCount) s->resolved[s->resolvedCount++] = found;
    }
  }
  gi.release();
  si.release();
  return 0;
}

int Decoder::markNeeded() {
  // Each referred segment is visited once, however many paths lead to it;
  // its needed count tells how many references were found.
  uint32_t total = stream.count + globalCount;
  auto** work = static_cast<Segment**>(allocateZeroed(total ? total : 1, sizeof(Segment*)));
  if (!work) return 3;
  uint32_t top = 0;
  auto visit = [&](Segment* s) {
    for (uint32_t k = 0; k < s->resolvedCount; ++k) {
      Segment* t = s->resolved[k];
      // A segment is pushed when its count leaves 0, so at most once, and total slots are enough.
      // This depends on counts starting at 0, which is why destroy resets those of the globals.
      if (t->neededCount++ == 0 && top < total) work[top++] = t;
    }
  };
  for (uint32_t i = 0; i < stream.count; ++i) {
    if (!needsMarking(stream.items[i]->type)) continue;
    visit(stream.items[i]);
    while (top > 0) visit(work[--top]);
  }
  release(work);
  return 0;
}

// Order matters: both inputs are read, then pages is allocated, then resolve sets the links that
// markNeeded follows. Returns 0 with the stream's segments owned by pages[0], or a code with them
// released.
int Decoder::parse() {
  globalsReader.init(globalsData, globalsLength);
  streamReader.init(data, dataLength);
  ByteReader& r = streamReader;
  int result = 0;
  pageCountGiven = false;
  if (r.left() >= 5 && std::memcmp(r.cursor, kFileId, 5) == 0) {
    if (r.left() < 8 || std::memcmp(r.cursor, kFileId, 8) != 0) return 4;
    r.cursor += 8;
    uint8_t flags = r.readByte();
    if ((flags & 1) == 0) {
      randomAccess = 1;
      return 15;
    }
    // Bit 1 clear means a 4-byte page count follows. With the bit set, or without a file header,
    // the segments of type 48 are counted further down.
    if ((flags & 2) == 0) {
      pageCount = r.readUInt(4);
      pageCountGiven = true;
      if (pageCount != 1) return 15;
    }
  }
  result = parseSegments(r, stream, true);
  if (result == 0 && !reuse) {
    SegmentList g;
    result = parseSegments(globalsReader, g, false);
    globals = g.items;
    globalCount = g.count;
  }
  if (result == 0 && !pageCountGiven) {
    pageCount = 0;
    for (uint32_t i = 0; i < stream.count; ++i)
      if (stream.items[i]->type == 48) ++pageCount;
    if (pageCount != 1) result = 10;
  }
  if (result == 0) {
    pages = static_cast<PageRecord*>(allocateZeroed(1, sizeof(PageRecord)));
    if (!pages) result = 3;
  }
  if (result == 0) result = resolve();
  if (result == 0) result = markNeeded();
  if (result == 0) {
    PageRecord& p = pages[0];
    p.capacity = p.fill;
    p.segments = static_cast<Segment**>(allocateZeroed(p.capacity ? p.capacity : 1, sizeof(Segment*)));
    if (!p.segments) {
      result = 3;
    } else {
      if (stream.count > p.capacity) throwDataError(-1);
      std::memcpy(p.segments, stream.items, sizeof(Segment*) * stream.count);
      // The page record owns the segments from here; the list gives up its array, so they have a
      // single owner.
      release(stream.items);
      stream = SegmentList();
    }
  }
  if (result != 0) {
    for (uint32_t i = 0; i < stream.count; ++i) releaseSegment(stream.items[i]);
    release(stream.items);
    stream = SegmentList();
    if (!reuse) {
      globals = nullptr;
      globalCount = 0;
    }
  }
  return result;
}

// Globals come first because page segments may refer to them. Those that marking did not reach are
// skipped, as are those already decoded.
int Decoder::decodeSegments() {
  if (globalCount) {
    auto* passReader = newRecord<ByteReader>();
    if (!passReader) return 3;
    for (uint32_t i = 0; i < globalCount; ++i) {
      Segment* s = globals[i];
      if (s->neededCount == 0 || s->decoded) continue;
      // The reader stored while parsing is a field of that call's Decoder, which is gone when
      // globals are reused, so it is replaced before dispatch.
      s->reader = passReader;
      int result = s->dispatch();
      if (result != 0) return result;
    }
  }
  for (uint32_t i = 0; i < pageCount && pages; ++i) {
    int result = decodePage(&pages[i]);
    if (result != 0) return result;
  }
  return 0;
}

int Decoder::decodePage(PageRecord* page) {
  Segment* info = nullptr;
  for (uint32_t i = 0; i < page->capacity && !info; ++i)
    if (page->segments[i]->type == 48) info = page->segments[i];
  if (!info) return 15;
  page->pageInfo = info;
  int result = info->readPageInfo();
  if (result != 0) return result;
  info->decoded = 1;
  uint32_t height = info->page.height;
  // The height is unknown, so the last end-of-stripe segment supplies it: a last row of 1199 gives
  // 1200 rows. An endRow of 0xFFFFFFFF is refused since adding 1 would wrap to 0.
  if (height == 0xFFFFFFFFu) {
    Segment* last = nullptr;
    for (uint32_t i = 0; i < page->capacity; ++i)
      if (page->segments[i]->type == 50) last = page->segments[i];
    if (!last) return 15;
    last->endRow = last->freshReader().readUInt(4);
    last->decoded = 1;
    if (last->endRow == 0xFFFFFFFFu) return 3;
    height = last->endRow + 1;
  }
  int status = 0;
  page->bitmap = newBitmap(info->page.width, height, info->page.defaultPixel, &status);
  if (!page->bitmap) return status ? status : 3;
  for (uint32_t i = 0; i < page->capacity; ++i) {
    Segment* s = page->segments[i];
    if (s == info) continue;
    if (isRegionType(s->type)) {
      s->region.page = page->bitmap;
      s->region.pageInfo = info;
    }
    result = s->dispatch();
    if (result != 0) return result;
  }
  return 0;
}

void Decoder::releasePage(PageRecord* page) {
  for (uint32_t i = 0; i < page->capacity; ++i) releaseSegment(page->segments[i]);
  release(page->segments);
  page->segments = nullptr;
  page->capacity = 0;
  releaseBitmap(page->bitmap);
  page->bitmap = nullptr;
}

void Decoder::destroy() {
  if (pages) {
    for (uint32_t i = 0; i < 1; ++i) releasePage(&pages[i]);
    release(pages);
    pages = nullptr;
  }
  StandardTables::release();
  for (uint32_t i = 0; i < globalCount; ++i) globals[i]->neededCount = 0;
}

namespace {

// Ends a decode on every path: the page records go, the standard tables are
// given back and the globals' needed counts are reset for the next call.
class DecoderGuard {
 public:
  explicit DecoderGuard(Decoder* d) : d_(d) {}
  ~DecoderGuard() {
    if (!d_) return;
    if (std::uncaught_exceptions() == 0) {
      d_->destroy();
    } else {
      // The scope owner frees the blocks; only the global state is restored.
      StandardTables::release();
      for (uint32_t i = 0; i < d_->globalCount; ++i) d_->globals[i]->neededCount = 0;
    }
    release(d_);
  }
  DecoderGuard(const DecoderGuard&) = delete;
  DecoderGuard& operator=(const DecoderGuard&) = delete;

 private:
  Decoder* d_;
};

}  // namespace

// Returns 0 or -1; data errors leave as exceptions. The out parameters are written on success
// alone. Unless reuseGlobals is 1, the caller receives the parsed global list and must release it.
int decodeImage(const uint8_t* globalsData, uint32_t globalsLength, const uint8_t* data, uint32_t dataLength,
                uint8_t reuseGlobals, Segment*** globalSegments, uint32_t* globalCount, uint8_t** outBits,
                uint32_t* outWidth, uint32_t* outHeight) {
  if (!data || dataLength <= 9 || !globalSegments || !globalCount || !outBits || !outWidth || !outHeight)
    return -1;
  if (!globalsData) globalsLength = 0;
  Decoder* d = newRecord<Decoder>();
  if (!d) return -1;
  d->init(globalsData, globalsLength, data, dataLength, reuseGlobals,
          reuseGlobals == 1 ? *globalSegments : nullptr, reuseGlobals == 1 ? *globalCount : 0);
  // Built after init, because its destructor gives back the tables that init acquired.
  DecoderGuard guard(d);
  if (d->parse() != 0) return -1;
  if (d->decodeSegments() != 0) return -1;
  Bitmap* page = nullptr;
  for (uint32_t i = 0; i < d->pageCount && !page; ++i)
    if (d->pages[i].bitmap) page = d->pages[i].bitmap;
  if (!page) return -1;
  page->invert();
  uint32_t bytes;
  if (!safeMul32(page->bytesPerRow, page->height, &bytes) || bytes > 0x7FFFFFFFu) return -1;
  if (page->compact() != 0) return -1;
  if (reuseGlobals != 1) {
    *globalSegments = d->globals;
    *globalCount = d->globalCount;
  }
  *outBits = page->block;
  *outWidth = page->width;
  *outHeight = page->height;
  // The guard releases the page bitmap on return, so the block must leave the record before that.
  page->block = page->base = page->data = nullptr;  // now the caller's
  return 0;
}

// Null means failure. The globals are released at once and the caller owns the pixels. The byte
// count follows the compacted rows: width 10 and height 3 give 2 bytes a row, 6 in total.
uint8_t* decodeImagePacked(const uint8_t* globals, uint32_t globalsLength, const uint8_t* data, uint32_t dataLength,
                           uint32_t* outWidth, uint32_t* outHeight, uint32_t* outByteCount) {
  if (!outWidth || !outHeight || !outByteCount) return nullptr;
  *outWidth = *outHeight = *outByteCount = 0;
  Segment** segs = nullptr;
  uint32_t count = 0;
  uint8_t* bits = nullptr;
  uint32_t w = 0, h = 0;
  if (decodeImage(globals, globalsLength, data, dataLength, 0, &segs, &count, &bits, &w, &h) != 0) return nullptr;
  releaseGlobalSegments(segs, count);
  *outWidth = w;
  *outHeight = h;
  *outByteCount = h * ((w + 7) / 8);
  return bits;
}

void releaseGlobalSegments(Segment** segments, uint32_t count) {
  if (!segments) return;
  for (uint32_t i = 0; i < count; ++i) releaseSegment(segments[i]);
  release(segments);
}

namespace {

// Reads one segment header for the file walkers: its page association and
// data length, leaving the cursor after the header. false when it cannot be
// read.
bool walkHeader(ByteReader& r, uint32_t* page, uint32_t* length, uint8_t* type) {
  // The smallest header has 11 bytes: number 4, flags 1, reference count 1, page 1, data length 4.
  if (r.left() < 11) return false;
  uint32_t number = r.readUInt(4);
  uint8_t flags = r.readByte();
  *type = flags & 0x3F;
  uint8_t b = r.readByte();
  uint32_t count = b >> 5;
  uint32_t retainBytes = 0;
  if (count == 5 || count == 6) return false;
  // The value 7 marks the long form: a 29-bit count, then one retain bit per reference plus one
  // more, in whole bytes. A count of 8 needs 9 bits, so 2 bytes.
  if (count == 7) {
    if (r.left() < 3) return false;
    count = (uint32_t(b & 0x1F) << 24) | r.readUInt(3);
    retainBytes = (count + 8) / 8;
  }
  uint32_t size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
  uint64_t need = uint64_t(count) * size + retainBytes + ((flags & 0x40) ? 4 : 1) + 4;
  if (need > r.left()) return false;
  r.cursor += retainBytes + size_t(count) * size;
  *page = r.readUInt((flags & 0x40) ? 4 : 1);
  *length = r.readUInt(4);
  return true;
}

// Returns -1 for no file, -2 for a missing identifier, -3 for a cut header. Flag bit 1 clear means
// a page count follows, hence 13 bytes instead of 9.
int checkFile(const uint8_t* file, uint32_t size, uint32_t* headerLength) {
  if (!file) return -1;
  if (size < 9 || std::memcmp(file, kFileId, 8) != 0) return -2;
  *headerLength = (file[8] & 2) ? 9 : 13;
  if (size < *headerLength) return -3;
  return 0;
}

// Skips the data of a segment whose header was just read.
bool skipData(ByteReader& r, uint8_t type, uint32_t length) {
  if (type == 38 && length == 0xFFFFFFFFu) {
    // The header gives no length here, so a temporary record on the same reader runs the scan that
    // finds the end.
    Segment s{};
    s.type = 38;
    s.dataLength = length;
    s.reader = &r;
    return s.scanUnknownLength() == 0;
  }
  if (length > r.left()) return false;
  r.cursor += length;
  return true;
}

}  // namespace

// Walks the headers up to the first segment with a nonzero page. Its offset after the file header
// is the globals' length: file offset 113 with a 13-byte header gives 100. A file without such a
// segment returns -3.
int findGlobalSegmentsEnd(const uint8_t* file, uint32_t size, uint32_t* headerLength, uint32_t* globalsLength) {
  uint32_t hl = 0;
  int c = checkFile(file, size, &hl);
  if (c != 0) return c;
  if (headerLength) *headerLength = hl;
  ByteReader r;
  r.init(file + hl, size - hl);
  try {
    while (r.left() > 0) {
      const uint8_t* start = r.cursor;
      uint32_t page, length;
      uint8_t type;
      if (!walkHeader(r, &page, &length, &type)) return -3;
      if (page != 0) {
        if (globalsLength) *globalsLength = uint32_t(start - (file + hl));
        return 0;
      }
      if (!skipData(r, type, length)) return -3;
    }
  } catch (const lumora::error&) {
    return -3;
  }
  return -3;
}

int findPageSegments(const uint8_t* file, uint32_t size, uint32_t page, uint32_t* start, uint32_t* length) {
  uint32_t hl = 0;
  int c = checkFile(file, size, &hl);
  if (c != 0) return c;
  ByteReader r;
  r.init(file + hl, size - hl);
  try {
    const uint8_t* first = nullptr;
    while (r.left() > 0) {
      const uint8_t* at = r.cursor;
      uint32_t p, len;
      uint8_t type;
      if (!walkHeader(r, &p, &len, &type)) return first ? -4 : -3;
      // Pages are expected in ascending order. If the wanted one is absent, a later one sets the
      // start and the next test ends the walk with length 0, as when asking for 2 among pages 1
      // and 3.
      if (!first && p >= page) first = at;
      if (first && p != page) {
        // walkHeader has passed this header, so the cursor goes back for the length to exclude it.
        r.cursor = at;
        break;
      }
      if (!skipData(r, type, len)) return first ? -4 : -3;
    }
    if (!first) return -3;
    if (start) *start = uint32_t(first - file);
    if (length) *length = uint32_t(r.cursor - first);
    return 0;
  } catch (const lumora::error&) {
    return -3;
  }
}

}  // namespace jbig2
