// Text region segments (types 4, 6, 7, T.88 7.4.3).
#include "jbig2/arith_decoder.h"
#include "jbig2/int_decoder.h"
#include "jbig2/memory.h"
#include "jbig2/segment.h"
#include "jbig2/text_region.h"

namespace jbig2 {

// Unpacks the segment's fields into text in stream order. The Huffman choices and the refinement
// pixel offsets take no bytes when their flags are off, so each condition here must mirror the
// flag word or the reads after it, down to the instance count, shift.
int Segment::readTextRegion() {
  int status = readRegionInfo();
  if (status != 0) return status;
  ByteReader& r = *reader;
  uint16_t f = uint16_t(r.readUInt(2));
  text.sbhuff = f & 1;
  text.sbrefine = (f >> 1) & 1;
  text.logStrips = (f >> 2) & 3;
  text.refCorner = (f >> 4) & 3;
  text.transposed = (f >> 6) & 1;
  text.combOp = (f >> 7) & 3;
  text.defPixel = (f >> 9) & 1;
  // A signed 5-bit field: 0x0F gives 15, 0x10 gives 16 - 32 = -16, and 0x1F gives 31 - 32 = -1.
  uint32_t ds = (f >> 10) & 0x1F;
  text.dsOffset = int8_t(ds & 0x10 ? int(ds) - 32 : int(ds));
  text.rtemplate = (f >> 15) & 1;
  if (text.sbhuff) {
    uint16_t h = uint16_t(r.readUInt(2));
    text.huffFS = h & 3;
    text.huffDS = (h >> 2) & 3;
    text.huffDT = (h >> 4) & 3;
    text.huffRDW = (h >> 6) & 3;
    text.huffRDH = (h >> 8) & 3;
    text.huffRDX = (h >> 10) & 3;
    text.huffRDY = (h >> 12) & 3;
    text.huffRSize = (h >> 14) & 1;
  }
  if (text.sbrefine && text.rtemplate == 0) {
    text.ratx1 = r.readInt8();
    text.raty1 = r.readInt8();
    text.ratx2 = r.readInt8();
    text.raty2 = r.readInt8();
  }
  text.numInstances = r.readUInt(4);
  return 0;
}

namespace {

// Reads the symbol ID Huffman table (T.88 7.4.3.1.7).
int readSymbolIdTable(ByteReader& r, uint32_t numSyms, HuffmanTable** out) {
  r.bitPosition = 8;
  uint8_t runLengths[35];
  // The 35 lengths of 4 bits take 140 bits, so the run codes that follow start in the middle of a
  // byte.
  for (int i = 0; i < 35; ++i) runLengths[i] = uint8_t(r.readBits(4));
  HuffmanTable* runCodes = HuffmanTable::buildSymbolCodes(runLengths, 35);
  if (!runCodes) return 3;
  auto* lengths = static_cast<uint8_t*>(allocateZeroed(numSyms ? numSyms : 1, 1));
  if (!lengths) return 3;
  HuffmanDecoder hd;
  hd.reader = &r;
  hd.table = runCodes;
  uint32_t i = 0;
  while (i < numSyms) {
    // Codes 0 to 31 are the code length of one symbol. Code 32 repeats the previous length 3 to 6
    // times; 33 and 34 write runs of 3 to 10 and 11 to 138 zero lengths, len keeping its initial
    // 0.
    uint32_t code = hd.decodeEntry()->index;
    uint32_t len = 0, repeat = 1;
    if (code < 32) {
      len = code;
    } else if (code == 32) {
      // A repeat needs a predecessor, so code 32 cannot come first.
      if (i == 0) return 15;
      len = lengths[i - 1];
      repeat = 3 + r.readBits(2);
    } else if (code == 33) {
      repeat = 3 + r.readBits(3);
    } else {
      repeat = 11 + r.readBits(7);
    }
    // i is below numSyms here, so the subtraction cannot wrap. With 10 symbols and i = 8, a repeat
    // of 3 is refused because 2 places remain.
    if (repeat > numSyms - i) return 15;
    for (uint32_t k = 0; k < repeat; ++k) lengths[i++] = uint8_t(len);
  }
  r.bitPosition = 8;
  HuffmanTable* t = HuffmanTable::buildSymbolCodes(lengths, numSyms);
  HuffmanTable::destroy(runCodes);
  release(lengths);
  if (!t) return 3;
  t->noRanges = 1;
  *out = t;
  return 0;
}

}  // namespace

// Gathers the symbols and custom tables of the referred segments, copies the header fields into
// TextRegionParams and lets one of the two decoders draw into region.bitmap. The parameters point
// at syms and custom in this stack frame, so they must not outlive the call.
int Segment::decodeTextRegion() {
  int status = readTextRegion();
  if (status != 0) return status;
  uint32_t dicts = 0, tables = 0;
  // The lists get their capacity once, in init(), so dictionaries (type 0) and code tables (type
  // 53) are counted before the second loop fills them.
  for (uint32_t i = 0; i < resolvedCount; ++i) {
    if (resolved[i]->type == 0) {
      ++dicts;
    } else if (resolved[i]->type == 53) {
      ++tables;
    } else {
      return 6;
    }
  }
  SymbolDictList syms;
  CustomTableList custom;
  if (syms.init(dicts) != 0 || custom.init(tables) != 0) return 3;
  uint64_t numSyms = 0;
  for (uint32_t i = 0; i < resolvedCount; ++i) {
    Segment* r = resolved[i];
    if (r->type == 53) {
      if (!r->table || custom.used >= custom.capacity) return 13;
      custom.tables[custom.used++] = r->table;
    } else {
      if (!r->decoded) return 15;
      if (!r->sd.exported) return 13;
      if (!syms.add(r->sd.exported)) return 9;
      // The sum is kept in 64 bits so that a total past 32 bits is refused below and does not
      // wrap.
      numSyms += r->sd.exported->count;
    }
  }
  if (numSyms > 0xFFFFFFFFu) return 13;
  Bitmap* bm = region.bitmap;
  if (numSyms == 0) {
    // No symbol dictionary (or only empty ones): no instance can name a
    // symbol, so the region is its default pixel.
    bm->setAll(text.defPixel);
    syms.release();
    custom.release();
    if (type != 4) combineIntoPage();
    return 0;
  }
  ByteReader& r = *reader;
  HuffmanTable* symCodes = nullptr;
  if (text.sbhuff) {
    // The symbol ID table stands between the header and the instance data, so it is read before a
    // decoder takes over the reader.
    status = readSymbolIdTable(r, uint32_t(numSyms), &symCodes);
    if (status != 0) return status;
  }
  // Finds the smallest codeLen with 2^codeLen >= numSyms: 1 symbol needs 0 bits, 5 need 3, 8 need
  // 3 and 9 need 4.
  uint32_t codeLen = 0;
  while ((uint64_t(1) << codeLen) < numSyms) ++codeLen;
  bm->setAll(text.defPixel);
  TextRegionParams tp;
  tp.sbhuff = text.sbhuff;
  tp.sbrefine = text.sbrefine;
  tp.width = region.width;
  tp.height = region.height;
  tp.numInstances = text.numInstances;
  // logStrips of 0 to 3 becomes a strip size of 1, 2, 4 or 8.
  tp.strips = 1u << text.logStrips;
  tp.numSyms = uint32_t(numSyms);
  tp.symbolCodes = symCodes;
  tp.symbolCodeLength = codeLen;
  tp.symbols = &syms;
  tp.customTables = &custom;
  tp.defPixel = text.defPixel;
  tp.combOp = text.combOp;
  tp.transposed = text.transposed;
  tp.refCorner = text.refCorner;
  tp.dsOffset = text.dsOffset;
  tp.huffFS = text.huffFS;
  tp.huffDS = text.huffDS;
  tp.huffDT = text.huffDT;
  tp.huffRDW = text.huffRDW;
  tp.huffRDH = text.huffRDH;
  tp.huffRDX = text.huffRDX;
  tp.huffRDY = text.huffRDY;
  tp.huffRSize = text.huffRSize;
  tp.rtemplate = text.rtemplate;
  tp.ratx1 = text.ratx1;
  tp.raty1 = text.raty1;
  tp.ratx2 = text.ratx2;
  tp.raty2 = text.raty2;
  ArithDecoder dec;
  dec.reader = &r;
  status = dec.allocateContexts(16);
  if (status != 0) return status;
  if (text.sbhuff) {
    status = decodeTextRegionHuffman(&dec, &tp, bm);
    HuffmanTable::destroy(symCodes);
  } else {
    // The arithmetic decoder is started in this branch alone; with Huffman coding the data at the
    // reader begin with Huffman codes.
    dec.start();
    IntDecoder ints;
    ints.decoder = &dec;
    status = ints.allocateContexts(codeLen);
    if (status == 0) status = decodeTextRegionArith(&ints, &tp, bm);
    ints.releaseContexts();
  }
  if (status != 0) return status;
  syms.release();
  custom.release();
  dec.releaseContexts();
  // Type 4 is an intermediate region, which keeps its bitmap for a later segment; the immediate
  // types are drawn on the page now.
  if (type != 4) combineIntoPage();
  return 0;
}

}  // namespace jbig2
