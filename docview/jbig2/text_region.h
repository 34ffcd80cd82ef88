// Text region decoding procedure (T.88 6.4): symbol instances decoded strip
// by strip and combined into a region bitmap, optionally refined against
// their dictionary symbol. Arithmetic (integer decoders) and Huffman
// variants share the placement logic.
#pragma once

#include <cstdint>

#include "jbig2/arith_decoder.h"
#include "jbig2/bitmap.h"
#include "jbig2/huffman.h"
#include "jbig2/int_decoder.h"
#include "jbig2/symbols.h"

namespace jbig2 {

enum RefCorner : uint8_t { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

struct TextRegionParams {
  uint8_t sbhuff = 0;
  uint8_t sbrefine = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t numInstances = 0;
  uint32_t strips = 1;
  uint32_t numSyms = 0;
  const HuffmanTable* symbolCodes = nullptr;  // Huffman
  uint32_t symbolCodeLength = 0;              // arithmetic
  const SymbolDictList* symbols = nullptr;
  const CustomTableList* customTables = nullptr;
  uint8_t defPixel = 0;
  uint8_t combOp = 0;
  uint8_t transposed = 0;
  uint8_t refCorner = kTopLeft;
  int32_t dsOffset = 0;
  uint8_t huffFS = 0, huffDS = 0, huffDT = 0, huffRDW = 0, huffRDH = 0, huffRDX = 0, huffRDY = 0, huffRSize = 0;
  uint8_t rtemplate = 0;
  int8_t ratx1 = -1, raty1 = -1, ratx2 = -1, raty2 = -1;
};

// 0; 13 a symbol ID without symbol or a missing custom table; 15 refinement
// data of size 0 or beyond the data; 3 no memory or the work budget spent.
int decodeTextRegionArith(IntDecoder* ints, const TextRegionParams* params, Bitmap* region);
// decoder: its reader is the region's data and it has a 16-bit store.
int decodeTextRegionHuffman(ArithDecoder* decoder, const TextRegionParams* params, Bitmap* region);

}  // namespace jbig2
