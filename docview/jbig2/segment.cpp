/*
 * Parses segment headers and the data of page, stripe-end and table segments, and routes the other
 * types to their decoders. readHeader fills the common fields; if it leaves the length unknown,
 * scanUnknownLength finds it. The readers of segment data start over at dataStart through
 * freshReader, so dataStart and dataLength must be set before dispatch. dispatch records success
 * in decoded, which releaseSegment consults before freeing what the type built.
 */
#include "jbig2/segment.h"

#include "jbig2/memory.h"

namespace jbig2 {

bool isRegionType(uint32_t t) {
  switch (t) {
    case 4: case 6: case 7: case 20: case 22: case 23: case 36: case 38: case 39: case 40: case 42: case 43:
      return true;
    default:
      return false;
  }
}

Segment* createSegment(uint32_t type) {
  switch (type) {
    case 0: case 4: case 6: case 7: case 16: case 20: case 22: case 23: case 36: case 38: case 39:
    case 40: case 42: case 43: case 48: case 49: case 50: case 51: case 52: case 53: case 62:
      break;
    default:
      return nullptr;
  }
  // Zeroing matters: releaseSegment reads decoded and the pointers even if nothing was parsed.
  Segment* s = static_cast<Segment*>(allocateZeroed(1, sizeof(Segment)));
  if (s) s->type = uint8_t(type);
  return s;
}

int Segment::readHeader() {
  ByteReader& r = *reader;
  number = r.readUInt(4);
  uint8_t flags = r.readByte();
  type = flags & 0x3F;
  pageAssociationSize = (flags >> 6) & 1;
  deferredNonRetain = (flags >> 7) & 1;
  uint8_t b = r.readByte();
  uint32_t count = b >> 5;
  uint32_t retainBytes = 0;
  if (count == 5 || count == 6) return 7;
  if (count == 7) {
    count = (uint32_t(b & 0x1F) << 24) | r.readUInt(3);
    // One bit per referred segment plus one for this segment, rounded up to bytes: 7 references
    // need 1 byte, 8 need 2.
    retainBytes = (count + 8) / 8;
  }
  // The segment's own number sets the width of the numbers it refers to: segment 256 stores them
  // in 1 byte each, segment 257 in 2.
  uint32_t numberSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
  // The retention bytes and numbers must be in the data before anything
  // sized by the count is allocated.
  if (uint64_t(count) * numberSize + retainBytes > r.left()) throwDataError(-1);
  // Set before the allocations, because releaseHeader tests it to free whichever arrays were made.
  referredCount = count;
  if (count) {
    referredRetain = static_cast<uint8_t*>(allocateZeroed(count, 1));
    referredNumbers = static_cast<uint32_t*>(allocateZeroed(count, 4));
    resolved = static_cast<Segment**>(allocateZeroed(count, sizeof(Segment*)));
    if (!referredRetain || !referredNumbers || !resolved) return 3;
  }
  if (retainBytes == 0) {
    retain = b & 1;
    for (uint32_t i = 1; i <= count; ++i) referredRetain[i - 1] = (b >> i) & 1;
  } else {
    uint8_t cur = r.readByte();
    retain = cur & 1;
    for (uint32_t i = 1; i <= count; ++i) {
      // i = 8 moves on to the second byte, where it takes bit 0.
      if (i % 8 == 0) cur = r.readByte();
      referredRetain[i - 1] = (cur >> (i % 8)) & 1;
    }
  }
  for (uint32_t i = 0; i < count; ++i) referredNumbers[i] = r.readUInt(numberSize);
  pageAssociation = r.readUInt(pageAssociationSize ? 4 : 1);
  if (pageAssociation > 1) return 10;
  dataLength = r.readUInt(4);
  // Only type 38 may leave its length open as 0xFFFFFFFF; other lengths have to fit in the
  // remaining data.
  if (!(type == 38 && dataLength == 0xFFFFFFFFu) && dataLength > r.left()) return 10;
  return 0;
}

int Segment::scanUnknownLength() {
  if (type != 38 || dataLength != 0xFFFFFFFFu) return 8;
  ByteReader& r = *reader;
  lengthScanned = 1;
  dataStart = r.cursor;
  // Region information: four 4-byte fields and a flag byte.
  r.skip(17);
  uint8_t flags = r.readByte();
  uint8_t e0, e1;
  if (flags & 1) {
    e0 = 0x00;
    e1 = 0x00;
  } else {
    // Steps over the template coordinates, 8 bytes for template 0 and 2 otherwise, so that they
    // cannot be taken for the end marker.
    r.skip(((flags >> 1) & 3) == 0 ? 8 : 2);
    e0 = 0xFF;
    e1 = 0xAC;
  }
  int have = 0;
  uint8_t prev = 0;
  for (;;) {
    uint8_t c = r.readByte();
    // have stops the initial prev of 0 from pairing with a first data byte of 00, which would end
    // an MMR scan at once. prev advances by one byte each time, so FF FF AC is still matched.
    if (have && prev == e0 && c == e1) break;
    prev = c;
    have = 1;
  }
  scannedRows = r.readUInt(4);
  // Covers the end marker and the 4-byte row count behind it as well.
  dataLength = uint32_t(r.cursor - dataStart);
  return 0;
}

ByteReader& Segment::freshReader() {
  // Rewinds the segment's reader; the position it held before is lost.
  reader->init(dataStart, dataLength);
  return *reader;
}

int Segment::readRegionInfo() {
  ByteReader& r = freshReader();
  region.width = r.readUInt(4);
  region.height = r.readUInt(4);
  region.x = r.readUInt(4);
  region.y = r.readUInt(4);
  uint8_t flags = r.readByte();
  // Values 5 to 7 leave externalOp as it was, which is 0 in a new record.
  if ((flags & 7) <= 4) region.externalOp = flags & 7;
  region.colorExtension = (flags >> 3) & 1;
  releaseBitmap(region.bitmap);
  // Cleared before the next allocation, so that an error raised there leaves no pointer to the
  // released bitmap.
  region.bitmap = nullptr;
  int status = 0;
  region.bitmap = newBitmap(region.width, region.height, region.colorExtension, &status);
  return region.bitmap ? 0 : status;
}

int Segment::readPageInfo() {
  ByteReader& r = freshReader();
  page.width = r.readUInt(4);
  page.height = r.readUInt(4);
  page.xres = r.readUInt(4);
  page.yres = r.readUInt(4);
  uint8_t f = r.readByte();
  page.eventuallyLossless = f & 1;
  page.mightRefine = (f >> 1) & 1;
  page.defaultPixel = (f >> 2) & 1;
  page.defaultOp = (f >> 3) & 3;
  page.auxBuffers = (f >> 5) & 1;
  page.opOverridden = (f >> 6) & 1;
  page.coloured = (f >> 7) & 1;
  uint16_t s = uint16_t(r.readUInt(2));
  page.maxStripe = s & 0x7FFF;
  page.striped = s >> 15;
  // A height of 0xFFFFFFFF means unknown and is accepted only for a striped page.
  if (page.height == 0xFFFFFFFFu && !page.striped) return 12;
  return 0;
}

int Segment::readTables() {
  ByteReader& r = freshReader();
  uint8_t flags = r.readByte();
  int htoob = flags & 1;
  // Flags 0x42 give 2-bit prefix lengths and 5-bit range lengths.
  uint32_t htps = ((flags >> 1) & 7) + 1;
  uint32_t htrs = ((flags >> 4) & 7) + 1;
  int32_t htlow = r.readInt32();
  int32_t hthigh = r.readInt32();
  r.bitPosition = 8;
  const uint8_t* linesStart = r.cursor;
  // First pass: count the lines. Each line spends at least one bit of data,
  // so the count is bounded by the data.
  uint32_t count = 0;
  int64_t cur = htlow;
  // Each line covers 2^rangeLen values. With htlow 0, hthigh 20 and range lengths 3, 3, 2, cur
  // goes 8, 16, 20 and count is 3. cur has 64 bits because a step can be 2^31.
  while (cur < hthigh) {
    r.readBits(htps);
    uint32_t rangeLen = r.readBits(htrs);
    if (rangeLen < 32) cur += int64_t(1) << rangeLen;
    ++count;
  }
  // Two extra lines cover the values below htlow and those from hthigh up; a third is the
  // out-of-band line, if flagged.
  uint32_t lines = count + 2 + uint32_t(htoob);
  auto* pl = static_cast<uint8_t*>(allocateZeroed(lines, 1));
  auto* rl = static_cast<uint8_t*>(allocateZeroed(lines, 1));
  auto* lo = static_cast<int32_t*>(allocateZeroed(lines, 4));
  if (!pl || !rl || !lo) return 3;
  r.cursor = linesStart;
  r.bitPosition = 8;
  cur = htlow;
  for (uint32_t i = 0; i < count; ++i) {
    pl[i] = uint8_t(r.readBits(htps));
    rl[i] = uint8_t(r.readBits(htrs));
    lo[i] = int32_t(cur);
    if (rl[i] < 32) cur += int64_t(1) << rl[i];
  }
  pl[count] = uint8_t(r.readBits(htps));
  rl[count] = 32;
  // Unsigned arithmetic, because htlow - 1 would overflow for the smallest int32_t.
  lo[count] = int32_t(uint32_t(htlow) - 1);
  pl[count + 1] = uint8_t(r.readBits(htps));
  rl[count + 1] = 32;
  lo[count + 1] = hthigh;
  if (htoob) {
    pl[count + 2] = uint8_t(r.readBits(htps));
    rl[count + 2] = 0;
  }
  table = HuffmanTable::build(pl, rl, lo, htlow, hthigh, htoob, lines);
  release(pl);
  release(rl);
  release(lo);
  return 0;
}

void Segment::releaseTables() {
  HuffmanTable::destroy(table);
  table = nullptr;
}

void Segment::combineIntoPage() {
  Bitmap* bm = region.bitmap;
  if (bm && region.page && region.pageInfo) {
    const PagePart& pi = region.pageInfo->page;
    // Unless the page allows overriding, the region's own operator is ignored.
    int op = pi.opOverridden ? region.externalOp : pi.defaultOp;
    region.page->combine(bm, region.x, region.y, op);
  }
  releaseBitmap(bm);
  // Without this, releaseSegment would release the same bitmap again.
  region.bitmap = nullptr;
}

void Segment::releaseHeader() {
  if (referredCount) {
    release(referredRetain);
    release(referredNumbers);
    release(resolved);
  }
  referredRetain = nullptr;
  referredNumbers = nullptr;
  resolved = nullptr;
}

int Segment::dispatch() {
  int result = 0;
  switch (type) {
    case 0: result = decodeSymbolDictionary(); break;
    case 4: case 6: case 7: result = decodeTextRegion(); break;
    case 16: result = decodePatternDictionary(); break;
    case 20: case 22: case 23: result = decodeHalftoneRegion(); break;
    case 36: case 38: case 39: result = decodeGenericRegion(); break;
    case 40: case 42: case 43: result = decodeRefinementRegion(); break;
    case 48: result = readPageInfo(); break;
    case 50: endRow = freshReader().readUInt(4); break;
    case 53: result = readTables(); break;
    default: break;
  }
  // Types that have no case, such as 49, count as decoded too. After an error code or a raised
  // error the mark is not set.
  if (result == 0) decoded = 1;
  return result;
}

void releaseSegment(Segment* s) {
  if (!s) return;
  // After a failed decode the family fields are left alone; blocks still listed are freed with the
  // scope.
  if (s->decoded) {
    switch (s->type) {
      case 0: s->releaseSymbolDictionary(); break;
      case 16:
        if (s->pattern.dict) {
          s->pattern.dict->release();
          release(s->pattern.dict);
          s->pattern.dict = nullptr;
        }
        break;
      case 53: s->releaseTables(); break;
      default: break;
    }
  }
  // A kept (or half-decoded) region bitmap goes with the segment.
  releaseBitmap(s->region.bitmap);
  s->region.bitmap = nullptr;
  s->releaseHeader();
  // Must come last, since the steps above read their pointers from the record.
  release(s);
}

}  // namespace jbig2
