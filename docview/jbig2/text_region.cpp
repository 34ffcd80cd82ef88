/*
 * Draws the symbol instances of a text region, with one placement loop serving both arithmetic and
 * Huffman coding. The two entry points fill a record with the number sources, and the loop then
 * reads strip by strip: a position, a symbol ID, an optional refinement, and the gap to the next
 * instance. Plain symbols are borrowed from the dictionaries, while refined ones are temporary and
 * released once drawn.
 */
#include "jbig2/text_region.h"

#include "jbig2/memory.h"
#include "jbig2/refinement.h"

namespace jbig2 {

namespace {

// Where the numbers of one region come from.
struct Numbers {
  IntDecoder* ints = nullptr;       // arithmetic
  ArithDecoder* arith = nullptr;    // refinements
  HuffmanDecoder huff;              // Huffman
  const HuffmanTable* fs = nullptr;
  const HuffmanTable* ds = nullptr;
  const HuffmanTable* dt = nullptr;
  const HuffmanTable* rdw = nullptr;
  const HuffmanTable* rdh = nullptr;
  const HuffmanTable* rdx = nullptr;
  const HuffmanTable* rdy = nullptr;
  const HuffmanTable* rsize = nullptr;
  bool huffman = false;

  // Arithmetic mode uses only proc and Huffman mode only table, so callers name both and the loop
  // needs no branch for most numbers.
  int32_t value(IntProc proc, const HuffmanTable* table, uint8_t* oob) {
    if (!huffman) return ints->decode(proc, oob);
    huff.table = table;
    return huff.decodeValue(oob);
  }
};

// Rounds down, where plain division rounds towards zero: -3 gives -2, not -1.
inline int32_t floorHalf(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

int run(Numbers& n, const TextRegionParams* p, Bitmap* region) {
  uint8_t oob = 0;
  uint32_t logStrips = 0;
  while ((uint32_t(1) << logStrips) < p->strips) ++logStrips;
  // The initial strip position is coded with its sign reversed; the first strip's own delta is
  // added to it in the loop.
  int64_t stript = -int64_t(n.value(kIADT, n.dt, &oob)) * p->strips;
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  if (p->numInstances == 0) return 0;
  ByteReader* reader = n.huffman ? n.huff.reader : nullptr;
  while (ninstances < p->numInstances) {
    oob = 0;
    stript += int64_t(n.value(kIADT, n.dt, &oob)) * p->strips;
    // Each strip's first position is relative to that of the strip before, not to where that strip
    // ended.
    firsts += n.value(kIAFS, n.fs, &oob);
    int64_t curs = firsts;
    for (;;) {
      int64_t curt;
      if (p->strips == 1) {
        curt = 0;
      } else if (n.huffman) {
        curt = reader->readBits(logStrips);
      } else {
        curt = n.ints->decode(kIAIT, &oob);
      }
      int32_t t = int32_t(stript + curt);
      uint32_t id;
      if (n.huffman) {
        n.huff.table = p->symbolCodes;
        id = uint32_t(n.huff.decodeValue(&oob));
      } else {
        id = uint32_t(n.ints->decode(kIAID, &oob));
      }
      uint32_t ri = 0;
      if (p->sbrefine) ri = n.huffman ? reader->readBit() : uint32_t(n.ints->decode(kIARI, &oob));
      Bitmap* ib = nullptr;
      bool refined = false;
      if (ri) {
        int32_t rdw = n.value(kIARDW, n.rdw, &oob);
        int32_t rdh = n.value(kIARDH, n.rdh, &oob);
        int32_t rdx = n.value(kIARDX, n.rdx, &oob);
        int32_t rdy = n.value(kIARDY, n.rdy, &oob);
        ByteReader narrowed;
        const uint8_t* resume = nullptr;
        if (n.huffman) {
          // The Huffman path ignores the procedure, so kIADT has no effect here.
          uint32_t bmsize = uint32_t(n.value(kIADT, n.rsize, &oob));
          reader->bitPosition = 8;
          if (bmsize == 0 || bmsize > reader->left()) return 15;
          narrowed.init(reader->cursor, bmsize);
          resume = reader->cursor + bmsize;
          // The decoder stays on this local reader after the loop ends, so the caller has to set
          // its reader again.
          n.arith->reader = &narrowed;
          n.arith->start();
        }
        const Bitmap* ibo = p->symbols->find(id);
        if (!ibo) return 13;
        int64_t rw = int64_t(ibo->width) + rdw, rh = int64_t(ibo->height) + rdh;
        int64_t ew = int64_t(ibo->width) + (rdw > 0 ? rdw : 0), eh = int64_t(ibo->height) + (rdh > 0 ? rdh : 0);
        if (rw < 0 || rh < 0 || rw > 0x7FFFFFFF || rh > 0x7FFFFFFF || ew > 0x7FFFFFFF || eh > 0x7FFFFFFF) return 3;
        const Bitmap* reference = ibo;
        Bitmap* enlarged = nullptr;
        int status = 0;
        // The reference is padded when the refined symbol is larger. A 10x8 symbol with deltas 3
        // and -2 becomes 13x6 and is refined from a 13x8 copy.
        if (rdw > 0 || rdh > 0) {
          enlarged = newBitmap(uint32_t(ew), uint32_t(eh), 0, &status);
          if (!enlarged) return status;
          enlarged->combine(ibo, 0, 0, kReplace);
          reference = enlarged;
        }
        ib = newBitmap(uint32_t(rw), uint32_t(rh), p->defPixel, &status);
        if (!ib) {
          releaseBitmap(enlarged);
          return status;
        }
        RefinementParams rp;
        rp.width = int32_t(rw);
        rp.height = int32_t(rh);
        rp.templateId = p->rtemplate;
        rp.reference = reference;
        // Half the size change is added to the coded offset: a width delta of 3 contributes 1, a
        // height delta of -2 contributes -1.
        rp.dx = floorHalf(rdw) + rdx;
        rp.dy = floorHalf(rdh) + rdy;
        rp.tpgron = 0;
        rp.at1x = p->ratx1;
        rp.at1y = p->raty1;
        rp.at2x = p->ratx2;
        rp.at2y = p->raty2;
        decodeRefinement(n.arith, &rp, ib);
        releaseBitmap(enlarged);
        if (n.huffman) {
          reader->cursor = resume;
          reader->bitPosition = 8;
        }
        refined = true;
      } else {
        ib = p->symbols->find(id);
        if (!ib) return 13;
      }
      const int64_t wi = ib->width, hi = ib->height;
      // Charges work by pixel count, so many instances of a large symbol use up the budget even
      // though each takes few bits.
      if (!spendWork(kNumberWork + uint64_t(wi) * uint64_t(hi))) {
        if (refined) releaseBitmap(ib);
        return 3;
      }
      int64_t x, y;
      if (!p->transposed) {
        // The position moves past the symbol before drawing for corners on its far edge, and after
        // drawing for the others. At 100 with a width of 10, both ways draw at x 100 and leave
        // curs at 109.
        if (p->refCorner == kTopRight || p->refCorner == kBottomRight) curs += wi - 1;
        switch (p->refCorner) {
          case kTopLeft: x = curs; y = t; break;
          case kBottomLeft: x = curs; y = int64_t(t) - hi + 1; break;
          case kTopRight: x = curs - wi + 1; y = t; break;
          default: x = curs - wi + 1; y = int64_t(t) - hi + 1; break;
        }
      } else {
        if (p->refCorner == kBottomLeft || p->refCorner == kBottomRight) curs += hi - 1;
        switch (p->refCorner) {
          case kTopLeft: x = t; y = curs; break;
          case kBottomLeft: x = t; y = curs - hi + 1; break;
          case kTopRight: x = int64_t(t) - wi + 1; y = curs; break;
          default: x = int64_t(t) - wi + 1; y = curs - hi + 1; break;
        }
      }
      // Coordinates are 32-bit; an instance beyond that range is outside.
      if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
        region->combinePixels(ib, uint32_t(int32_t(x)), uint32_t(int32_t(y)), p->combOp);
      if (refined) releaseBitmap(ib);
      if (!p->transposed && (p->refCorner == kTopLeft || p->refCorner == kBottomLeft)) curs += wi - 1;
      if (p->transposed && (p->refCorner == kTopLeft || p->refCorner == kTopRight)) curs += hi - 1;
      // Read after the last instance too. An out-of-band value closes the strip; otherwise it is
      // the gap to the next instance.
      int32_t ids = n.value(kIADS, n.ds, &oob);
      ++ninstances;
      if (oob) break;
      if (ninstances >= p->numInstances) return 0;
      curs += int64_t(ids) + p->dsOffset;
      // Keep the running position within 32 bits, as the coordinates are.
      curs = int64_t(int32_t(uint32_t(uint64_t(curs))));
    }
    stript = int64_t(int32_t(uint32_t(uint64_t(stript))));
    firsts = int64_t(int32_t(uint32_t(uint64_t(firsts))));
  }
  return 0;
}

}  // namespace

int decodeTextRegionArith(IntDecoder* ints, const TextRegionParams* p, Bitmap* region) {
  Numbers n;
  n.ints = ints;
  // Refinements share the decoder of the integers, so their pixels continue in the same stream.
  n.arith = ints->decoder;
  n.huffman = false;
  return run(n, p, region);
}

int decodeTextRegionHuffman(ArithDecoder* decoder, const TextRegionParams* p, Bitmap* region) {
  Numbers n;
  n.arith = decoder;
  n.huffman = true;
  // Taken before the loop starts, because refinements repoint the arithmetic decoder while Huffman
  // bits go on coming from this reader.
  n.huff.reader = decoder->reader;
  uint32_t custom = 0;
  static const int kFS[3] = {6, 7, 0}, kDS[3] = {8, 9, 10}, kDT[3] = {11, 12, 13}, kRD[3] = {14, 15, 0},
                   kRS[3] = {1, 0, 0};
  // The shared counter hands out user tables in the order of these calls, so that order must stay.
  // Selectors index the small arrays: a huffRDX of 1 gives standard table 15.
  n.fs = selectHuffmanTable(p->huffFS, &custom, kFS, p->customTables);
  n.ds = selectHuffmanTable(p->huffDS, &custom, kDS, p->customTables);
  n.dt = selectHuffmanTable(p->huffDT, &custom, kDT, p->customTables);
  n.rdw = selectHuffmanTable(p->huffRDW, &custom, kRD, p->customTables);
  n.rdh = selectHuffmanTable(p->huffRDH, &custom, kRD, p->customTables);
  n.rdx = selectHuffmanTable(p->huffRDX, &custom, kRD, p->customTables);
  n.rdy = selectHuffmanTable(p->huffRDY, &custom, kRD, p->customTables);
  n.rsize = selectHuffmanTable(p->huffRSize ? 3 : 0, &custom, kRS, p->customTables);
  if (!n.fs || !n.ds || !n.dt || !n.rdw || !n.rdh || !n.rdx || !n.rdy || !n.rsize) return 13;
  return run(n, p, region);
}

}  // namespace jbig2
