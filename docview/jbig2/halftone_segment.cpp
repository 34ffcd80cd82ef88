// Pattern dictionary (type 16) and halftone region (types 20, 22, 23)
// segments.
#include "jbig2/arith_decoder.h"
#include "jbig2/generic.h"
#include "jbig2/memory.h"
#include "jbig2/mmr.h"
#include "jbig2/segment.h"

namespace jbig2 {

int Segment::readPatternDictionary() {
  ByteReader& r = freshReader();
  uint8_t flags = r.readByte();
  pattern.mmr = flags & 1;
  pattern.templateId = (flags >> 1) & 3;
  pattern.width = r.readByte();
  pattern.height = r.readByte();
  pattern.grayMax = r.readUInt(4);
  // grayMax is the highest pattern index, so the dictionary holds grayMax + 1 patterns.
  if (pattern.width == 0 || pattern.height == 0 || pattern.grayMax == 0) return 14;
  return 0;
}

int Segment::decodePatternDictionary() {
  if (readPatternDictionary() != 0) return 15;
  ByteReader& r = *reader;
  // grayMax + 1 is computed in 32 bits further down and would wrap to 0 for this value.
  if (pattern.grayMax == 0xFFFFFFFFu) return 3;
  uint64_t width = uint64_t(pattern.width) * (uint64_t(pattern.grayMax) + 1);
  // Keeps the collective width within 31 bits, so g * pattern.width in the extraction loop can't
  // overflow 32 bits either.
  if (width > 0x7FFFFFFF) return 3;
  int status = 0;
  Bitmap* collective = newBitmap(uint32_t(width), pattern.height, 0, &status);
  if (!collective) return status;
  if (pattern.mmr) {
    r.bitPosition = 8;
    MmrDecoder mmr;
    mmr.init(&r);
    status = mmr.decode(collective, 0);
    mmr.release();
  } else {
    ArithDecoder dec;
    dec.reader = &r;
    dec.start();
    status = dec.allocateContexts(16);
    if (status == 0) {
      GenericParams gp;
      gp.width = uint32_t(width);
      gp.height = pattern.height;
      gp.templateId = pattern.templateId;
      // The first adaptive pixel looks one whole pattern to the left, at the same spot in the
      // previous pattern: -8 for patterns 8 pixels wide.
      gp.atx[0] = int8_t(-int(pattern.width));
      gp.aty[0] = 0;
      gp.atx[1] = -3;
      gp.aty[1] = -1;
      gp.atx[2] = 2;
      gp.aty[2] = -2;
      gp.atx[3] = -2;
      gp.aty[3] = -2;
      status = decodeGeneric(&dec, &gp, collective);
    }
    dec.releaseContexts();
  }
  if (status != 0) return status;
  auto* dict = newRecord<PatternDictionary>();
  status = dict->initPatterns(pattern.grayMax + 1);
  if (status != 0) return status;
  dict->patternWidth = pattern.width;
  dict->patternHeight = pattern.height;
  pattern.dict = dict;
  for (uint32_t g = 0; g <= pattern.grayMax; ++g) {
    // The patterns lie side by side in the collective bitmap: with width 8, pattern 2 covers
    // columns 16 to 23.
    Bitmap* p = collective->extract(g * pattern.width, 0, pattern.width, pattern.height);
    if (!p) return 3;
    if (dict->count < dict->capacity) dict->patterns[dict->count++] = p;
  }
  releaseBitmap(collective);
  return 0;
}

int Segment::readHalftoneRegion() {
  int status = readRegionInfo();
  if (status != 0) return status;
  ByteReader& r = *reader;
  // A flag byte of 0x93 gives mmr 1, templateId 1, enableSkip 0, combOp 1 and defPixel 1.
  uint8_t flags = r.readByte();
  halftone.mmr = flags & 1;
  halftone.templateId = (flags >> 1) & 3;
  halftone.enableSkip = (flags >> 3) & 1;
  halftone.combOp = (flags >> 4) & 7;
  halftone.defPixel = (flags >> 7) & 1;
  halftone.gridWidth = r.readUInt(4);
  halftone.gridHeight = r.readUInt(4);
  halftone.gridX = r.readInt32();
  halftone.gridY = r.readInt32();
  halftone.vectorX = uint16_t(r.readUInt(2));
  halftone.vectorY = uint16_t(r.readUInt(2));
  if (halftone.gridHeight == 0) return 13;
  return 0;
}

namespace {

// Grid cell origin (T.88 6.6.5.2), in 32-bit two's complement arithmetic.
inline int32_t cellX(const HalftonePart& h, uint32_t mg, uint32_t ng) {
  // Grid and vectors count in 1/256 pixel: gridX 0, vectorX 1024, mg 0 and ng 3 give 3072 >> 8 =
  // 12. The sum is unsigned so that overflow wraps instead of being undefined.
  return int32_t(uint32_t(h.gridX) + mg * h.vectorY + ng * h.vectorX) >> 8;
}
// A step along a grid row moves by (vectorX, -vectorY), a step down by (vectorY, vectorX), so the
// two grid directions are perpendicular.
inline int32_t cellY(const HalftonePart& h, uint32_t mg, uint32_t ng) {
  return int32_t(uint32_t(h.gridY) + mg * h.vectorX - ng * h.vectorY) >> 8;
}

}  // namespace

int Segment::decodeHalftoneRegion() {
  int status = readHalftoneRegion();
  if (status != 0) return status;
  if (resolvedCount == 0) return 13;
  if (resolvedCount > 1) return 6;
  Segment* pd = resolved[0];
  if (pd->type != 16) return 6;
  if (!pd->decoded || !pd->pattern.dict || pd->pattern.dict->count == 0) return 13;
  const PatternDictionary* dict = pd->pattern.dict;
  const uint32_t numPats = dict->capacity;
  const uint32_t hpw = dict->patternWidth, hph = dict->patternHeight;
  const HalftonePart& h = halftone;
  Bitmap* bm = region.bitmap;
  bm->setAll(h.defPixel);
  const uint32_t gw = h.gridWidth, gh = h.gridHeight;
  uint32_t cells;
  if (!safeMul32(gw, gh, &cells)) return 3;
  // Every cell is decoded and drawn: bound the work before allocating.
  if (!spendWork(uint64_t(cells) * (1 + uint64_t(hpw) * hph))) return 3;
  Bitmap* skip = nullptr;
  if (h.enableSkip) {
    skip = newBitmap(gw, gh, 0, &status);
    if (!skip) return status;
    for (uint32_t mg = 0; mg < gh; ++mg) {
      for (uint32_t ng = 0; ng < gw; ++ng) {
        // 64 bits wide, so x + hpw can't overflow near the 32-bit limit. A pattern 8 pixels wide
        // at x = -8 ends just left of the region and is skipped; at -7 its last column is still
        // visible.
        int64_t x = cellX(h, mg, ng), y = cellY(h, mg, ng);
        if (x + hpw <= 0 || x >= int64_t(region.width) || y + hph <= 0 || y >= int64_t(region.height))
          skip->setPixel(ng, mg, 1);
      }
    }
  }
  // Ends up as the smallest number of bits that holds every pattern index: 4 patterns need 2, 5
  // need 3. A single pattern needs 0, so no plane is read and the zeroed gray array picks pattern
  // 0 for every cell.
  uint32_t bpp = 0;
  while (bpp < 32 && (uint64_t(1) << bpp) < numPats) ++bpp;
  auto* gray = static_cast<uint32_t*>(allocateZeroed(cells ? cells : 1, 4));
  if (!gray) return 3;
  if (bpp > 0) {
    auto** planes = static_cast<Bitmap**>(allocateZeroed(bpp, sizeof(Bitmap*)));
    if (!planes) return 3;
    for (uint32_t j = 0; j < bpp; ++j) {
      planes[j] = newBitmap(gw, gh, 0, &status);
      if (!planes[j]) return status;
    }
    GenericParams gp;
    gp.width = gw;
    gp.height = gh;
    gp.templateId = h.templateId;
    gp.useSkip = h.enableSkip;
    gp.skip = skip;
    gp.atx[0] = int8_t(h.templateId <= 1 ? 3 : 2);
    gp.aty[0] = -1;
    gp.atx[1] = -3;
    gp.aty[1] = -1;
    gp.atx[2] = 2;
    gp.aty[2] = -2;
    gp.atx[3] = -2;
    gp.aty[3] = -2;
    ByteReader& r = *reader;
    MmrDecoder mmr;
    ArithDecoder dec;
    if (h.mmr) {
      mmr.init(&r);
    } else {
      // One arithmetic decoder and one set of contexts serve all planes, so the statistics learned
      // in one plane carry over to the next.
      dec.reader = &r;
      dec.start();
      status = dec.allocateContexts(16);
      if (status != 0) return status;
    }
    // Planes come highest bit first because each lower one is Gray coded against the plane above
    // it. Coded bits 1, 1, 0 become 1, 0, 0, which is index 4.
    for (uint32_t jj = bpp; jj-- > 0;) {
      if (h.mmr) {
        r.bitPosition = 8;
        status = mmr.decode(planes[jj], 1);
      } else {
        status = decodeGeneric(&dec, &gp, planes[jj]);
      }
      if (status != 0) return status;
      if (jj + 1 < bpp) {
        Bitmap* p = planes[jj];
        const Bitmap* q = planes[jj + 1];
        for (uint32_t y = 0; y < gh; ++y) {
          uint8_t* a = p->row(y);
          const uint8_t* b = q->row(y);
          for (uint32_t i = 0; i < p->bytesPerRow; ++i) a[i] ^= b[i];
        }
      }
    }
    if (h.mmr) mmr.release();
    dec.releaseContexts();
    for (uint32_t mg = 0; mg < gh; ++mg) {
      for (uint32_t ng = 0; ng < gw; ++ng) {
        uint32_t v = 0;
        for (uint32_t j = 0; j < bpp; ++j) v |= uint32_t(planes[j]->pixel(ng, mg)) << j;
        // With 5 patterns, 3 bits can also spell 5 to 7, which name no pattern.
        if (v >= numPats) return 15;
        gray[size_t(mg) * gw + ng] = v;
      }
    }
    for (uint32_t j = 0; j < bpp; ++j) releaseBitmap(planes[j]);
    release(planes);
  }
  for (uint32_t mg = 0; mg < gh; ++mg) {
    for (uint32_t ng = 0; ng < gw; ++ng) {
      uint32_t v = gray[size_t(mg) * gw + ng];
      const Bitmap* pat = v < dict->count ? dict->patterns[v] : nullptr;
      if (!pat) continue;
      // A negative origin is passed as its wrapped 32-bit value, -3 as 0xFFFFFFFD.
      bm->combinePixels(pat, uint32_t(cellX(h, mg, ng)), uint32_t(cellY(h, mg, ng)), h.combOp);
    }
  }
  release(gray);
  releaseBitmap(skip);
  // Type 20 is intermediate and keeps its bitmap in the segment for a later refinement.
  if (type != 20) combineIntoPage();
  return 0;
}

}  // namespace jbig2
