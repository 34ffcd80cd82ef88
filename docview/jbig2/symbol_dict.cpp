// Symbol dictionary segments (type 0, T.88 7.4.2 and 6.5).
#include <cstring>

#include "jbig2/arith_decoder.h"
#include "jbig2/generic.h"
#include "jbig2/int_decoder.h"
#include "jbig2/memory.h"
#include "jbig2/mmr.h"
#include "jbig2/refinement.h"
#include "jbig2/segment.h"
#include "jbig2/text_region.h"

namespace jbig2 {

// Parses the segment's data header into sd. Which fields follow the flags depends on the mode, so
// reading one too many or too few would shift both counts. Flags of 0x0802 (arithmetic,
// refinement, template 2, refinement template 0) mean one adaptive pixel pair, then two refinement
// pairs, then the counts.
int Segment::readSymbolDictionary() {
  ByteReader& r = freshReader();
  uint16_t f = uint16_t(r.readUInt(2));
  sd.sdhuff = f & 1;
  sd.sdrefagg = (f >> 1) & 1;
  sd.huffDH = (f >> 2) & 3;
  sd.huffDW = (f >> 4) & 3;
  sd.huffBMSize = (f >> 6) & 1;
  sd.huffAggInst = (f >> 7) & 1;
  sd.contextUsed = (f >> 8) & 1;
  sd.contextRetained = (f >> 9) & 1;
  sd.sdtemplate = (f >> 10) & 3;
  sd.sdrtemplate = (f >> 12) & 1;
  if (sd.sdhuff) {
    sd.sdtemplate = 0;
    // Without refinement, Huffman mode runs no arithmetic decoder, so there are no contexts to
    // take over or keep.
    if (!sd.sdrefagg) sd.contextUsed = sd.contextRetained = 0;
  } else {
    sd.huffDH = sd.huffDW = sd.huffBMSize = sd.huffAggInst = 0;
    int n = sd.sdtemplate == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      sd.atx[i] = r.readInt8();
      sd.aty[i] = r.readInt8();
    }
  }
  if (sd.sdrefagg && sd.sdrtemplate == 0) {
    sd.ratx[0] = r.readInt8();
    sd.raty[0] = r.readInt8();
    sd.ratx[1] = r.readInt8();
    sd.raty[1] = r.readInt8();
  }
  sd.numExSyms = r.readUInt(4);
  sd.numNewSyms = r.readUInt(4);
  return 0;
}

namespace {

// What both coding procedures share: the input symbols, the user tables, the
// new symbols and the symbol code length.
struct DictionaryInput {
  SymbolDictList list;
  CustomTableList tables;
  // Also the last entry of list. Its bitmaps belong to it until exportSymbols hands them over or
  // releases them.
  SymbolArray* newSyms = nullptr;
  uint32_t numInSyms = 0;
  // Bits in a symbol ID, enough to number input and new symbols together.
  uint32_t codeLength = 0;
};

// Works in two passes: the first checks the referred segments and counts them so that both lists
// get their exact size, the second fills the lists in referral order. That order fixes the symbol
// IDs and the sequence of the user tables.
int gatherInput(Segment* s, bool huffman, DictionaryInput& in) {
  uint32_t dicts = 0, tables = 0;
  for (uint32_t i = 0; i < s->resolvedCount; ++i) {
    const Segment* r = s->resolved[i];
    if (r->type == 0) {
      ++dicts;
    } else if (huffman && r->type == 53) {
      ++tables;
    } else {
      return 6;
    }
  }
  // The extra slot is for the new symbols, added at the end.
  if (in.list.init(dicts + 1) != 0) return 3;
  if (huffman && in.tables.init(tables) != 0) return 3;
  uint64_t numIn = 0;
  for (uint32_t i = 0; i < s->resolvedCount; ++i) {
    Segment* r = s->resolved[i];
    if (r->type == 0) {
      // Input symbols are borrowed from the referred dictionary, so it must have been decoded
      // before this one.
      if (!r->decoded) return 15;
      if (!r->sd.exported) return 13;
      if (!in.list.add(r->sd.exported)) return 9;
      numIn += r->sd.exported->count;
    } else {
      if (!r->table) return 3;
      if (in.tables.used >= in.tables.capacity) return 3;
      in.tables.tables[in.tables.used++] = r->table;
    }
  }
  if (numIn > 0xFFFFFFFFu) return 13;
  in.numInSyms = uint32_t(numIn);
  uint64_t total = numIn + s->sd.numNewSyms;
  // The length is the base-2 logarithm of the total, rounded up: 5 symbols need 3 bits, 4 need 2,
  // and a single symbol needs 0.
  uint32_t len = 0;
  if (total > 0x7FFFFFFF) {
    len = 32;
  } else {
    while ((uint64_t(1) << len) < total) ++len;
  }
  in.codeLength = len;
  in.newSyms = newRecord<SymbolArray>();
  if (!in.newSyms || in.newSyms->init(s->sd.numNewSyms, s->sd.numNewSyms) != 0) return 3;
  in.newSyms->firstOwned = 0;
  // This array must come last. It is still empty, and find checks the last entry against its live
  // count, so each symbol appended later can be referenced at once.
  if (!in.list.add(in.newSyms)) return 9;
  return 0;
}

// Export flags and export (T.88 6.5.10). readRun returns the next run length.
template <typename ReadRun>
int exportSymbols(Segment* s, DictionaryInput& in, ReadRun readRun) {
  // The runs alternate between skipped and exported symbols, starting with skipped, over the input
  // symbols and then the new ones. With 2 input and 3 new symbols, runs of 1, 3 and 1 give the
  // flags 0 1 1 1 0: the second input and the first two new symbols are exported, the third new
  // one is released, and firstOwned becomes 1.
  const uint64_t total64 = uint64_t(in.numInSyms) + s->sd.numNewSyms;
  if (total64 > 0xFFFFFFFFu) return 3;
  const uint32_t total = uint32_t(total64);
  auto* flags = static_cast<uint8_t*>(allocateZeroed(total ? total : 1, 1));
  if (!flags) return 3;
  uint32_t index = 0;
  uint8_t value = 0;
  // Zero-length runs are legal but advance nothing: bound their number.
  uint64_t runs = 0;
  while (index < total) {
    if (++runs > 2 * uint64_t(total) + 2 || !spendWork(1)) return 15;
    uint32_t run = readRun();
    // A negative decoded number arrives here as a huge unsigned one and fails the same test. The
    // subtraction cannot wrap, because index is below total inside the loop.
    if (run > total - index) return 15;
    if (value) std::memset(flags + index, 1, run);
    index += run;
    value ^= 1;
  }
  SymbolArray* ex = s->sd.exported;
  uint32_t inputAdded = 0;
  for (uint32_t i = 0; i < total; ++i) {
    bool isNew = i >= in.numInSyms;
    if (!flags[i]) {
      if (isNew) {
        uint32_t k = i - in.numInSyms;
        if (k < in.newSyms->count) {
          // Nothing else owns a new symbol that is not exported, while a skipped input symbol
          // stays with its own dictionary.
          releaseBitmap(in.newSyms->symbols[k]);
          in.newSyms->symbols[k] = nullptr;
        }
      }
      continue;
    }
    Bitmap* b = isNew ? (i - in.numInSyms < in.newSyms->count ? in.newSyms->symbols[i - in.numInSyms] : nullptr)
                      : in.list.find(i);
    // The export array has room for the number of symbols the header announced; more set flags
    // than that end in an error.
    if (!ex->add(b)) return 9;
    if (isNew) {
      in.newSyms->symbols[i - in.numInSyms] = nullptr;  // now owned by the export
    } else {
      ++inputAdded;
    }
  }
  // Input symbols have the lower indexes, so the borrowed bitmaps form a prefix of the export and
  // one boundary is enough to describe ownership.
  ex->firstOwned = inputAdded;
  release(flags);
  // Every new bitmap has been exported or released by now, so only the pointer array and the
  // record are left to free.
  release(in.newSyms->symbols);
  in.newSyms->symbols = nullptr;
  release(in.newSyms);
  in.newSyms = nullptr;
  in.list.release();
  in.tables.release();
  return 0;
}

}  // namespace

int Segment::decodeSymbolDictionary() {
  if (readSymbolDictionary() != 0) return 15;
  sd.exported = newRecord<SymbolArray>();
  // With an owned count of 0 the array claims no bitmaps until exportSymbols sets the real
  // boundary.
  if (!sd.exported || sd.exported->init(sd.numExSyms, 0) != 0) return 3;
  return sd.sdhuff ? decodeSymbolsHuffman() : decodeSymbolsArithmetic();
}

// Decodes the symbols in height classes. Each class adds a delta to the running height, and each
// symbol adds a delta to a width that restarts at 0, until an out-of-band value closes the class.
// A height delta of 10 with width deltas 5 and 2 gives symbols of 5x10 and 7x10; a next height
// delta of 2 starts a class of height 12. Numbers, bitmaps and export runs all come from the one
// arithmetic decoder, so the order of reads is fixed by the stream.
int Segment::decodeSymbolsArithmetic() {
  DictionaryInput in;
  int status = gatherInput(this, false, in);
  if (status != 0) return status;
  ByteReader& r = *reader;
  ArithDecoder dec;
  dec.reader = &r;
  dec.start();
  status = dec.allocateContexts(16);
  if (status != 0) return status;
  if (sd.contextUsed) {
    const RetainedContexts* rc = nullptr;
    // Searches backwards, so the last referred dictionary that kept its contexts supplies them.
    for (uint32_t i = resolvedCount; i-- > 0;) {
      if (resolved[i]->type == 0 && resolved[i]->sd.retained) {
        rc = resolved[i]->sd.retained;
        break;
      }
    }
    if (!rc) return 11;
    uint32_t n = rc->bits >= 16 ? 65536u : (1u << rc->bits);
    std::memcpy(dec.contexts->state, rc->state, n);
    std::memcpy(dec.contexts->mps, rc->mps, n);
  }
  IntDecoder ints;
  ints.decoder = &dec;
  // The code length is needed here because the symbol ID contexts depend on it.
  status = ints.allocateContexts(in.codeLength);
  if (status != 0) return status;
  uint8_t oob = 0;
  int32_t hcheight = 0;
  uint32_t decodedSyms = 0;
  uint64_t classes = 0;
  while (decodedSyms < sd.numNewSyms) {
    // A class may be empty; a dictionary needs no more classes than symbols.
    if (++classes > sd.numNewSyms || !spendWork(1)) return 15;
    oob = 0;
    // Added as unsigned so that hostile or broken deltas wrap instead of overflowing a signed
    // integer.
    hcheight = int32_t(uint32_t(hcheight) + uint32_t(ints.decode(kIADH, &oob)));
    int32_t symwidth = 0;
    for (;;) {
      oob = 0;
      int32_t dw = ints.decode(kIADW, &oob);
      // Tested before the symbol count, because the class that holds the last symbol still has its
      // closing out-of-band value to read before the export runs begin.
      if (oob) break;
      if (decodedSyms >= sd.numNewSyms || !spendWork(kNumberWork)) return 15;
      symwidth = int32_t(uint32_t(symwidth) + uint32_t(dw));
      Bitmap* sym = newBitmap(uint32_t(symwidth), uint32_t(hcheight), 0, &status);
      if (!sym) return status;
      if (!sd.sdrefagg) {
        GenericParams gp;
        gp.width = uint32_t(symwidth);
        gp.height = uint32_t(hcheight);
        gp.templateId = sd.sdtemplate;
        for (int i = 0; i < 4; ++i) {
          gp.atx[i] = sd.atx[i];
          gp.aty[i] = sd.aty[i];
        }
        decodeGeneric(&dec, &gp, sym);
      } else {
        int32_t ninst = ints.decode(kIAAI, &oob);
        // A single instance is coded as a plain refinement of one earlier symbol, without the
        // position data of a text region. A count of 0 or less draws nothing and keeps the bitmap
        // as newBitmap made it.
        if (ninst == 1) {
          uint32_t id = uint32_t(ints.decode(kIAID, &oob));
          int32_t rdx = ints.decode(kIARDX, &oob);
          int32_t rdy = ints.decode(kIARDY, &oob);
          const Bitmap* ref = in.list.find(id);
          if (!ref) {
            releaseBitmap(sym);
            return 15;
          }
          RefinementParams rp;
          rp.width = symwidth;
          rp.height = hcheight;
          rp.templateId = sd.sdrtemplate;
          rp.reference = ref;
          rp.dx = rdx;
          rp.dy = rdy;
          rp.at1x = sd.ratx[0];
          rp.at1y = sd.raty[0];
          rp.at2x = sd.ratx[1];
          rp.at2y = sd.raty[1];
          decodeRefinement(&dec, &rp, sym);
        } else if (ninst > 1) {
          // Several instances are drawn as a small text region that covers just this symbol. With
          // one strip row and a top-left corner, no position within a strip is read.
          TextRegionParams tp;
          tp.sbrefine = 1;
          tp.width = uint32_t(symwidth);
          tp.height = uint32_t(hcheight);
          tp.numInstances = uint32_t(ninst);
          tp.strips = 1;
          // Only symbols finished so far can be used. With 10 input symbols, the third new one is
          // decoded with 12 available, IDs 0 to 11, and then becomes ID 12 itself.
          tp.numSyms = in.numInSyms + decodedSyms;
          tp.symbolCodeLength = in.codeLength;
          tp.symbols = &in.list;
          tp.combOp = kOr;
          tp.refCorner = kTopLeft;
          tp.rtemplate = sd.sdrtemplate;
          tp.ratx1 = sd.ratx[0];
          tp.raty1 = sd.raty[0];
          tp.ratx2 = sd.ratx[1];
          tp.raty2 = sd.raty[1];
          // Passing ints on lets the integer contexts adapt across all aggregate symbols of the
          // dictionary.
          status = decodeTextRegionArith(&ints, &tp, sym);
          if (status != 0) {
            releaseBitmap(sym);
            return status;
          }
        }
      }
      if (!in.newSyms->add(sym)) {
        releaseBitmap(sym);
        return 9;
      }
      ++decodedSyms;
    }
  }
  status = exportSymbols(this, in, [&]() {
    uint8_t o = 0;
    return uint32_t(ints.decode(kIAEX, &o));
  });
  // The export runs were read through these contexts, so they can go only now.
  ints.releaseContexts();
  if (status != 0) return status;
  if (sd.contextRetained) {
    auto* rc = newRecord<RetainedContexts>();
    if (!rc) return 3;
    rc->state = static_cast<uint8_t*>(allocateZeroed(65536, 1));
    rc->mps = static_cast<uint8_t*>(allocateZeroed(65536, 1));
    if (!rc->state || !rc->mps) return 3;
    // Copied after the export runs, while dec still holds its contexts. sd.retained is set last,
    // so a later dictionary sees either both arrays or nothing.
    std::memcpy(rc->state, dec.contexts->state, 65536);
    std::memcpy(rc->mps, dec.contexts->mps, 65536);
    rc->bits = 16;
    sd.retained = rc;
  }
  dec.releaseContexts();
  return 0;
}

// Follows the same height classes as the arithmetic decoder, but with two layouts. With refinement
// each symbol's bitmap comes right after its width; without it a class first lists its widths and
// then stores all its symbols side by side in one collective bitmap, which is cut up afterwards.
int Segment::decodeSymbolsHuffman() {
  DictionaryInput in;
  int status = gatherInput(this, true, in);
  if (status != 0) return status;
  // One counter runs through the four selections, so user tables are taken in the order height,
  // width, bitmap size, aggregate count. Changing the order of these calls would pair tables with
  // the wrong fields.
  uint32_t custom = 0;
  static const int kDH[3] = {4, 5, 0}, kDW[3] = {2, 3, 0}, kB1[3] = {1, 0, 0};
  const HuffmanTable* tDH = selectHuffmanTable(sd.huffDH, &custom, kDH, &in.tables);
  const HuffmanTable* tDW = selectHuffmanTable(sd.huffDW, &custom, kDW, &in.tables);
  const HuffmanTable* tBM = selectHuffmanTable(sd.huffBMSize ? 3 : 0, &custom, kB1, &in.tables);
  const HuffmanTable* tAI = selectHuffmanTable(sd.huffAggInst ? 3 : 0, &custom, kB1, &in.tables);
  if (!tDH || !tDW || !tBM || !tAI) return 15;
  const HuffmanTable* b15 = StandardTables::get(15);
  const HuffmanTable* b1 = StandardTables::get(1);
  HuffmanTable* symCodes = nullptr;
  uint64_t total = uint64_t(in.numInSyms) + sd.numNewSyms;
  if (sd.sdrefagg) {
    // A Huffman code needs at least one bit, so a lone symbol with a code length of 0 gets 1.
    uint32_t len = in.codeLength < 1 ? 1 : in.codeLength;
    if (len >= 32 || total > 0xFFFFFFFFu) return 13;
    auto* lengths = static_cast<uint8_t*>(allocateZeroed(uint32_t(total ? total : 1), 1));
    if (!lengths) return 3;
    // Equal lengths turn the table into a fixed-width symbol ID code.
    std::memset(lengths, int(len), size_t(total));
    symCodes = HuffmanTable::buildSymbolCodes(lengths, uint32_t(total));
    release(lengths);
    if (!symCodes) return 3;
    symCodes->noRanges = 1;
  }
  ByteReader& r = *reader;
  r.bitPosition = 8;
  HuffmanDecoder hd;
  hd.reader = &r;
  MmrDecoder mmr;
  ArithDecoder dec;
  uint32_t* widths = nullptr;
  if (!sd.sdrefagg) {
    mmr.init(&r);
    // Widths must be kept until the collective bitmap, which follows them in the stream, can be
    // split.
    widths = static_cast<uint32_t*>(allocateZeroed(sd.numNewSyms ? sd.numNewSyms : 1, 4));
    if (!widths) return 13;
  } else {
    dec.reader = &r;
    status = dec.allocateContexts(16);
    if (status != 0) return status;
  }
  // All tables read through the one decoder hd, so they share a single bit position; only the
  // table changes between reads.
  auto value = [&](const HuffmanTable* t, uint8_t* oob) {
    hd.table = t;
    return hd.decodeValue(oob);
  };
  int32_t hcheight = 0;
  uint32_t decodedSyms = 0;
  uint64_t classes = 0;
  while (decodedSyms < sd.numNewSyms) {
    if (++classes > sd.numNewSyms || !spendWork(1)) return 15;
    uint8_t oob = 0;
    hcheight = int32_t(uint32_t(hcheight) + uint32_t(value(tDH, &oob)));
    int32_t symwidth = 0;
    uint64_t totwidth = 0;
    const uint32_t firstSym = decodedSyms;
    for (;;) {
      oob = 0;
      int32_t dw = value(tDW, &oob);
      if (oob) break;
      if (decodedSyms >= sd.numNewSyms || !spendWork(kNumberWork)) return 15;
      symwidth = int32_t(uint32_t(symwidth) + uint32_t(dw));
      if (!sd.sdrefagg) {
        widths[decodedSyms] = uint32_t(symwidth);
      } else {
        Bitmap* sym = newBitmap(uint32_t(symwidth), uint32_t(hcheight), 0, &status);
        if (!sym) return status;
        int32_t ninst = value(tAI, &oob);
        if (ninst == 1) {
          hd.table = symCodes;
          uint32_t id = uint32_t(hd.decodeValue(&oob));
          int32_t rdx = value(b15, &oob);
          int32_t rdy = value(b15, &oob);
          uint32_t bmsize = uint32_t(value(b1, &oob));
          // The refinement data starts on a byte boundary, so the unused bits of the current byte
          // are dropped before cursor is taken as its start.
          r.bitPosition = 8;
          if (bmsize == 0 || bmsize > r.left()) {
            releaseBitmap(sym);
            return 15;
          }
          const Bitmap* ref = in.list.find(id);
          if (!ref) {
            releaseBitmap(sym);
            return 15;
          }
          // Confines the arithmetic decoder to the bytes of this symbol. The contexts were
          // allocated once before the loop, while the decoder is started again for each such
          // symbol.
          ByteReader narrowed;
          narrowed.init(r.cursor, bmsize);
          const uint8_t* resume = r.cursor + bmsize;
          dec.reader = &narrowed;
          dec.start();
          RefinementParams rp;
          rp.width = symwidth;
          rp.height = hcheight;
          rp.templateId = sd.sdrtemplate;
          rp.reference = ref;
          rp.dx = rdx;
          rp.dy = rdy;
          rp.at1x = sd.ratx[0];
          rp.at1y = sd.raty[0];
          rp.at2x = sd.ratx[1];
          rp.at2y = sd.raty[1];
          decodeRefinement(&dec, &rp, sym);
          // narrowed ends with this block, so dec must not keep pointing at it. The main reader
          // resumes at the announced size, however many bytes the refinement used.
          dec.reader = &r;
          r.cursor = resume;
          r.bitPosition = 8;
        } else if (ninst > 1) {
          TextRegionParams tp;
          tp.sbhuff = 1;
          tp.sbrefine = 1;
          tp.width = uint32_t(symwidth);
          tp.height = uint32_t(hcheight);
          tp.numInstances = uint32_t(ninst);
          tp.strips = 1;
          tp.numSyms = in.numInSyms + decodedSyms;
          tp.symbolCodes = symCodes;
          tp.symbols = &in.list;
          tp.customTables = &in.tables;
          tp.combOp = kOr;
          tp.refCorner = kTopLeft;
          // Selector 1 picks standard table 15 for all four refinement values, the same table the
          // single-instance case uses.
          tp.huffRDW = tp.huffRDH = tp.huffRDX = tp.huffRDY = 1;
          tp.rtemplate = sd.sdrtemplate;
          tp.ratx1 = sd.ratx[0];
          tp.raty1 = sd.raty[0];
          tp.ratx2 = sd.ratx[1];
          tp.raty2 = sd.raty[1];
          // The text region takes its Huffman bits from the reader found in dec.
          dec.reader = &r;
          status = decodeTextRegionHuffman(&dec, &tp, sym);
          // A refined instance leaves dec on a reader local to the text region decoder, so it is
          // pointed back here.
          dec.reader = &r;
          if (status != 0) {
            releaseBitmap(sym);
            return status;
          }
        }
        if (!in.newSyms->add(sym)) {
          releaseBitmap(sym);
          return 9;
        }
      }
      totwidth += uint32_t(symwidth);
      ++decodedSyms;
    }
    if (sd.sdrefagg) continue;
    // The collective bitmap of the height class (T.88 6.5.9).
    if (totwidth > 0x7FFFFFFF) return 3;
    Bitmap* collective = newBitmap(uint32_t(totwidth), uint32_t(hcheight), 0, &status);
    if (!collective) return status;
    oob = 0;
    uint32_t bmsize = uint32_t(value(tBM, &oob));
    r.bitPosition = 8;
    // A size of 0 marks uncompressed rows, whose byte count follows from the bitmap's own
    // dimensions.
    if (bmsize == 0) {
      const uint32_t bpr = collective->bytesPerRow;
      if (uint64_t(bpr) * collective->height > r.left()) throwDataError(-1);
      const uint32_t rem = collective->width % 8;
      for (uint32_t y = 0; y < collective->height; ++y) {
        uint8_t* row = collective->row(y);
        std::memcpy(row, r.cursor, bpr);
        r.cursor += bpr;
        // Clears the padding bits after the last pixel. At a width of 13, rem is 5 and the mask is
        // 0xF8, which keeps the top five bits.
        if (rem && bpr) row[bpr - 1] &= uint8_t(0xFF << (8 - rem));
      }
    } else {
      if (bmsize > r.left()) throwDataError(-1);
      ByteReader part;
      part.init(r.cursor, bmsize);
      part.bitPosition = 8;
      mmr.reader = &part;
      status = mmr.decode(collective, 0);
      mmr.reader = &r;
      if (status != 0) {
        releaseBitmap(collective);
        return status;
      }
      // Skips the announced size rather than what the MMR decoder consumed, so the next class
      // starts in the right place.
      r.cursor += bmsize;
    }
    r.bitPosition = 8;
    uint32_t x = 0;
    // Cuts the symbols out from left to right: widths of 5, 3 and 6 start at x 0, 5 and 8.
    for (uint32_t i = firstSym; i < decodedSyms; ++i) {
      Bitmap* sym = collective->extract(x, 0, widths[i], collective->height);
      if (!sym) return 3;
      x += widths[i];
      if (!in.newSyms->add(sym)) releaseBitmap(sym);
    }
    releaseBitmap(collective);
  }
  if (!sd.sdrefagg) {
    mmr.release();
    release(widths);
  } else {
    dec.releaseContexts();
  }
  // The export runs follow the last class and use standard table 1.
  status = exportSymbols(this, in, [&]() {
    uint8_t o = 0;
    return uint32_t(value(b1, &o));
  });
  HuffmanTable::destroy(symCodes);
  return status;
}

// Frees what decoding left on the segment. Exported input symbols are not touched, since release
// starts at firstOwned, and the cleared pointers make a second call do nothing.
void Segment::releaseSymbolDictionary() {
  if (sd.exported) {
    sd.exported->release();
    release(sd.exported);
    sd.exported = nullptr;
  }
  if (sd.retained) {
    release(sd.retained->state);
    release(sd.retained->mps);
    release(sd.retained);
    sd.retained = nullptr;
  }
}

}  // namespace jbig2
