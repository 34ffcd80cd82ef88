// Generic region (types 36, 38, 39) and generic refinement region (types
// 40, 42, 43) segments.
#include "jbig2/arith_decoder.h"
#include "jbig2/generic.h"
#include "jbig2/memory.h"
#include "jbig2/mmr.h"
#include "jbig2/refinement.h"
#include "jbig2/segment.h"

namespace jbig2 {

// Region info comes first, then the flag byte and the adaptive pixels, which leaves the reader at
// the coded data for decodeGenericRegion. A flag byte of 0x0C gives mmr 0, templateId 2 and tpgdon
// 1.
int Segment::readGenericRegion() {
  int status = readRegionInfo();
  if (status != 0) return status;
  ByteReader& r = *reader;
  uint8_t flags = r.readByte();
  generic.mmr = flags & 1;
  generic.templateId = (flags >> 1) & 3;
  generic.tpgdon = (flags >> 3) & 1;
  if (!generic.mmr) {
    // Template 0 has four adaptive pixels, the others one, each stored as x then y. Reading the
    // wrong number would shift the start of the coded data.
    int n = generic.templateId == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      generic.atx[i] = r.readInt8();
      generic.aty[i] = r.readInt8();
    }
  }
  return 0;
}

int Segment::decodeGenericRegion() {
  int status = readGenericRegion();
  if (status != 0) return status;
  ByteReader& r = *reader;
  Bitmap* bm = region.bitmap;
  if (generic.mmr) {
    r.bitPosition = 8;
    MmrDecoder mmr;
    mmr.init(&r);
    status = mmr.decode(bm, 0);
    mmr.release();
    if (status != 0) return status;
  } else {
    ArithDecoder dec;
    dec.reader = &r;
    dec.start();
    status = dec.allocateContexts(16);
    if (status != 0) return status;
    GenericParams gp;
    gp.width = region.width;
    gp.height = region.height;
    gp.templateId = generic.templateId;
    gp.tpgdon = generic.tpgdon;
    for (int i = 0; i < 4; ++i) {
      gp.atx[i] = generic.atx[i];
      gp.aty[i] = generic.aty[i];
    }
    status = decodeGeneric(&dec, &gp, bm);
    dec.releaseContexts();
    if (status != 0) return status;
  }
  // A type 36 region is intermediate: its bitmap stays in the segment, where
  // decodeRefinementRegion can pick it up as reference.
  if (type != 36) combineIntoPage();
  return 0;
}

int Segment::readRefinementRegion() {
  int status = readRegionInfo();
  if (status != 0) return status;
  ByteReader& r = *reader;
  uint8_t flags = r.readByte();
  refinement.templateId = flags & 1;
  refinement.tpgron = (flags >> 1) & 1;
  if (refinement.templateId == 0) {
    refinement.atx[0] = r.readInt8();
    refinement.aty[0] = r.readInt8();
    refinement.atx[1] = r.readInt8();
    refinement.aty[1] = r.readInt8();
  }
  return 0;
}

int Segment::decodeRefinementRegion() {
  int status = readRefinementRegion();
  if (status != 0) return status;
  ArithDecoder dec;
  dec.reader = reader;
  dec.start();
  status = dec.allocateContexts(16);
  if (status != 0) return status;
  Bitmap* reference = nullptr;
  Segment* referred = nullptr;
  if (resolvedCount == 0) {
    if (!region.page) return 15;
    // Refining the page itself: a copy of the page area the region covers.
    reference = region.page->extract(region.x, region.y, region.width, region.height);
    if (!reference) return 3;
  } else if (resolvedCount == 1) {
    referred = resolved[0];
    // A region serves as reference once. After that its bitmap is null, so a second refinement of
    // it ends here with 15.
    if (!referred->decoded || !isRegionType(referred->type) || !referred->region.bitmap) return 15;
    reference = referred->region.bitmap;
  } else {
    return 15;
  }
  RefinementParams rp;
  rp.width = int32_t(region.width);
  rp.height = int32_t(region.height);
  rp.templateId = refinement.templateId;
  rp.reference = reference;
  // No offset: the top left pixel of the reference lines up with that of the region.
  rp.dx = 0;
  rp.dy = 0;
  rp.tpgron = refinement.tpgron;
  rp.at1x = refinement.atx[0];
  rp.at1y = refinement.aty[0];
  rp.at2x = refinement.atx[1];
  rp.at2y = refinement.aty[1];
  status = decodeRefinement(&dec, &rp, region.bitmap);
  if (status != 0) return status;
  if (type != 40) {
    // A refined copy of the page already holds the old pixels, so it replaces them; with OR,
    // pixels the refinement cleared would stay set. A refined region is new to the page and uses
    // its own operator.
    if (region.page) region.page->combine(region.bitmap, region.x, region.y, referred ? int(region.externalOp) : int(kReplace));
    releaseBitmap(region.bitmap);
    region.bitmap = nullptr;
  }
  // The reference is used up by its refinement.
  releaseBitmap(reference);
  // The bitmap was just released through reference, so the referred segment would otherwise keep a
  // dangling pointer.
  if (referred) referred->region.bitmap = nullptr;
  dec.releaseContexts();
  return 0;
}

}  // namespace jbig2
